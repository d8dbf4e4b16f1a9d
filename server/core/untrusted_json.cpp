/*
 * Refuses too deeply nested text with a flat scan, then lets nlohmann::json judge the syntax.
 */
#include "server/core/untrusted_json.h"

namespace dd::server {

bool json_nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // A backslash shields the next character, so an escaped quote does not end the string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      // With limit 2, "[[1]]" passes and "[[[" fails at its third bracket.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::optional<nlohmann::json> parse_untrusted_json(std::string_view text, std::size_t limit) {
  if (!json_nesting_within(text, limit)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  // Parsing without exceptions marks bad syntax as discarded.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace dd::server
