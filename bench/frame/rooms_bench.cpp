// Frame cost of the game's real rooms in the desktop headless renderer at 720 x 1280: the
// median and 99th percentile of one frame (step and software render), after a warm-up, with
// no server reachable (the screens that wait for one keep waiting). Prints one line a room.
//   droplane-bench-rooms [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/app.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/testing.h"

int main(int argc, char** argv) {
  using namespace dd;
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  const auto dir = std::filesystem::temp_directory_path() / ("droplane-bench-rooms-" + std::to_string(::getpid()));
  for (const char* room : {"Room_start", "Room_FirstTimeOpen", "Room_Menu", "Room_Game"}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    GameOptions go = testing::headless_options(720, 1280);
    go.data_dir = dir.string();
    Game game(go);
    Settings settings = Settings::defaults();
    settings.point_at_server("http://127.0.0.1:9");  // nothing answers there
    game.set_settings(settings);
    app::register_rooms(game);
    game.start(room);
    testing::run_frames(game, 60);
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      game.tick();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-20s median %6.2f ms  p99 %6.2f ms  (%d frames, ended in %s)\n", room, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], frames, game.room().c_str());
  }
  std::filesystem::remove_all(dir);
  return 0;
}
