// droplane in the browser: the page's settings, the save folder kept in the browser, the
// address's ?join=CODE (joins that friend once the menu stands, as droplane --join does), and
// the frame loop driven by the page's animation frames at the game's pace.
#include <emscripten.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/log/log.h"
#include "runtime/message_box.h"
#include "runtime/platform/platform.h"
#include "shell/autoplay/autoplay.h"
#include "ui/focus/focus.h"

namespace {

// clang-format off
EM_JS(char*, js_page_origin, (), {
  var s = window.location.origin;
  var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});
// The page address's ?join= value, or "" when it has none.
EM_JS(char*, js_join_param, (), {
  var s = new URLSearchParams(window.location.search).get("join") || "";
  var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});
EM_JS(double, js_now_ms, (), { return performance.now(); });
// The system's wish for less motion, as the browser reports it.
EM_JS(int, js_prefers_reduced_motion, (), {
  return window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches ? 1 : 0;
});
// 1 once another tab has taken the profile: this tab's game runs no more.
EM_JS(int, js_stopped, (), { return Module.dd.stopped ? 1 : 0; });
// The first frame shown: its room, frame, how many texts it drew and how many of them were
// drawn from a stand-in size while their own was still to be baked.
EM_JS(void, js_first_frame, (const char* room, double frame, int texts, int waiting), {
  window.droplaneFirstFrame = performance.now();
  Module.dd.firstShown = {room: UTF8ToString(room), frame: frame, texts: texts, waiting: waiting};
  Module.dd.startedUp();
});
EM_JS(void, js_progress, (double done), { Module.dd.setupProgress(done); });
// clang-format on

std::unique_ptr<dd::Game> g_game;
// Start-up runs the registration steps a few per animation frame, within a budget, so that the
// page never stops answering for long and its progress bar moves; the game starts after them.
// A step starts only while the frame has run its steps for less than the budget, so a task is
// at most the budget and one step: a small budget keeps a big step from following small ones.
constexpr double kStartUpBudgetMs = 10;
std::size_t g_start_step = 0;
bool g_started = false;
// Milliseconds each start-up step took, in order (read by the benchmark).
std::vector<std::pair<std::string, double>> g_start_up_costs;
// A frame bakes glyphs for about this long at most; other sizes wait for the next frames.
constexpr double kBakeBudgetMs = 12;
// The loading screen stays until a frame has drawn its texts at their own sizes, or this many
// frames have passed.
constexpr int kMostCoveredFrames = 30;
int g_covered_frames = 0;
double g_next_frame_ms = 0;
double g_last_frame_ms = 0;
bool g_drew = false;
// Milliseconds each frame took, by the room it ran in (read and cleared by the benchmark).
std::map<std::string, std::vector<double>> g_frame_costs;

// Runs one game frame and notes its cost.
void run_frame(double now) {
  const double period = 1000.0 / std::max(1, g_game->fps());
  g_next_frame_ms = std::max(g_next_frame_ms + period, now);
  g_last_frame_ms = now;
  const std::string room = g_game->room();
  const double start = js_now_ms();
  g_game->tick();
  auto& costs = g_frame_costs[room];
  if (costs.size() < 100000) costs.push_back(js_now_ms() - start);
  if (!g_drew) {
    const int texts = static_cast<int>(g_game->drawn().texts.size());
    const int waiting = g_game->fonts().bakes_waiting();
    if ((texts > 0 && waiting == 0) || ++g_covered_frames >= kMostCoveredFrames) {
      g_drew = true;
      js_first_frame(room.c_str(), double(g_game->frame()), texts, waiting);
    }
  }
}

bool running() { return g_game && g_started && !js_stopped(); }

void start_game() {
  g_game->start(dd::app::start_room(*g_game));
  dd::place_keyboard_focus(*g_game);
  char* join = js_join_param();
  const std::string asked = join;
  std::free(join);
  if (!asked.empty()) {
    if (const auto code = dd::plain_friend_code(asked))
      g_game->create<dd::Obj_join>(0, 0)->code = *code;
    else
      g_game->debug_log("join: the page address's join is no friend code of letters and digits; ignored");
  }
  g_started = true;
}

void start_up_steps() {
  const auto& steps = dd::app::registration_steps();
  const double begin = js_now_ms();
  while (g_start_step < steps.size() && js_now_ms() - begin < kStartUpBudgetMs) {
    const double t = js_now_ms();
    steps[g_start_step].run(*g_game);
    g_start_up_costs.emplace_back(steps[g_start_step].name, js_now_ms() - t);
    ++g_start_step;
    js_progress(double(g_start_step) / steps.size());
  }
  if (g_start_step == steps.size() && js_now_ms() - begin < kStartUpBudgetMs) {
    const double t = js_now_ms();
    start_game();
    g_start_up_costs.emplace_back("first room", js_now_ms() - t);
  }
}

// Animation frames come at the display's rate; the game's frames at its own fps.
void on_animation_frame() {
  if (js_stopped() || !g_game) return;
  if (!g_started) {
    start_up_steps();
    return;
  }
  const double now = js_now_ms();
  if (now + 1 < g_next_frame_ms) return;
  run_frame(now);
}

}  // namespace

/// Runs the frame of a press or release at once, inside the page's event: a text box it opens
/// can then focus the page's text field while the browser still counts the player's touch (a
/// phone shows its keyboard only then). At most one frame ahead of the game's pace.
extern "C" EMSCRIPTEN_KEEPALIVE void droplane_frame_now() {
  if (!running()) return;
  const double now = js_now_ms();
  if (g_next_frame_ms > now + 1000.0 / std::max(1, g_game->fps())) return;
  run_frame(now);
}

