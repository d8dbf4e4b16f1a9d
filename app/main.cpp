// droplane: the game program. Parses the flags, sets up the game, runs the frame loop.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "runtime/config/settings.h"
#include "runtime/files/log_file.h"
#include "runtime/files/save_folder.h"
#include "runtime/platform/platform.h"
#include "runtime/host.h"
#include "runtime/game.h"
#include "shell/autoplay/autoplay.h"
#include "shell/share/share.h"
#include "ui/focus/focus.h"

namespace {
// Set by SIGTERM or SIGINT: the frame loop ends after the current frame and the program
// exits 0, with the trace and the screenshot written as at any other end.
std::atomic<bool> stop_asked{false};
extern "C" void ask_to_stop(int) { stop_asked = true; }
}  // namespace

int main(int argc, char** argv) {
  using namespace dd;
  std::string error;
  auto opts = app::parse_options(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!opts) {
    std::cerr << "droplane: " << error << "\n" << app::usage();
    return 2;
  }
  if (opts->help) {
    std::cout << app::usage();
    return 0;
  }

  SettingsLoad loaded = load_settings(opts->config);
  if (!loaded.settings) {
    std::cerr << "droplane: " << loaded.error << "\n";
    return 2;
  }
  apply_command_line(*loaded.settings, opts->server, opts->api_key);

  std::vector<app::ScriptEvent> script;
  if (!opts->input.empty()) {
    std::ifstream in(opts->input);
    if (!in) {
      std::cerr << "droplane: cannot read input script " << opts->input << "\n";
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = app::parse_input_script(text.str(), error);
    if (!parsed) {
      std::cerr << "droplane: " << opts->input << ": " << error << "\n";
      return 2;
    }
    script = std::move(*parsed);
  }
  std::ofstream trace;
  if (!opts->trace.empty()) {
    trace.open(opts->trace, std::ios::trunc);
    if (!trace) {
      std::cerr << "droplane: cannot write trace " << opts->trace << "\n";
      return 2;
    }
  }

  GameOptions go;
  go.headless = opts->headless;
  go.window_width = opts->window_w;
  go.window_height = opts->window_h;
  go.data_dir = opts->data_dir;
  go.audio = !opts->headless;
  go.seed = opts->seed.value_or(0);
  // Debug and log lines go to a log file in the save folder (made before the game, so that it
  // outlives it); the terminal shows them only with --verbose, or when no log file can be kept.
  const std::filesystem::path save_root = go.data_dir.empty() ? default_save_folder() : std::filesystem::path(go.data_dir);
  RotatingLogFile log_file(save_root / "droplane.log");
  const bool to_terminal = opts->verbose || !log_file.ok();
  set_log_sink([&log_file, to_terminal](std::string_view line) {
    log_file.write(line);
    if (to_terminal) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  });
  struct SinkReset {
    ~SinkReset() { set_log_sink({}); }  // after the game, before the log file goes
  } sink_reset;
  Game game(go);
  if (!log_file.ok())
    game.platform().show_message("The save folder " + save_root.string() +
                                 " cannot be written: the game plays on, but nothing is saved.");
  if (!opts->seed) game.randomize();
  game.set_settings(*loaded.settings);
  app::register_rooms(game);
  const std::string room = opts->room.empty() ? app::start_room(game) : opts->room;
  if (!game.room_exists(room)) {
    std::cerr << "droplane: no room named " << room << "; rooms:";
    for (const auto& n : game.room_names()) std::cerr << " " << n;
    std::cerr << "\n";
    return 2;
  }
  game.start(room);
  place_keyboard_focus(game);
  if (opts->store_pictures) game.create<Obj_Screenshoot>(0, 0);
  std::signal(SIGTERM, ask_to_stop);
  std::signal(SIGINT, ask_to_stop);
  if (opts->autoplay > 0) game.create<Obj_autoplay>(0, 0)->level = opts->autoplay;
  if (!opts->join.empty()) game.create<Obj_join>(0, 0)->code = opts->join;

  // Headless without a frame count runs until stopped, at the game's pace.
  const bool pace_here = game.host().headless() && opts->frames < 0;
  auto next = std::chrono::steady_clock::now();
  for (long long f = 0; (opts->frames < 0 || f < opts->frames) && !game.ending() && !stop_asked; ++f) {
    app::apply_script_events(game, script, game.frame());
    game.tick();
    if (trace.is_open()) trace << game.trace_frame().dump() << std::endl;  // kept even if the game dies later
    if (pace_here) {
      next += std::chrono::microseconds(1000000 / std::max(1, game.fps()));
      std::this_thread::sleep_until(next);
    } else {
      game.host().pace(game.fps());
    }
  }
  if (trace.is_open()) trace.flush();
  if (!opts->screenshot.empty() && !game.save_screenshot(opts->screenshot)) {
    std::cerr << "droplane: cannot write screenshot " << opts->screenshot << "\n";
    return 1;
  }
  return 0;
}
