/*
 * Turns a map of strings and numbers into text led by a checksum, and back. Saving checks the
 * value types, encodes, then writes atomically; loading reads the file, then checks layout,
 * checksum, JSON and value types in that order. The overloads taking a SaveFolder only resolve the
 * name to a path and pass it to the path overloads.
 */
#include "runtime/files/protected_map.h"

#include "base/sha256.h"
#include "runtime/log/log.h"

namespace dd {
namespace {

constexpr std::string_view kMagic = "DDMAP1 ";
constexpr std::size_t kHexLength = 64;


// Booleans, nulls, arrays and nested objects are refused, while an empty object passes. Both
// directions use this test, so a type that cannot load is not saved either.
bool is_valid_map(const ProtectedMap& map) {
  if (!map.is_object()) return false;
  for (const auto& [key, value] : map.items()) {
    if (!value.is_string() && !value.is_number()) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> encode_protected_map(const ProtectedMap& map) {
  if (!is_valid_map(map)) return std::nullopt;
  // Replace invalid UTF-8 rather than throw: a stored text must never make saving fail.
  std::string payload = map.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string text;
  text.reserve(kMagic.size() + kHexLength + 1 + payload.size());
  text.append(kMagic);
  // The hash covers exactly the bytes appended below, taken after invalid UTF-8 was replaced.
  text.append(sha256_hex(payload));
  text.push_back('\n');
  text.append(payload);
  return text;
}

std::optional<ProtectedMap> decode_protected_map(std::string_view text) {
  // The shortest accepted text is 7 + 64 + 1 = 72 bytes, which keeps the fixed offsets below in
  // range, such as the newline at index 71.
  if (text.size() < kMagic.size() + kHexLength + 1) return std::nullopt;
  if (text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  std::string_view stored = text.substr(kMagic.size(), kHexLength);
  if (text[kMagic.size() + kHexLength] != '\n') return std::nullopt;
  std::string_view payload = text.substr(kMagic.size() + kHexLength + 1);
  if (sha256_hex(payload) != stored) return std::nullopt;
  ProtectedMap map = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (map.is_discarded() || !is_valid_map(map)) return std::nullopt;
  return map;
}

std::optional<ProtectedMap> load_protected_map(const std::filesystem::path& file) {
  // The limit is 64 MiB. A missing file returns without a log line; only content that fails to
  // decode is reported.
  auto text = read_whole_file(file, std::size_t{64} << 20);
  if (!text) return std::nullopt;
  auto map = decode_protected_map(*text);
  if (!map) log_line("FILE: " + file.string() + " does not load (damaged or not a map file)");
  return map;
}

bool save_protected_map(const std::filesystem::path& file, const ProtectedMap& map,
                        const BeforeRenameHook& before_rename) {
  auto text = encode_protected_map(map);
  if (!text) {
    log_line("FILE: " + file.string() + " not saved: a map holds only texts and numbers");
    return false;
  }
  return write_file_atomically(file, *text, before_rename);
}

std::optional<ProtectedMap> load_protected_map(const SaveFolder& folder, std::string_view name) {
  auto path = folder.resolve(name);
  if (!path) return std::nullopt;
  return load_protected_map(*path);
}

bool save_protected_map(SaveFolder& folder, std::string_view name, const ProtectedMap& map,
                        const BeforeRenameHook& before_rename) {
  auto path = folder.resolve(name);
  if (!path) {
    log_line("FILE: refused name outside the save folder: " + std::string(name));
    return false;
  }
  return save_protected_map(*path, map, before_rename);
}

}  // namespace dd
