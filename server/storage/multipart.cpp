/*
 * Takes a two-part upload body apart: header_param extracts a parameter such as the boundary, and
 * read_multipart cuts the body at it. The first part must parse as a JSON object; the second is
 * passed on as raw bytes.
 */
#include "server/storage/multipart.h"

#include <optional>
#include <vector>

#include "server/core/untrusted_json.h"

namespace dd::server {

using nlohmann::json;

// A quoted value ends at its closing quote, a bare one at ";" or a space: boundary=xyz; a=b gives
// xyz.
std::string header_param(const std::string& value, const std::string& name) {
  std::size_t at = value.find(name + "=");
  if (at == std::string::npos) return "";
  std::string v = value.substr(at + name.size() + 1);
  if (!v.empty() && v[0] == '"') return v.substr(1, v.find('"', 1) - 1);
  return v.substr(0, v.find_first_of("; "));
}

// The picture bytes and metadata of a multipart/related upload body.
bool read_multipart(const std::string& body, const std::string& boundary, json* metadata, std::string* bytes) {
  if (boundary.empty()) return false;
  const std::string delimiter = "--" + boundary;
  std::vector<std::string> parts;
  std::size_t at = body.find(delimiter);
  while (at != std::string::npos) {
    std::size_t start = at + delimiter.size();
    if (body.compare(start, 2, "--") == 0) break;
    if (body.compare(start, 2, "\r\n") == 0) start += 2;
    std::size_t next = body.find("\r\n" + delimiter, start);
    if (next == std::string::npos) return false;
    parts.push_back(body.substr(start, next - start));
    // Skips the line break only, so `at` is on the next delimiter again.
    at = next + 2;
  }
  if (parts.size() != 2) return false;
  auto content = [](const std::string& part) -> std::optional<std::string> {
    // The first blank line ends the part headers; later ones belong to the content.
    std::size_t end = part.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    return part.substr(end + 4);
  };
  auto meta = content(parts[0]);
  auto data = content(parts[1]);
  if (!meta || !data) return false;
  *metadata = parse_untrusted_json(*meta).value_or(json());
  *bytes = std::move(*data);
  return metadata->is_object();
}

}  // namespace dd::server
