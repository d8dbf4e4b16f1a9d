/*
 * Tracks who is listening to each code and uses that to decide who may change a stored code entry.
 * The reader lists are refreshed by saw_reader and pruned of silent readers whenever they are
 * consulted; the longest listener still present counts as the owner. code_entry_problem finds the
 * entries a batch of writes reaches and asks for the owner only when the match an entry names does
 * not settle the question. The public methods take the mutex, and the drop helpers expect it to be
 * held.
 */
#include "server/referee/code_owners.h"

#include <algorithm>
#include <set>

namespace dd::server {

using nlohmann::json;

namespace {

const Path kCodes = {"Matchmaking", "Codes"};

bool starts_with(const Path& path, const Path& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

void CodeOwners::drop_silent(std::vector<Reader>& readers, std::int64_t now_ms) const {
  readers.erase(std::remove_if(readers.begin(), readers.end(),
                               [&](const Reader& r) { return now_ms - r.last_ms > kCodeListenerTimeoutMs; }),
                readers.end());
}

// Erasing returns the following iterator, so the loop header must not advance by itself.
void CodeOwners::drop_silent_codes(std::int64_t now_ms) {
  for (auto it = readers_.begin(); it != readers_.end();) {
    drop_silent(it->second, now_ms);
    it = it->second.empty() ? readers_.erase(it) : std::next(it);
  }
}

void CodeOwners::saw_reader(const std::string& code, const std::string& uid, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = readers_.find(code);
  if (it == readers_.end()) {
    // The sweep over all codes runs only when the table is full. If it frees nothing, the new code
    // goes unrecorded and owner() returns an empty string for it.
    if (readers_.size() >= kMaxListenedCodes) drop_silent_codes(now_ms);
    if (readers_.size() >= kMaxListenedCodes) return;
    it = readers_.emplace(code, std::vector<Reader>{}).first;
  }
  std::vector<Reader>& readers = it->second;
  drop_silent(readers, now_ms);
  for (Reader& r : readers)
    if (r.uid == uid) {
      // Never moves the time backwards when calls arrive out of order. The start time is left
      // alone, so the reader keeps its place.
      r.last_ms = std::max(r.last_ms, now_ms);
      return;
    }
  if (readers.size() < kMaxListenersPerCode) readers.push_back({uid, now_ms, now_ms});
}

std::string CodeOwners::owner(const std::string& code, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = readers_.find(code);
  if (it == readers_.end()) return "";
  drop_silent(it->second, now_ms);
  if (it->second.empty()) {
    readers_.erase(it);
    return "";
  }
  const auto first = std::min_element(it->second.begin(), it->second.end(),
                                      [](const Reader& a, const Reader& b) { return a.since_ms < b.since_ms; });
  return first->uid;
}

// Only a path exactly one segment below the codes qualifies: Matchmaking/Codes/AB gives AB, while
// a shorter or deeper path gives an empty string.
std::string code_of_entry(const Path& path) {
  return path.size() == kCodes.size() + 1 && starts_with(path, kCodes) ? path.back() : "";
}

std::string code_entry_problem(const std::vector<Write>& writes, const json& root, const std::string& uid,
                               CodeOwners& owners, std::int64_t now_ms) {
  const json* codes = find_node(root, kCodes);
  if (!codes || !codes->is_object()) return "";
  // The stored entries these writes reach: the one under the write, or all of them for a write above.
  std::set<std::string> touched;
  for (const auto& w : writes) {
    if (starts_with(w.path, kCodes) && w.path.size() > kCodes.size()) {
      touched.insert(w.path[kCodes.size()]);
    } else if (starts_with(kCodes, w.path)) {
      for (const auto& [code, _] : codes->items()) touched.insert(code);
    }
  }
  for (const auto& code : touched) {
    const auto stored = codes->find(code);
    // A code not stored yet is not restricted here.
    if (stored == codes->end()) continue;
    Path path = kCodes;
    path.push_back(code);
    // The result of the whole batch is compared, so writes that leave the entry unchanged pass.
    const json after = Database::subtree_after(root, writes, path);
    if (after == *stored) continue;
    // The match is looked up in the state before the writes, so a batch cannot gain the right by
    // setting P1 itself.
    const json* named = stored->is_string() ? find_node(root, {"Matchmaking", "Games", stored->get<std::string>()}) : nullptr;
    const json* p1 = named && named->is_object() && named->contains("P1") ? &(*named)["P1"] : nullptr;
    if (p1 && p1->is_string() && p1->get<std::string>() == uid) continue;  // the joiner takes its entry back or repoints it
    const std::string owner = owners.owner(code, now_ms);
    if (!owner.empty() && owner == uid) continue;
    if (!after.is_null()) {
      // Repointing an entry that names a match would take the owner to another player's match.
      if (!named) continue;
      return "the code entry " + code + " names a match already; only its P1 or the owner of the code changes it";
    }
    if (owner.empty()) continue;  // a leftover nobody listens to
    return "the code entry " + code + " is removed only by the owner of the code or the player whose match it names";
  }
  return "";
}

}  // namespace dd::server