/// While the page is hidden the browser runs no animation frames: a timer calls this at a low
/// rate, and it runs the frames due since the last one (up to a second's worth), drawing nothing,
/// so replies, notices and timers go on. Called once more when the page is shown (`shown` 1), to
/// catch up and draw the screen at once.
extern "C" EMSCRIPTEN_KEEPALIVE void droplane_catch_up(int shown) {
  if (!running()) return;
  const double now = js_now_ms();
  const int fps = std::max(1, g_game->fps());
  int due = std::min(fps, static_cast<int>((now - g_last_frame_ms) * fps / 1000.0));
  // The timer may have just run the frames due: shown, the page still draws one at once, so
  // that what changed while it was hidden (a banner) is on the screen before the next frame.
  if (shown && due == 0) due = 1;
  for (int i = 0; i < due; ++i) run_frame(now);
  if (due > 0) g_next_frame_ms = now + 1000.0 / fps;
}

// ---- the keyboard focus and the page's own focus ----

/// 1 when the game's focus ring takes this Tab (shift: Shift+Tab); 0 lets the page move its
/// focus on from the game to the next control, or to the browser.
extern "C" EMSCRIPTEN_KEEPALIVE int droplane_takes_tab(int shift) {
  return running() && !g_game->input().text_input_active() && dd::keyboard_focus_takes_tab(*g_game, shift != 0) ? 1 : 0;
}

/// The page's focus left the game's canvas: the ring leaves its button.
extern "C" EMSCRIPTEN_KEEPALIVE void droplane_focus_left() {
  if (running()) dd::clear_keyboard_focus(*g_game);
}

/// 1 while a text box of the game takes typing.
extern "C" EMSCRIPTEN_KEEPALIVE int droplane_wants_text() { return running() && g_game->input().text_input_active() ? 1 : 0; }

// What the page's tests read: the room, the texts and sprites (with their scales) of the last
// frame at their positions in the canvas's pixels, and the open message box's text. Read-only;
// nothing secret is drawn on screen.
extern "C" EMSCRIPTEN_KEEPALIVE const char* droplane_screen() {
  static std::string text;
  auto place = [](dd::Layer layer, double x, double y) {
    if (layer == dd::Layer::gui) std::tie(x, y) = g_game->gui_to_room(x, y);
    return g_game->room_to_window(x, y);
  };
  // Draws into pictures (surfaces) are left out: they reach the screen only through the picture.
  nlohmann::json texts = nlohmann::json::array(), sprites = nlohmann::json::array();
  for (const auto& t : g_game->drawn().texts) {
    if (t.layer == dd::Layer::surface) continue;
    const auto [wx, wy] = place(t.layer, t.x, t.y);
    texts.push_back({{"text", t.text}, {"x", wx}, {"y", wy}});
  }
  for (const auto& s : g_game->drawn().sprites) {
    if (s.layer == dd::Layer::surface) continue;
    const auto [wx, wy] = place(s.layer, s.x, s.y);
    sprites.push_back({{"name", s.name}, {"x", wx}, {"y", wy}, {"xscale", s.xscale}, {"yscale", s.yscale}});
  }
  text = nlohmann::json{{"room", g_game->room()},
                        {"frame", g_game->frame()},
                        {"texts", texts},
                        {"sprites", sprites},
                        {"message", g_game->message_box().text()}}
             .dump();
  return text.c_str();
}

/// A room point in the canvas's pixels (for tests that press on things by their room position).
extern "C" EMSCRIPTEN_KEEPALIVE const char* droplane_room_to_window(double x, double y) {
  static std::string text;
  const auto [wx, wy] = g_game->room_to_window(x, y);
  text = nlohmann::json::array({wx, wy}).dump();
  return text.c_str();
}

/// The start-up steps' costs in milliseconds, in order: [["game", 12.5], ["match art", 30.1], ...].
extern "C" EMSCRIPTEN_KEEPALIVE const char* droplane_start_up_costs() {
  static std::string text;
  text = nlohmann::json(g_start_up_costs).dump();
  return text.c_str();
}

/// Frame costs in milliseconds by room since the last call: {"Room_Menu": [3.1, ...], ...}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* droplane_frame_costs() {
  static std::string text;
  text = nlohmann::json(g_frame_costs).dump();
  g_frame_costs.clear();
  return text.c_str();
}

int main() {
  using namespace dd;
  // The page fetched the server's settings before main; the server is the page's origin.
  SettingsLoad loaded = load_settings("/settings.json");
  if (!loaded.settings) {
    log_line("FILE: " + loaded.error + "; using the defaults");
    loaded.settings = Settings::defaults();
  }
  char* origin = js_page_origin();
  apply_command_line(*loaded.settings, origin, std::nullopt);
  std::free(origin);
  loaded.settings->system_reduced_motion = js_prefers_reduced_motion() == 1;

  const double made = js_now_ms();
  GameOptions go;
  go.headless = false;
  go.data_dir = "/save";
  go.audio = true;
  go.seed = 0;
  g_game = std::make_unique<Game>(go);
  g_game->randomize();
  g_game->platform().set_name(PlatformName::browser);
  g_game->set_settings(*loaded.settings);
  g_game->fonts().set_bake_budget(kBakeBudgetMs);
  g_start_up_costs.emplace_back("game", js_now_ms() - made);
  js_progress(0);
  emscripten_set_main_loop(on_animation_frame, 0, false);
  return 0;
}
