#pragma once
// Who may remove a friend-code entry. The owner of a code never writes its uid anywhere: it
// clears its entry Matchmaking/Codes/{code}, polls it every second until a friend's match key
// appears, then clears it again. So the server remembers, for each code, the players reading it
// lately and since when. The owner is the one who has been reading it longest without a pause;
// while it listens, only it (and the player whose match the entry names) may remove the entry.
// An entry nobody listens to is a leftover: anyone may clear it, as a new owner of the same code
// does when it starts. An entry that names a match is repointed only by that match's P1 (a
// retry of the joiner) or the owner, so a stranger who knows the code cannot divert the owner.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/database.h"

namespace dd::server {

/// A reader who has not read a code for this long has stopped listening (the game polls every second).
inline constexpr std::int64_t kCodeListenerTimeoutMs = 30'000;
/// Codes remembered at once; beyond it new readers are not recorded and their codes stay clearable.
inline constexpr std::size_t kMaxListenedCodes = 100'000;
/// Readers remembered per code; the earliest are kept.
inline constexpr std::size_t kMaxListenersPerCode = 8;

/// Thread-safe memory of who reads which code entry. Kept in memory only: after a restart every
/// entry is clearable until its owner's next poll, a second later.
class CodeOwners {
 public:
  /// `uid` read (or cleared) the entry of `code` at `now_ms`.
  void saw_reader(const std::string& code, const std::string& uid, std::int64_t now_ms);
  /// The player listening to `code` longest without a pause at `now_ms`, or "" when nobody listens.
  std::string owner(const std::string& code, std::int64_t now_ms);

 private:
  struct Reader {
    std::string uid;
    std::int64_t since_ms, last_ms;
  };
  void drop_silent(std::vector<Reader>& readers, std::int64_t now_ms) const;
  void drop_silent_codes(std::int64_t now_ms);

  std::mutex mutex_;
  std::map<std::string, std::vector<Reader>> readers_;
};

/// The code of the entry at `path` when it is one (Matchmaking/Codes/{code}), else "".
std::string code_of_entry(const Path& path);

/// Why player `uid` may not make the resolved `writes`, which would remove or repoint a code
/// entry of another player, or "". An entry may be removed by its owner, by the P1 of the match
/// it names, or by anyone while nobody listens to it; once it names a match that exists it is
/// changed only by that match's P1 or the owner.
std::string code_entry_problem(const std::vector<Write>& writes, const nlohmann::json& root, const std::string& uid,
                                 CodeOwners& owners, std::int64_t now_ms);

}  // namespace dd::server
