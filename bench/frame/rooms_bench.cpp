// Frame cost of every screen a player reaches, in the desktop headless renderer at 720 x 1280:
// the median and 99th percentile of one frame (step and software render), after a warm-up,
// with no server reachable (the screens that wait for one keep waiting), and then a real online
// match against a droplane-server of its own. Prints one line a screen; a second argument keeps
// only the screens whose name contains it.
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
#include "runtime/log/log.h"
#include "tests/support/headless_game.h"
#ifdef DD_BENCH_ONLINE_MATCH
#include "online/match/online_match.h"
#include "tests/online/match/two_games.h"
#include "tests/support/server_process.h"
#include "match/screen/match_choice.h"
#include "online/match/match_context.h"
#endif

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

void print_figures(const char* name, std::vector<double> ms, const std::string& room, const std::string& now,
                   bool shown) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-24s median %6.2f ms  p99 %6.2f ms  (%zu frames in %s, then %s%s)\n", name, ms[ms.size() / 2],
              ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.size(), room.c_str(), now.c_str(),
              shown ? "" : ", NOT showing what was opened");
}

#ifdef DD_BENCH_ONLINE_MATCH
// A real online match: two signed-in games on the match screen of one droplane-server, both
// polling; the first one's frames are timed while the second one plays along.
void online_match(int frames) {
  using namespace dd::test;
  dd::test::ServerProcess server;
  auto a = make_player(server.base_url(), "Ana", 720, 1280);
  auto b = make_player(server.base_url(), "Bo", 720, 1280);
  if (!run_both(*a, *b, [&] { return in_menu_signed_in(*a) && in_menu_signed_in(*b); })) {
    std::printf("Room_Game_online match   NOT signed in\n");
    return;
  }
  const nlohmann::json node = {{"P1", a->uid()},
                               {"P2", b->uid()},
                               {"match", {{"playerStarter", a->uid()}, {"playerTurn", a->uid()}, {"lastUpdate", 1}}}};
  admin_put(server, "Matchmaking/Games/BENCHMAT", node.dump());
  for (Player* p : {a.get(), b.get()}) {
    online_match_choice(p->g()).context = "BENCHMAT";
    p->g().room_goto("Room_Game_online");
  }
  const bool entered = run_both(*a, *b, [&] { return droplane_controller(a->g()) && droplane_controller(b->g()); });
  frames_both(*a, *b, 90);  // the tiles have read their players, the first polls have gone out
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    a->g().tick();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    b->g().tick();
    // replies arrive between frames, as they would while the window waits for the next one
    if (a->g().http().in_flight() > 0) a->g().http().wait(0.005);
  }
  print_figures("Room_Game_online match", ms, "Room_Game_online", a->g().room(), entered);
}
#endif

void cpu_match(Game& g) {
  match_choice(g).vsIA = 1;
  match_choice(g).dif = 2;
  const std::string user = device_user_uid(g), cpu = cpu_identifier(2);
  g.create<Obj_intent>(0, 0)->json = Script_Droplane_toJSON(user, cpu, user, user, Board{}).dump();
}

// A message popup over the menu, as a failed request or a notice shows one.
void message_popup(Game& g) {
  auto* p = g.create<Obj_Popup_ok>(0, 0, -100);
  p->title = "Profile change";
  p->text = "The picture could not be sent.\nTry again in a moment.";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--help") {
    std::printf("droplane-bench-rooms [FRAMES] [NAME_PART]: the median and 99th percentile frame cost of each\n"
                "screen a player reaches, headless at 720 x 1280 (FRAMES a screen, 300 unless given; only the\n"
                "screens whose name contains NAME_PART; DD_VERBOSE=1 shows the games' debug lines)\n");
    return 0;
  }
  // The games' own debug lines would drown the figures.
  if (!std::getenv("DD_VERBOSE")) set_log_sink([](std::string_view) {});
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
      {"Room_Menu message", "Room_Menu", {}, message_popup, open<Obj_Popup_ok>()},
      {"Room_Game friends", "Room_Game", {}, {}},
      {"Room_Game CPU", "Room_Game", cpu_match, {}},
      {"Room_Game_online waiting", "Room_Game_online", {}, {}},
  };
  for (const Screen& s : screens) {
    if (std::string(s.name).find(only) == std::string::npos) continue;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    GameOptions go = dd::test::headless_options(720, 1280);
    go.data_dir = dir.string();
    Game game(go);
    Settings settings = Settings::defaults();
    settings.point_at_server("http://127.0.0.1:9");  // nothing answers there
    game.set_settings(settings);
    app::register_rooms(game);
    if (s.before_start) s.before_start(game);
    game.start(s.room);
    dd::test::tick_frames(game, s.warm_up);
    if (s.then) {
      s.then(game);
      dd::test::tick_frames(game, 60);  // the popup slides in and rests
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
    print_figures(s.name, std::move(ms), room, game.room(), !s.shown || s.shown(game));
  }
#ifdef DD_BENCH_ONLINE_MATCH
  if (std::string("Room_Game_online match").find(only) != std::string::npos) online_match(frames);
#endif
  std::filesystem::remove_all(dir);
  return 0;
}
