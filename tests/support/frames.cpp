/*
 * Steps a headless game frame by frame, with step_frame as the one place that ticks, waits for
 * HTTP and calls the hook.
 */
#include "tests/support/frames.h"

#include "runtime/net/http.h"

namespace dd::test {

void step_frame(Game& game, const Stepping& stepping) {
  game.tick();
  if (stepping.wait_for_http && game.http().in_flight() > 0) game.http().wait(0.02);
  if (stepping.after_frame) stepping.after_frame();
}

bool run_until(Game& game, const std::function<bool()>& done, int max_frames, const Stepping& stepping) {
  if (stepping.check_after_frames_only) {
    for (int i = 0; i < max_frames; ++i) {
      step_frame(game, stepping);
      if (done()) return true;
    }
    return false;
  }
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    step_frame(game, stepping);
  }
  // The last frame has not been checked yet; with max_frames 0 this is the only check.
  return done();
}

void run_frames(Game& game, int n, const Stepping& stepping) {
  for (int i = 0; i < n; ++i) step_frame(game, stepping);
}

}  // namespace dd::test
