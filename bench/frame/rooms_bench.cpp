// Frame cost of every screen a player reaches, in the desktop headless renderer at 720 x 1280:
// the median and 99th percentile of one frame (step and software render), after a warm-up,
// with no server reachable (the screens that wait for one keep waiting). Prints one line a
// screen; a second argument keeps only the screens whose name contains it.
//   droplane-bench-rooms [FRAMES] [NAME_PART]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/app.h"
#include "match/core/match_core.h"
#include "match/screen/device_user.h"
#include "match/screen/match_screen.h"
#include "profile/panel/panel.h"
#include "profile/settings/settings.h"
#include "profile/statistics.h"
#include "ui/popup/popup.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/testing.h"

namespace {

using namespace dd;

// A screen: the room it starts in, and what a player did there before the frames are timed.
struct Screen {
  const char* name;
  const char* room;
  std::function<void(Game&)> before_start;
  std::function<void(Game&)> then;
  std::function<bool(Game&)> shown{};  // what `then` opened is on the screen
  int warm_up = 60;                  // frames before the timing (the start screens last a short while)
};

template <class Button>
std::function<void(Game&)> press() {
  return [](Game& g) {
    if (auto* b = g.first<Button>()) b->press();
  };
}
template <class Popup>
std::function<bool(Game&)> open() {
  return [](Game& g) { return g.exists<Popup>(); };
}

void cpu_match(Game& g) {
  g.globals()["vsIA"] = 1;
  g.globals()["dif"] = 2;
  const std::string user = device_user_uid(g), cpu = cpu_identifier(2);
  g.create<Obj_intent>(0, 0)->json = Script_Droplane_toJSON(user, cpu, user, user, Board{}).dump();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--help") {
    std::printf("droplane-bench-rooms [FRAMES] [NAME_PART]: the median and 99th percentile frame cost of each\n"
                "screen a player reaches, headless at 720 x 1280 (FRAMES a screen, 300 unless given; only the\n"
                "screens whose name contains NAME_PART)\n");
    return 0;
  }
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  const std::string only = argc > 2 ? argv[2] : "";
  const auto dir = std::filesystem::temp_directory_path() / ("droplane-bench-rooms-" + std::to_string(::getpid()));
  const std::vector<Screen> screens = {
      {"Room_start", "Room_start", {}, {}, {}, 0},
      {"Room_start_wait", "Room_start_wait", {}, {}, {}, 5},
      {"Room_FirstTimeOpen", "Room_FirstTimeOpen", {}, {}},
      {"Room_Menu", "Room_Menu", {}, {}},
      {"Room_Menu statistics", "Room_Menu", {}, press<Obj_ProfileSection_statistics>(), open<Obj_Popup_statistics>()},
      {"Room_Menu settings", "Room_Menu", {}, press<Obj_ProfileSection_setting>(), open<Obj_Popup_Settings>()},
      {"Room_Menu help", "Room_Menu", {}, press<Obj_ProfileSection_Help>(), open<Obj_Popup_help_menu>()},
      {"Room_Game friends", "Room_Game", {}, {}},
      {"Room_Game CPU", "Room_Game", cpu_match, {}},
      {"Room_Game_online waiting", "Room_Game_online", {}, {}},
  };
  for (const Screen& s : screens) {
    if (std::string(s.name).find(only) == std::string::npos) continue;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    GameOptions go = testing::headless_options(720, 1280);
    go.data_dir = dir.string();
    Game game(go);
    Settings settings = Settings::defaults();
    settings.point_at_server("http://127.0.0.1:9");  // nothing answers there
    game.set_settings(settings);
    app::register_rooms(game);
    if (s.before_start) s.before_start(game);
    game.start(s.room);
    testing::run_frames(game, s.warm_up);
    if (s.then) {
      s.then(game);
      testing::run_frames(game, 60);  // the popup slides in and rests
    }
    // Frames spent in the room: the one that leaves it counts only for a room of one frame.
    std::vector<double> ms;
    const std::string room = game.room();
    for (int i = 0; i < frames; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      game.tick();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (game.room() == room) continue;
      if (ms.size() > 1) ms.pop_back();
      break;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-24s median %6.2f ms  p99 %6.2f ms  (%zu frames in %s, then %s%s)\n", s.name, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.size(), room.c_str(), game.room().c_str(),
                s.shown && !s.shown(game) ? ", NOT showing what was opened" : "");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
