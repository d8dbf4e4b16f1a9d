/*
 * Turns the matchmaking tree into a list of deletions and applies that list in one database
 * transaction, at start and then periodically on a background thread. The choice of entries is a
 * function of the tree and the clock values passed in; sweep() supplies both from inside the
 * transaction. The class's mutex guards only the stop flag, which the destructor sets before
 * waking and joining the thread, so destruction waits for a sweep in progress.
 */
#include "server/functions/housekeeping.h"

#include <algorithm>
#include <chrono>

#include "server/core/context.h"
#include "server/core/log.h"

namespace dd::server {

using nlohmann::json;

namespace {

// Server time of the last write of a match's state, or nullopt.
std::optional<double> last_update(const json& match) {
  const json* stamp = find_node(match, {"match", "lastUpdate"});
  if (!stamp || !stamp->is_number()) return std::nullopt;
  return stamp->get<double>();
}

}  // namespace

std::vector<Write> stale_matchmaking_deletions(const json& root, std::int64_t now_ms, std::int64_t max_age_ms) {
  std::vector<Write> out;
  // With now at 10,000 and a maximum age of 4,000 the limit is 6,000: a stamp of 5,999 is old, one
  // of 6,000 is kept.
  const double oldest = static_cast<double>(now_ms - max_age_ms);
  const json* games = find_node(root, {"Matchmaking", "Games"});
  auto is_old = [&](const json& match) {
    auto t = last_update(match);
    return !t || *t < oldest;
  };
  if (games && games->is_object()) {
    for (const auto& [key, match] : games->items())
      if (match.is_object() && !match.contains("P2") && is_old(match)) out.push_back({{"Matchmaking", "Games", key}, json()});
  }
  const json* codes = find_node(root, {"Matchmaking", "Codes"});
  if (codes && codes->is_object()) {
    for (const auto& [code, value] : codes->items()) {
      const json* match = nullptr;
      if (value.is_string() && key_problem(value.get<std::string>()).empty() && games && games->is_object()) {
        auto it = games->find(value.get<std::string>());
        if (it != games->end()) match = &*it;
      }
      // The tree still holds the matches queued for deletion above, so a code pointing to one is
      // caught here by the same age test and goes in the same sweep.
      if (!match || !match->is_object() || match->contains("P2") || is_old(*match))
        out.push_back({{"Matchmaking", "Codes", code}, json()});
    }
  }
  return out;
}

Housekeeping::Housekeeping(ServerContext& ctx, std::int64_t max_age_s) : ctx_(ctx), max_age_ms_(max_age_s * 1000) {
  // A maximum age of 600 s gives a period of 300 s; one of 86,400 s would give 12 hours and is cut
  // to one.
  const auto period = std::chrono::milliseconds(std::clamp<std::int64_t>(max_age_ms_ / 2, 100, 3'600'000));
  thread_ = std::thread([this, period] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // Released during the sweep so that the destructor can set the flag meanwhile; the wait
      // below tests the flag before sleeping, so that stop is not missed.
      lock.unlock();
      sweep();
      lock.lock();
      wake_.wait_for(lock, period, [this] { return stopping_; });
    }
  });
}

Housekeeping::~Housekeeping() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::size_t Housekeeping::sweep() {
  std::size_t removed = 0;
  // Decided and written under the writer lock, so an entry refreshed meanwhile is not lost.
  Database::WritePlan plan = [&](const json& root, std::vector<Write>& writes, WriteResult&) {
    writes = stale_matchmaking_deletions(root, ctx_.now_ms(), max_age_ms_);
    removed = writes.size();
    return true;
  };
  WriteResult r = ctx_.db->transact({}, plan, nullptr, json(), ctx_.now_ms());
  if (!r.ok) {
    if (ctx_.log) ctx_.log->line("SRV: removing stale matchmaking entries failed: " + r.error);
    return 0;
  }
  if (removed && ctx_.log) ctx_.log->line("SRV: removed " + std::to_string(removed) + " stale matchmaking entries");
  return removed;
}

}  // namespace dd::server
