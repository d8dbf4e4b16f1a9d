/*
 * Keeps a list of met players, newest first, and a record file for each, in the game's save
 * folder. meet_contact updates the list and save_contact_record writes the record; neither calls
 * the other, so a full meeting takes both calls. Each call works from the files, with nothing
 * cached between calls.
 */
#include "online/contacts_file/contacts_file.h"

#include <algorithm>

#include "runtime/files/protected_map.h"
#include "runtime/game.h"

namespace dd {
namespace {
// Record files are named by uid, so a uid must be a plain file name.
bool safe_uid(std::string_view uid) {
  // An empty uid would give a file named just ".dat".
  if (uid.empty() || uid.size() > 128) return false;
  return std::all_of(uid.begin(), uid.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}
}  // namespace

std::vector<std::string> load_contacts(Game& game) {
  std::vector<std::string> out;
  const auto map = load_protected_map(game.save_folder(), kContactsFile);
  if (!map || !map->contains("contacts") || !(*map)["contacts"].is_string()) return out;
  // Parsing without exceptions turns damaged text into a value that isn't an array, and so into an
  // empty list.
  const auto list = nlohmann::json::parse((*map)["contacts"].get<std::string>(), nullptr, false);
  if (!list.is_array()) return out;
  for (const auto& v : list)
    if (v.is_string() && safe_uid(v.get<std::string>()) &&
        std::find(out.begin(), out.end(), v.get<std::string>()) == out.end())
      out.push_back(v.get<std::string>());
  return out;
}

bool save_contacts(Game& game, const std::vector<std::string>& uids) {
  // Loads the existing map first so that its other members survive the save. A map that can't be
  // loaded is replaced by a new one.
  auto map = load_protected_map(game.save_folder(), kContactsFile).value_or(nlohmann::json::object());
  map["contacts"] = nlohmann::json(uids).dump();
  return save_protected_map(game.save_folder(), kContactsFile, map);
}

bool meet_contact(Game& game, const std::string& uid) {
  if (!safe_uid(uid)) return false;
  std::vector<std::string> list = load_contacts(game);
  const auto it = std::find(list.begin(), list.end(), uid);
  // Decided before the list changes, and returned whether or not the save succeeds.
  const bool first_meeting = it == list.end();
  if (!first_meeting) list.erase(it);
  list.insert(list.begin(), uid);
  save_contacts(game, list);
  return first_meeting;
}

bool save_contact_record(Game& game, const std::string& uid, const nlohmann::json& user_node,
                         const std::string& context) {
  if (!safe_uid(uid)) return false;
  nlohmann::json record = nlohmann::json::object();
  if (user_node.is_object())
    for (const auto& [key, value] : user_node.items())
      if (value.is_string() || value.is_number()) record[key] = value;
  // Written after the node's members, so it wins over a member of the same name.
  record["context"] = context;
  const std::string file = uid + ".dat";
  // The old record goes first; if the save then fails, the contact has no record file.
  if (game.save_folder().exists(file)) game.save_folder().remove(file);
  return save_protected_map(game.save_folder(), file, record);
}

}  // namespace dd
