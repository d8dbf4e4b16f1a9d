#pragma once
// Helpers for tests and scenario runs: a headless game, frames, presses in room units.
//
//   dd::Game game(dd::test::headless_options());
//   game.add_room({.name = "Room_test", .setup = [](dd::Game& g) { g.create<Obj_x>(360, 640); }});
//   game.start("Room_test");
//   dd::test::tap_room(game, 360, 640);        // press in one frame, release in the next
//   EXPECT_TRUE(game.drawn().has_text("Hello"));

#include <string>

#include "runtime/game.h"

namespace dd::test {

/// Options for a headless game of w x h pixels with a fixed seed and a temporary-free setup
/// (data_dir must still be set by tests that write files). Message boxes are answered at once
/// and not shown; a test of the box itself sets auto_acknowledge_messages = false.
GameOptions headless_options(int w = 720, int h = 1280, std::uint64_t seed = 1);

/// Runs n frames, without waiting for HTTP between them (run_frames of frames.h waits).
void tick_frames(Game& game, int n);

/// Presses the pointer at room point (x, y) and runs one frame (the press frame).
void press_room(Game& game, double x, double y);
/// Releases the pointer at room point (x, y) and runs one frame.
void release_room(Game& game, double x, double y);
/// press_room then release_room at the same point (two frames).
void tap_room(Game& game, double x, double y);
/// The same in GUI units.
void press_gui(Game& game, double gx, double gy);
void release_gui(Game& game, double gx, double gy);
void tap_gui(Game& game, double gx, double gy);
/// Types text (and the keys of its characters) and runs one frame.
void type_text(Game& game, const std::string& utf8);
/// Presses and releases a key over two frames.
void tap_key(Game& game, Key key);

}  // namespace dd::test
