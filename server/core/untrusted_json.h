#pragma once
// JSON from outside (request bodies, query values, token headers): nesting is counted over the
// text without recursion before anything is built, so no later step that walks the value
// (normalising, rules, serialising) can be driven deeper than a fixed bound.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dd::server {

/// Deepest bracket nesting any outside JSON may have: the database's 32 levels plus the
/// objects of a server value ({".sv": {"increment": 1}}) and one to spare.
inline constexpr std::size_t kMaxJsonNesting = 35;

/// True when no array or object in `text` lies deeper than `limit` levels (strings are skipped,
/// so brackets inside them do not count). Runs in one pass without recursion.
bool json_nesting_within(std::string_view text, std::size_t limit);

/// The value of `text`, or nullopt when it is not JSON or nests deeper than `limit`.
std::optional<nlohmann::json> parse_untrusted_json(std::string_view text, std::size_t limit = kMaxJsonNesting);

}  // namespace dd::server
