#include "backend/backoff.h"

#include <algorithm>

#include "backend/rest.h"
#include "runtime/game.h"

namespace dd {

int backoff_frames(int failed_attempts, int longest_frames) {
  const int shift = std::clamp(failed_attempts - 1, 0, 16);
  return std::min(30 << shift, longest_frames);
}

int RepeatingWrite::sent(InstanceId request) {
  request_ = request;
  // The pauses between attempts are this write's own.
  if (request != kNoone) FirebaseREST_Listener_setErrorCountLimit(request, 1);
  return period_;
}

bool RepeatingWrite::in_flight(Game& game) const { return request_ != kNoone && game.exists(request_); }

std::optional<int> RepeatingWrite::result(const Envelope& e) {
  if (request_ == kNoone || !e.id || *e.id != request_) return std::nullopt;
  request_ = kNoone;
  if (e.exists == 1) {
    failures_ = 0;
    return std::nullopt;
  }
  ++failures_;
  const int shift = std::min(failures_, 16);
  return std::min(static_cast<long long>(period_) << shift, static_cast<long long>(longest_));
}

}  // namespace dd
