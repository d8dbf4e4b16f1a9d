#pragma once
// The protected map file: a key/value map (values are strings or numbers) kept in one file.
//
// Format (text):   DDMAP1 <64 hex digits: SHA-256 of the payload>\n<payload>
// where the payload is the map as a compact JSON object. A file whose first line is not that,
// whose checksum does not match, or whose payload is not an object of strings and numbers
// "does not load". Saving is atomic with owner-only permissions (see write_file_atomically).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/files/save_folder.h"

namespace dd {

/// A loaded map: always a JSON object whose values are strings or numbers.
using ProtectedMap = nlohmann::json;

/// File text for a map; nullopt when map is not an object of strings and numbers.
std::optional<std::string> encode_protected_map(const ProtectedMap& map);
/// Map from file text; nullopt for anything that is not an intact encoded map. Never throws.
std::optional<ProtectedMap> decode_protected_map(std::string_view text);

/// Loads a map file; nullopt when missing, unreadable, truncated or altered. Never throws.
std::optional<ProtectedMap> load_protected_map(const std::filesystem::path& file);
/// Saves a map atomically (0600); false when the map is invalid or the write fails, in which
/// case the previous file is left as it was.
bool save_protected_map(const std::filesystem::path& file, const ProtectedMap& map,
                        const BeforeRenameHook& before_rename = {});

/// The same, by name inside a save folder; a refused name does not load / does not save.
std::optional<ProtectedMap> load_protected_map(const SaveFolder& folder, std::string_view name);
bool save_protected_map(SaveFolder& folder, std::string_view name, const ProtectedMap& map,
                        const BeforeRenameHook& before_rename = {});

}  // namespace dd
