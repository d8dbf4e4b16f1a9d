#pragma once
// SHA-256 digests.

#include <string>
#include <string_view>

namespace dd {

/// The 32-byte SHA-256 digest of `data`.
std::string sha256(std::string_view data);
/// The SHA-256 digest of `data` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);

}  // namespace dd
