#pragma once
// Waiting out a server that does not answer: the pause after failed attempts grows, doubling,
// up to a ceiling (one schedule type for every retry of the game: own writes, chat, moves,
// presence, sign-in); and a write repeated at a fixed period (a heartbeat) that backs off the
// same way while it fails, so an outage costs a few requests, not a steady stream.

#include <optional>

#include "backend/reference.h"
#include "runtime/instance.h"

namespace dd {

class Game;

/// A growing pause: `first` frames after one failure, twice that after two, and so on, never
/// more than `longest` frames.
class Backoff {
 public:
  constexpr Backoff(int first_frames, int longest_frames) : first_(first_frames), longest_(longest_frames) {}
  /// Frames before the next attempt after `failed_attempts` failures in a row (0 counts as 1).
  int frames(int failed_attempts) const;

 private:
  int first_, longest_;
};

/// Frames before the next attempt after `failed_attempts` failures in a row (at least one):
/// 1, 2, 4 ... seconds, never more than `longest_frames`.
int backoff_frames(int failed_attempts, int longest_frames);

/// A write sent every `period` frames while it is stored; each write is one attempt, never two
/// are under way at once, and after failures in a row the next beat waits period x 2, x 4 ...
/// up to `longest` frames. The owner arms its timer with what sent() and result() return.
class RepeatingWrite {
 public:
  RepeatingWrite(int period_frames, int longest_frames)
      : period_(period_frames), backoff_(2 * period_frames, longest_frames) {}
  /// The write `request` (a one-shot database write, or kNoone when nothing was due) was sent
  /// now; it is held to one attempt. Returns the frames until the next beat.
  int sent(InstanceId request);
  /// True while the last write has not answered (the next beat then sends nothing).
  bool in_flight(Game& game) const;
  /// Takes a backend result: for this write's own result, the frames until the next beat when
  /// it failed (nullopt when it was stored: the period runs on); nullopt for any other result.
  std::optional<int> result(const Envelope& e);

 private:
  int period_;
  Backoff backoff_;  // after failures the period doubles: 2, 4 ... periods
  InstanceId request_ = kNoone;
  int failures_ = 0;
};

}  // namespace dd
