/*
 * Keeps the player's contacts in a save folder as one ordered list plus a record file for each
 * contact. contacts_meet and contacts_forget load the list, change it, write it back whole and
 * then bring the record and picture files into line. No list is held in memory between calls, so
 * the file is the only shared state. Reading checks values again, and a record field that fails
 * its check keeps its default.
 */
#include "online/contacts/contacts_file.h"

#include <algorithm>
#include <cmath>

#include "base/player_text.h"
#include "online/layout/layout.h"
#include "runtime/files/protected_map.h"
#include "runtime/log/log.h"

namespace dd {

namespace {

using nlohmann::json;

// The same test the profile photos use: letters, digits, '-' and '_', 1 to 128 characters.
bool safe_uid(std::string_view uid) {
  if (uid.empty() || uid.size() > 128) return false;
  return std::all_of(uid.begin(), uid.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Callers check the uid with safe_uid first: it bars '.' and '/', so the name stays inside the
// folder.
std::string record_name(std::string_view uid) { return std::string(uid) + ".dat"; }

// Accepts a number or a text of digits: 1499.6 gives "1500" and "0012" gives "12", while the text
// "-3" gives "----".
std::string ranking_text(const json& v) {
  double n = 0;
  if (v.is_number()) {
    n = v.get<double>();
  } else if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // One to twelve digits is a form std::stod always converts, so the call below cannot throw.
    if (s.empty() || s.size() > 12 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return "----";
    n = std::stod(s);
  } else {
    return "----";
  }
  // NaN compares false with any limit, hence the separate finite test; the bound also keeps
  // llround within range.
  if (!std::isfinite(n) || std::abs(n) > 1e9) return "----";
  return std::to_string(std::llround(n));
}

}  // namespace

std::vector<std::string> load_contacts(const SaveFolder& folder) {
  std::vector<std::string> out;
  if (!folder.exists(kContactsFile)) return out;
  const auto map = load_protected_map(folder, kContactsFile);
  if (!map) return out;  // the loader has logged it
  const auto it = map->find("contacts");
  if (it == map->end()) return out;
  // With exceptions off, a malformed text parses to a discarded value, which fails the array test
  // below.
  const json list = it->is_string() ? json::parse(it->get<std::string>(), nullptr, false) : json();
  if (!list.is_array()) {
    log_line("FILE: contacts_file.dat holds no list of contacts");
    return out;
  }
  bool refused = false;
  for (const json& e : list) {
    if (!e.is_string() || !safe_uid(e.get<std::string>())) {
      refused = true;
      continue;
    }
    const std::string uid = e.get<std::string>();
    // The first occurrence wins, so a uid listed twice keeps its most recent place.
    if (std::find(out.begin(), out.end(), uid) == out.end() && out.size() < kMaxContacts) out.push_back(uid);
  }
  if (refused) log_line("FILE: contacts_file.dat: entries that are not player ids were left out");
  return out;
}

// Writes the uids as given; order, uniqueness and the limit are up to the caller. An empty list is
// stored as [].
bool save_contacts(SaveFolder& folder, const std::vector<std::string>& uids) {
  json map = json::object();
  map["contacts"] = json(uids).dump();
  return save_protected_map(folder, kContactsFile, map);
}

std::optional<ContactRecord> load_contact_record(const SaveFolder& folder, std::string_view uid) {
  if (!safe_uid(uid)) return std::nullopt;
  const std::string file = record_name(uid);
  if (!folder.exists(file)) return std::nullopt;
  const auto map = load_protected_map(folder, file);
  if (!map) return std::nullopt;  // the loader has logged it
  ContactRecord r;
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = map->find(key);
    if (it == map->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (auto name = text("name")) r.name = clean_player_name(*name);
  if (auto context = text("context")) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
    // as a control character.
    if (layout::is_valid_placeholder(*context) && context->size() <= 128 &&
        std::none_of(context->begin(), context->end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == '.' || c == '$' || c == '#' || c == '[' || c == ']';
        }))
      r.context = *context;
    else
      log_line("FILE: " + file + " names a match that is not a database key; it cannot be opened");
  }
  // The ranking may be stored as a number or a text, so it bypasses the text helper, which drops
  // numbers.
  if (const auto it = map->find("ranking"); it != map->end()) r.ranking = ranking_text(*it);
  if (auto photo = text("photo"); photo && photo->size() <= 2048) r.photo = *photo;
  if (auto country = text("country");
      country && country->size() == 2 && std::all_of(country->begin(), country->end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      }))
    r.country = *country;
  return r;
}

bool contacts_meet(SaveFolder& folder, std::string_view uid, const json& user_node, std::string_view context) {
  if (!safe_uid(uid) || !layout::is_valid_placeholder(context)) {
    log_line("FILE: a contact with an unusable id or match key was not recorded");
    return false;
  }
  std::vector<std::string> uids = load_contacts(folder);
  const auto at = std::find(uids.begin(), uids.end(), uid);
  // Taken before the erase, which invalidates the iterator.
  const bool first = at == uids.end();
  if (!first) uids.erase(at);
  uids.insert(uids.begin(), std::string(uid));
  std::vector<std::string> dropped;
  // With 200 contacts stored, a new uid makes 201 and the last one is dropped; a known uid leaves
  // the count unchanged.
  if (uids.size() > kMaxContacts) {
    dropped.assign(uids.begin() + kMaxContacts, uids.end());
    uids.resize(kMaxContacts);
  }
  if (!save_contacts(folder, uids)) log_line("FILE: contacts_file.dat could not be saved");
  // The oldest contacts beyond the limit go with their record and picture files, which
  // nothing would ever remove otherwise.
  for (const std::string& old : dropped) {
    folder.remove(record_name(old));
    folder.remove(old + ".png");
  }

  // The record keeps every member of the user node; a protected map holds texts and numbers
  // only, so other values are kept as their JSON text.
  json record = json::object();
  if (user_node.is_object())
    for (auto it = user_node.begin(); it != user_node.end(); ++it) {
      const json& v = it.value();
      // A nested {"a":1} is stored as that text and true as "true"; null members are omitted.
      if (v.is_string() || v.is_number()) record[it.key()] = v;
      else if (!v.is_null()) record[it.key()] = v.dump();
    }
  // Set after the copy, so it replaces any "context" member of the user node.
  record["context"] = std::string(context);
  folder.remove(record_name(uid));
  if (!save_protected_map(folder, record_name(uid), record))
    log_line("FILE: " + record_name(uid) + " could not be saved");
  return first;
}

void contacts_forget(SaveFolder& folder, std::string_view uid) {
  std::vector<std::string> uids = load_contacts(folder);
  uids.erase(std::remove(uids.begin(), uids.end(), uid), uids.end());
  // Without a contacts file there is nothing to rewrite, and forgetting does not create one.
  if (folder.exists(kContactsFile) && !save_contacts(folder, uids))
    log_line("FILE: contacts_file.dat could not be saved");
  if (!safe_uid(uid)) return;
  folder.remove(record_name(uid));
  folder.remove(std::string(uid) + ".png");
}

}  // namespace dd
