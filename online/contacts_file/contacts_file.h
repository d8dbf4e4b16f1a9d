#pragma once
// The contacts on the device: contacts_file.dat (a protected map whose "contacts" member is the
// JSON text of a list of uids, most recently met first, each once) and one record file
// uid + ".dat" per contact (the contact's user node as last read, plus "context").
// A protected map holds only texts and numbers, so the list is kept as JSON text and a user
// node's nested members (none that the contacts show) are left out of the record file.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dd {

class Game;

inline constexpr const char* kContactsFile = "contacts_file.dat";

/// The uids of the contacts, most recently met first (empty when there is no file, or its list
/// does not read). Only uids that are safe file names are kept.
std::vector<std::string> load_contacts(Game& game);
/// Saves the list; false when the file could not be written.
bool save_contacts(Game& game, const std::vector<std::string>& uids);
/// Moves or inserts uid at the front and saves; true when uid was not a contact before.
/// A uid that is not a safe file name is refused (nothing changes, false).
bool meet_contact(Game& game, const std::string& uid);
/// Replaces the record file uid + ".dat" with the user node's texts and numbers and "context".
bool save_contact_record(Game& game, const std::string& uid, const nlohmann::json& user_node,
                         const std::string& context);

}  // namespace dd
