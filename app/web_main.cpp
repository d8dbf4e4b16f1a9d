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
#include "runtime/platform/platform.h"
#include "shell/autoplay/autoplay.h"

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
EM_JS(void, js_first_frame, (), { window.droplaneFirstFrame = performance.now(); });
// clang-format on

std::unique_ptr<dd::Game> g_game;
double g_next_frame_ms = 0;
bool g_drew = false;
// Milliseconds each frame took, by the room it ran in (read and cleared by the benchmark).
std::map<std::string, std::vector<double>> g_frame_costs;

// Animation frames come at the display's rate; the game's frames at its own fps.
void on_animation_frame() {
  const double now = js_now_ms();
  const double period = 1000.0 / std::max(1, g_game->fps());
  if (now + 1 < g_next_frame_ms) return;
  g_next_frame_ms = std::max(g_next_frame_ms + period, now);
  const std::string room = g_game->room();
  g_game->tick();
  auto& costs = g_frame_costs[room];
  if (costs.size() < 100000) costs.push_back(js_now_ms() - now);
  if (!g_drew) {
    g_drew = true;
    js_first_frame();
  }
}

}  // namespace

// What the page's tests read: the room, and the texts of the last frame with their positions
// in the canvas's pixels. Read-only; nothing secret is drawn on screen.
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
    sprites.push_back({{"name", s.name}, {"x", wx}, {"y", wy}});
  }
  text = nlohmann::json{{"room", g_game->room()}, {"frame", g_game->frame()}, {"texts", texts}, {"sprites", sprites}}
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

  GameOptions go;
  go.headless = false;
  go.data_dir = "/save";
  go.audio = true;
  go.seed = 0;
  g_game = std::make_unique<Game>(go);
  g_game->randomize();
  g_game->platform().set_name(PlatformName::browser);
  g_game->set_settings(*loaded.settings);
  app::register_rooms(*g_game);
  g_game->start(app::start_room(*g_game));
  char* join = js_join_param();
  const std::string asked = join;
  std::free(join);
  if (!asked.empty()) {
    if (const auto code = plain_friend_code(asked))
      g_game->create<Obj_join>(0, 0)->code = *code;
    else
      g_game->debug_log("join: the page address's join is no friend code of letters and digits; ignored");
  }
  emscripten_set_main_loop(on_animation_frame, 0, false);
  return 0;
}
