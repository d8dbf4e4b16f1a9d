// The player's own writes to the database are kept until the server has stored them: a write
// that fails is sent again, 1, 2, 4 ... up to 60 seconds later, for as long as the game runs.
#include <algorithm>

#include "backend/backend.h"
#include "profile/panel/panel.h"
#include "runtime/game.h"

namespace dd {

namespace {

constexpr int kFirstRetryFrames = 30;
constexpr int kLongestRetryFrames = 60 * 30;

PendingOwnWrites& pending_writes(Game& game) {
  if (auto* p = game.first<PendingOwnWrites>()) return *p;
  return *game.create<PendingOwnWrites>(0, 0);
}

}  // namespace

InstanceId keep_own_write(Game& game, const std::string& path, const std::string& json_value) {
  PendingOwnWrites& p = pending_writes(game);
  PendingOwnWrites::Write& w = p.writes[path];  // a newer value replaces one still pending
  w.value = json_value;
  w.failures = 0;
  w.due_frame = -1;
  w.request = Firebase_RealTime_Node_set(path, json_value);
  return w.request;
}

void forget_own_write(Game& game, const std::string& path) {
  if (auto* p = game.first<PendingOwnWrites>()) p->writes.erase(path);
}

bool own_write_pending(Game& game, const std::string& path) {
  const auto* p = game.first<PendingOwnWrites>();
  return p && p->writes.count(path) != 0;
}

void PendingOwnWrites::on_create() {
  persistent = true;
  on_reply(*this, "RealTime_Node_set", [this](const Envelope& e) { take_write(e); });
}

void PendingOwnWrites::on_step() {
  Game& g = game();
  const long long now = g.frame();
  for (auto& [path, w] : writes) {
    // A request that went without a result (its room ended) counts as failed.
    if (w.request != kNoone && !g.exists(w.request)) {
      w.request = kNoone;
      w.due_frame = now + kFirstRetryFrames;
    }
    if (w.due_frame < 0 || now < w.due_frame) continue;
    w.due_frame = -1;
    w.request = Firebase_RealTime_Node_set(path, w.value);
  }
}

void PendingOwnWrites::take_write(const Envelope& e) {
  for (auto it = writes.begin(); it != writes.end(); ++it) {
    Write& w = it->second;
    if (w.request == kNoone || e.id != w.request) continue;
    w.request = kNoone;
    if (e.exists == 1) {
      writes.erase(it);
    } else {
      ++w.failures;
      const int delay = backoff_frames(w.failures, kLongestRetryFrames);
      w.due_frame = game().frame() + delay;
      game().debug_log("NET: " + it->first + " not stored yet; sent again in " + std::to_string(delay / 30) + " s");
    }
    return;
  }
}

}  // namespace dd
