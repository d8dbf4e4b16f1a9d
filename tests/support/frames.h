#pragma once
// Running a headless game's frames until something holds, with short waits for real HTTP
// replies between frames (a reply from a real server then arrives within a few frames).
//
//   ASSERT_TRUE(dd::test::run_until(game, [&] { return game.room() == "Room_Menu"; }, 600));

#include <functional>

#include "runtime/game.h"

namespace dd::test {

/// How the frames of run_until and run_frames are stepped.
struct Stepping {
  /// After a frame with requests in flight, wait up to 20 ms for HTTP activity.
  bool wait_for_http = true;
  /// Run one frame before the first check (the condition is then checked after every frame).
  bool check_after_frames_only = false;
  /// Called after every frame (e.g. to collect that frame's debug log).
  std::function<void()> after_frame;
};

/// Runs one frame as `stepping` says.
void step_frame(Game& game, const Stepping& stepping = {});

/// Runs frames until `done` holds or `max_frames` have run; true when `done` held. By default
/// `done` is checked before every frame and after the last.
bool run_until(Game& game, const std::function<bool()>& done, int max_frames = 3000,
               const Stepping& stepping = {});

/// Runs exactly n frames.
void run_frames(Game& game, int n, const Stepping& stepping = {});

}  // namespace dd::test
