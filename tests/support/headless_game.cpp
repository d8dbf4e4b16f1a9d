// Test helpers over a headless game.
#include "tests/support/headless_game.h"

namespace dd::test {

GameOptions headless_options(int w, int h, std::uint64_t seed) {
  GameOptions o;
  o.window_width = w;
  o.window_height = h;
  o.headless = true;
  o.seed = seed;
  o.audio = false;
  o.auto_acknowledge_messages = true;
  return o;
}

void tick_frames(Game& game, int n) {
  for (int i = 0; i < n; ++i) game.tick();
}

// The move is queued before the press so that the pointer is already at the point when the press
// is handled.
void press_room(Game& game, double x, double y) {
  auto [wx, wy] = game.room_to_window(x, y);
  game.input().push_move(wx, wy);
  game.input().push_press(wx, wy);
  game.tick();
}

void release_room(Game& game, double x, double y) {
  auto [wx, wy] = game.room_to_window(x, y);
  game.input().push_release(wx, wy);
  game.tick();
}

// The press and the release fall in separate frames, so the game runs a full frame with the
// pointer held down.
void tap_room(Game& game, double x, double y) {
  press_room(game, x, y);
  release_room(game, x, y);
}

namespace {
// Scales by the ratio of window size to GUI size: with a GUI 720 wide in a window 360 wide, gx 180
// becomes 180 / 720 * 360 = 90. Both GUI sizes must be non-zero.
std::pair<double, double> gui_to_window(Game& game, double gx, double gy) {
  return {gx / game.gui_width() * game.window_width(), gy / game.gui_height() * game.window_height()};
}
}  // namespace

void press_gui(Game& game, double gx, double gy) {
  auto [wx, wy] = gui_to_window(game, gx, gy);
  game.input().push_move(wx, wy);
  game.input().push_press(wx, wy);
  game.tick();
}

void release_gui(Game& game, double gx, double gy) {
  auto [wx, wy] = gui_to_window(game, gx, gy);
  game.input().push_release(wx, wy);
  game.tick();
}

void tap_gui(Game& game, double gx, double gy) {
  press_gui(game, gx, gy);
  release_gui(game, gx, gy);
}

void type_text(Game& game, const std::string& utf8) {
  game.input().push_typing(utf8);
  game.tick();
}

void tap_key(Game& game, Key key) {
  game.input().push_key_tap(key);
  game.tick();
  // The tap is queued once but spans two frames; the second tick lets the release take effect
  // before returning.
  game.tick();
}

}  // namespace dd::test
