#pragma once
// Matchmaking leftovers the game never removes: code entries nobody picked up and code matches
// that never got a second player. One sweep finds them all; a background thread runs it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/database.h"

namespace dd::server {

struct ServerContext;

/// The deletions one sweep makes in `root` at `now_ms`: every Matchmaking/Codes entry whose
/// match is missing, already has its P2, or was last written more than `max_age_ms` ago; and
/// every match without a P2 last written more than `max_age_ms` ago (a match's age is its
/// match/lastUpdate; a match without one counts as old). Matches with both players stay.
std::vector<Write> stale_matchmaking_deletions(const nlohmann::json& root, std::int64_t now_ms, std::int64_t max_age_ms);

/// Runs the sweep at start and then every `max_age / 2` (at most hourly) until destroyed.
class Housekeeping {
 public:
  /// `ctx` (with its database) must outlive this object; `max_age_s` > 0.
  Housekeeping(ServerContext& ctx, std::int64_t max_age_s);
  ~Housekeeping();
  Housekeeping(const Housekeeping&) = delete;
  Housekeeping& operator=(const Housekeeping&) = delete;

  /// One sweep now; returns how many entries it removed.
  std::size_t sweep();

 private:
  ServerContext& ctx_;
  std::int64_t max_age_ms_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dd::server
