/*
 * Keeps each player in two containers that change together under one mutex: a map from uid to
 * time, and a set ordered newest first. The map supplies the time needed to find a player's pair
 * in the set, while the set lets fresh() read from the front and drop old entries from the back.
 */
#include "server/functions/presence.h"

namespace dd::server {

void PresenceIndex::erase_locked(const std::string& uid) {
  auto it = time_of_.find(uid);
  if (it == time_of_.end()) return;
  by_time_.erase({it->second, uid});
  time_of_.erase(it);
}

void PresenceIndex::reset(const nlohmann::json& visible_players) {
  std::lock_guard lock(mutex_);
  time_of_.clear();
  by_time_.clear();
  if (!visible_players.is_object()) return;
  for (const auto& [uid, value] : visible_players.items()) {
    if (!value.is_number()) continue;
    time_of_[uid] = value.get<double>();
    by_time_.insert({value.get<double>(), uid});
  }
}

void PresenceIndex::set(const std::string& uid, const nlohmann::json& value) {
  std::lock_guard lock(mutex_);
  erase_locked(uid);
  if (!value.is_number()) return;
  time_of_[uid] = value.get<double>();
  by_time_.insert({value.get<double>(), uid});
}

std::vector<std::string> PresenceIndex::fresh(double since_ms, const std::string& except, std::size_t limit) {
  std::lock_guard lock(mutex_);
  // With times 900, 500 and 400 and a since_ms of 500, only 400 is dropped; a later call with a
  // smaller since_ms won't find that player again.
  while (!by_time_.empty() && std::prev(by_time_.end())->first < since_ms) {
    time_of_.erase(std::prev(by_time_.end())->second);
    by_time_.erase(std::prev(by_time_.end()));
  }
  std::vector<std::string> out;
  for (auto it = by_time_.begin(); it != by_time_.end() && out.size() < limit; ++it)
    if (it->second != except) out.push_back(it->second);
  return out;
}

std::size_t PresenceIndex::size() {
  std::lock_guard lock(mutex_);
  return time_of_.size();
}

}  // namespace dd::server
