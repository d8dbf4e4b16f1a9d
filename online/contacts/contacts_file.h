#pragma once
// The contacts on this device: contacts_file.dat (a protected map whose member "contacts" holds
// the uids, most recently met first, as a JSON array text, since a protected map keeps only
// texts and numbers) and one record file uid + ".dat" per contact: the contact's user node as
// last read (nested members as JSON texts) plus "context", the key of the last match with them.
// The picture cache uid + ".png" belongs to the contact as well.
//
// Everything read back is checked: a uid must be a safe file name, a context a single database
// key, texts are cleaned for drawing; what fails is left out with one "FILE:" log line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/files/save_folder.h"

namespace dd {

inline constexpr std::string_view kContactsFile = "contacts_file.dat";
/// The most contacts the file keeps (the oldest beyond it are forgotten).
inline constexpr std::size_t kMaxContacts = 200;

/// The uids of the contacts, most recent first, each once; empty when the file is missing or
/// damaged. Entries that are not safe uids are left out.
std::vector<std::string> load_contacts(const SaveFolder& folder);
/// Saves the list as the contacts file; false when the save failed.
bool save_contacts(SaveFolder& folder, const std::vector<std::string>& uids);

/// What the contact list shows of a contact, from its record file.
struct ContactRecord {
  std::string name;                   ///< cleaned for drawing (clean_player_name)
  std::string context;                ///< "" when absent or not a single database key
  std::string ranking = "----";       ///< a whole number as text, or "----"
  std::optional<std::string> photo;   ///< the user node's photo member
  std::string country;                ///< two letters, or ""
};
/// The record of a contact; nullopt when the file is missing or damaged (logged) or the uid is
/// not a safe file name.
std::optional<ContactRecord> load_contact_record(const SaveFolder& folder, std::string_view uid);

/// Records a meeting with a player in match `context`: the uid goes to the front of the list
/// (moved when it was there), the record file is replaced by the user node plus "context".
/// Beyond kMaxContacts the oldest contact is forgotten with its record and picture files.
/// Returns true when the player was not a contact before (a first meeting). A uid or context
/// that could name another file or location changes nothing and returns false.
bool contacts_meet(SaveFolder& folder, std::string_view uid, const nlohmann::json& user_node,
                   std::string_view context);
/// Forgets a contact: out of the list, its record and picture files deleted.
void contacts_forget(SaveFolder& folder, std::string_view uid);

}  // namespace dd
