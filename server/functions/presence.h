#pragma once
// The visible players, kept apart from the tree so that finding the fresh ones costs in
// proportion to how many are fresh, not to how many presence entries were ever written.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace dd::server {

/// Thread-safe index of Matchmaking/visiblePlayers: uid -> last heartbeat (server time, ms).
class PresenceIndex {
 public:
  /// Replaces the whole index with the entries of a visiblePlayers node (numbers only).
  void reset(const nlohmann::json& visible_players);
  /// Records one entry: a number sets the player's time, anything else removes the player.
  void set(const std::string& uid, const nlohmann::json& value);
  /// Players seen at or after `since_ms`, newest first (ties by uid), without `except`, at most
  /// `limit`. Entries older than `since_ms` are dropped from the index on the way.
  std::vector<std::string> fresh(double since_ms, const std::string& except, std::size_t limit);
  /// How many players the index still holds.
  std::size_t size();

 private:
  struct Newer {
    bool operator()(const std::pair<double, std::string>& a, const std::pair<double, std::string>& b) const {
      return a.first > b.first || (a.first == b.first && a.second < b.second);
    }
  };
  void erase_locked(const std::string& uid);
  std::mutex mutex_;
  std::unordered_map<std::string, double> time_of_;
  std::set<std::pair<double, std::string>, Newer> by_time_;
};

}  // namespace dd::server
