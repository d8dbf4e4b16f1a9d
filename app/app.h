#pragma once
// The program's own pieces: command-line options, input scripts, room registration.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/game.h"

namespace dd::app {

/// Everything the command line can say.
struct Options {
  bool headless = false;
  std::string data_dir;
  std::string config;
  long long frames = -1;  ///< -1: until the window closes
  std::string screenshot;
  int window_w = 720, window_h = 1280;
  std::string room;
  std::optional<std::uint64_t> seed;
  std::string input;
  std::string trace;
  std::string server;
  std::optional<std::string> api_key;
  std::string join;      ///< a friend's code to join once the menu stands ("" = none)
  int autoplay = 0;      ///< CPU level 1..4 that plays the player's own moves (0 = none)
  bool help = false;
  bool store_pictures = false;  ///< place the screenshot saver
  bool verbose = false;  ///< debug lines on the terminal too (they always go to the log file)
};

/// Parses argv; nullopt and a message in `error` for an unknown flag or a bad value.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);
/// The usage text.
std::string usage();

/// One scripted input event, applied at the start of frame `frame` (frames count from 0).
/// Positions are room units (converted through the camera when applied).
struct ScriptEvent {
  long long frame = 0;
  enum class Kind { press, release, move, key, text } kind = Kind::press;
  double x = 0, y = 0;
  Key key = kKeyNone;
  std::string text;
};

/// Parses an input script: one event a line ("12 press 360 900", "14 release 360 900",
/// "20 key Escape", "22 text ab", "16 move 10 20"); blank lines and lines starting with '#'
/// are skipped. nullopt with "line N: ..." in `error` on a bad line.
std::optional<std::vector<ScriptEvent>> parse_input_script(const std::string& text, std::string& error);
/// Feeds the events of one frame into the game's input.
void apply_script_events(Game& game, const std::vector<ScriptEvent>& events, long long frame);

/// Registers every subsystem's rooms, sprites, fonts and sounds.
void register_rooms(Game& game);
/// One step of register_rooms, named; the browser runs them in separate tasks.
struct RegistrationStep {
  const char* name;
  void (*run)(Game& game);
};
/// The steps of register_rooms, in the order it runs them.
const std::vector<RegistrationStep>& registration_steps();
/// The room the program starts in: `Room_start` when registered, else the demonstration room.
std::string start_room(const Game& game);
/// The demonstration room, shown until the game's screens exist.
void register_demo_room(Game& game);
inline constexpr const char* kDemoRoom = "Room_demo";

}  // namespace dd::app
