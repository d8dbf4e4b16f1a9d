/*
 * Turns a run of failures into a wait in frames, and follows one outstanding write by its request
 * id, so that its own result picks either the normal beat or a longer one.
 */
#include "backend/backoff.h"

#include <algorithm>

#include "backend/rest.h"
#include "runtime/game.h"

namespace dd {

int Backoff::frames(int failed_attempts) const {
  // The value is widened to long long and the shift capped at 16, so doubling cannot overflow
  // before the ceiling applies; with first_ 30, a third failure gives 30 << 2 = 120.
  const int shift = std::clamp(failed_attempts - 1, 0, 16);
  return static_cast<int>(std::min(static_cast<long long>(first_) << shift, static_cast<long long>(longest_)));
}

int backoff_frames(int failed_attempts, int longest_frames) { return Backoff(30, longest_frames).frames(failed_attempts); }

int RepeatingWrite::sent(InstanceId request) {
  request_ = request;
  // The pauses between attempts are this write's own.
  if (request != kNoone) FirebaseREST_Listener_setErrorCountLimit(request, 1);
  return period_;
}

bool RepeatingWrite::in_flight(Game& game) const { return request_ != kNoone && game.exists(request_); }

std::optional<int> RepeatingWrite::result(const Envelope& e) {
  if (request_ == kNoone || !e.id || *e.id != request_) return std::nullopt;
  // Cleared before the outcome is read, so a second result with the same id is not counted again.
  request_ = kNoone;
  if (e.exists == 1) {
    failures_ = 0;
    return std::nullopt;
  }
  return backoff_.frames(++failures_);
}

}  // namespace dd
