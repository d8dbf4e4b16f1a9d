#pragma once
// base64 in the standard alphabet (with '=' padding) and the URL-safe one (without padding).

#include <optional>
#include <string>
#include <string_view>

namespace dd {

/// Standard base64 of `bytes`, padded with '='.
std::string base64_encode(std::string_view bytes);
/// URL-safe base64 of `bytes` ('-' and '_', no padding), as JWTs use it.
std::string base64url_encode(std::string_view bytes);
/// The bytes of URL-safe base64 `text` (no padding); nullopt for any other character or a
/// length no encoder produces.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace dd
