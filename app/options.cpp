// Command-line options and input scripts.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include <CLI/CLI.hpp>

#include "app/app.h"
#include "shell/autoplay/autoplay.h"

namespace dd::app {
namespace {

// Turns the command line into Options and an input script into a list of events, then feeds those
// events to the game frame by frame. Numbers and choices are first read as plain text and checked
// by hand, so that the error can quote what was typed. Both parsers stop at the first problem,
// fill `error` and return nullopt, and the caller gets no partial result. The parsed events are
// passed to apply_script_events once for each frame, before the game ticks.
bool parse_int(const std::string& s, long long& out) {
  const char* end = s.data() + s.size();
  // from_chars neither throws nor skips leading spaces, and it refuses a leading plus sign. An
  // empty string or a number too large for long long comes back as an error code.
  auto r = std::from_chars(s.data(), end, out);
  // The end check refuses trailing characters: "12a" stops after 12 and fails.
  return r.ec == std::errc() && r.ptr == end;
}

// stod throws on text without a number, such as an empty string, and on a value out of range; both
// become false. Comparing `used` with the length refuses leftovers, so "3px" fails.
bool parse_double(const std::string& s, double& out) {
  try {
    std::size_t used = 0;
    out = std::stod(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

}  // namespace

// The flags here and those added in parse_options are two separate lists, so a new flag needs an
// entry in both.
std::string usage() {
  return "usage: droplane [options]\n"
         "  --headless          no window (software rendering in memory)\n"
         "  --data-dir DIR      save folder (default: the per-user data folder)\n"
         "  --config FILE       settings file (JSON)\n"
         "  --server URL        point every backend address at one server\n"
         "  --api-key KEY       web API key\n"
         "  --frames N          run N frames, then quit\n"
         "  --screenshot FILE   write the last frame as PNG\n"
         "  --window WxH        window (or headless picture) size, default 720x1280\n"
         "  --room NAME         start in that room\n"
         "  --seed N            seed the random generator\n"
         "  --input FILE        scripted input by frame (\"12 press 360 900\", \"20 key Escape\", \"22 text ab\")\n"
         "  --trace FILE        one JSON line per frame: frame, room, texts drawn, debug-log lines,\n"
         "                      what it said to a screen reader\n"
         "  --store-pictures    every key press saves a numbered screenshot (ipad_0.png, ...) in the save folder\n"
         "  --verbose           debug lines on the terminal too (they always go to droplane.log\n"
         "                      in the save folder)\n"
         "  --join CODE         once signed in and in the menu, join the friend who owns CODE\n"
         "  --autoplay LEVEL    Easy, Normal, Hard or Extreme: the CPU's move finder of that level plays\n"
         "                      the player's own moves (no nudge, closes a first meeting's card,\n"
         "                      never presses a result, so a series stops at its first result)\n";
}

// `args` must not include the program's name. Paths, the room name and the server are passed on as
// given; main finds out whether a file opens or a room exists.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  Options o;
  CLI::App cli("droplane", "droplane");
  cli.set_help_flag();  // --help prints usage() below, the one text kept by hand
  cli.allow_extras();   // unknown flags are reported in the game's own words
  // Options copy these defaults when they are added, so this has to come before the add_option
  // calls. With it, "--frames 5 --frames 9" means 9 and is not an error.
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::string frames, seed, window, api_key, join, autoplay;
  cli.add_flag("-h,--help", o.help);
  cli.add_flag("--headless", o.headless);
  cli.add_flag("--store-pictures", o.store_pictures);
  cli.add_flag("--verbose", o.verbose);
  cli.add_option("--data-dir", o.data_dir);
  cli.add_option("--config", o.config);
  cli.add_option("--server", o.server);
  // The returned handles tell later whether a flag was given at all, which the text alone cannot:
  // an empty string could be a missing flag or an empty value.
  CLI::Option* key = cli.add_option("--api-key", api_key);
  cli.add_option("--screenshot", o.screenshot);
  cli.add_option("--room", o.room);
  cli.add_option("--input", o.input);
  cli.add_option("--trace", o.trace);
  CLI::Option* frames_opt = cli.add_option("--frames", frames);
  CLI::Option* seed_opt = cli.add_option("--seed", seed);
  CLI::Option* window_opt = cli.add_option("--window", window);
  CLI::Option* join_opt = cli.add_option("--join", join);
  CLI::Option* autoplay_opt = cli.add_option("--autoplay", autoplay);

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    cli.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // The only error left with extras allowed is a flag without its value ("--room: ...").
    const std::string what = e.what();
    const auto colon = what.find(':');
    // The message is cut at its colon to keep just the flag's name, giving "--room needs a value".
    error = colon == std::string::npos ? what : what.substr(0, colon) + " needs a value";
    return std::nullopt;
  }
  // Stray words without dashes end up here as well, and the first leftover is the one named.
  if (const std::vector<std::string> extra = cli.remaining(); !extra.empty()) {
    error = "unknown option '" + extra.front() + "'";
    return std::nullopt;
  }
  if (*key) o.api_key = api_key;
  long long n = 0;
  if (*frames_opt) {
    // Negative counts are refused because -1 in Options::frames stands for no limit. Zero is
    // accepted, and main's loop then runs no frame.
    if (!parse_int(frames, n) || n < 0) {
      error = "--frames needs a whole number >= 0, not '" + frames + "'";
      return std::nullopt;
    }
    o.frames = n;
  }
  if (*seed_opt) {
    // Reading through a signed type limits seeds to 9223372036854775807. "--seed 0" still counts
    // as given: the optional is set, so main does not randomize.
    if (!parse_int(seed, n) || n < 0) {
      error = "--seed needs a whole number >= 0, not '" + seed + "'";
      return std::nullopt;
    }
    o.seed = static_cast<std::uint64_t>(n);
  }
  if (*window_opt) {
    const auto x = window.find('x');
    long long w = 0, h = 0;
    // The missing 'x' is tested first because npos + 1 wraps to 0, and the whole text would be
    // read as the height. The split is at the first 'x', so "720x1280x2" fails on "1280x2".
    if (x == std::string::npos || !parse_int(window.substr(0, x), w) || !parse_int(window.substr(x + 1), h) ||
        w < 16 || h < 16 || w > 8192 || h > 8192) {
      error = "--window needs WxH with sizes from 16 to 8192, not '" + window + "'";
      return std::nullopt;
    }
    o.window_w = static_cast<int>(w);
    o.window_h = static_cast<int>(h);
  }
  if (*join_opt) {
    const auto code = plain_friend_code(join);
    if (!code) {
      error = "--join needs a friend code of letters and digits, not '" + join + "'";
      return std::nullopt;
    }
    // The code returned by plain_friend_code is stored, not the text as typed.
    o.join = *code;
  }
  if (*autoplay_opt) {
    const char* levels[] = {"Easy", "Normal", "Hard", "Extreme"};
    // The match is exact, so "hard" is refused while "Hard" gives 3. Levels start at 1, which
    // leaves 0 to mean that nothing matched.
    for (int level = 1; level <= 4; ++level)
      if (autoplay == levels[level - 1]) o.autoplay = level;
    if (o.autoplay == 0) {
      error = "--autoplay needs Easy, Normal, Hard or Extreme, not '" + autoplay + "'";
      return std::nullopt;
    }
  }
  return o;
}

// Events stay in the order of the file and are not sorted by frame. Lines may be out of frame
// order, and events of one frame are applied in the order they were written.
std::optional<std::vector<ScriptEvent>> parse_input_script(const std::string& text, std::string& error) {
  std::vector<ScriptEvent> out;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Skipped lines are counted too, so the number in an error matches the line in the file.
    ++number;
    // getline removes just the newline, so a file with CRLF endings would otherwise leave a '\r'
    // at the end of typed text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream ls(line);
    std::string frame_s, verb;
    // A missing word leaves its string empty, and the checks below turn that into an error: "12"
    // alone is reported as an unknown event ''.
    ls >> frame_s >> verb;
    ScriptEvent e;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why + " in '" + line + "'";
      return std::nullopt;
    };
    if (!parse_int(frame_s, e.frame) || e.frame < 0) return fail("a frame number >= 0 comes first");
    if (verb == "press" || verb == "release" || verb == "move") {
      std::string xs, ys, extra;
      ls >> xs >> ys;
      // The attempt to read a third word makes "12 press 360 900 5" an error.
      if (!parse_double(xs, e.x) || !parse_double(ys, e.y) || (ls >> extra)) return fail("two numbers x y expected");
      e.kind = verb == "press" ? ScriptEvent::Kind::press
               : verb == "release" ? ScriptEvent::Kind::release
                                   : ScriptEvent::Kind::move;
    } else if (verb == "key") {
      std::string name, extra;
      ls >> name;
      e.key = key_from_name(name);
      if (e.key == kKeyNone || (ls >> extra)) return fail("a key name expected");
      e.kind = ScriptEvent::Kind::key;
    } else if (verb == "text") {
      // Everything after one separating space, kept as typed.
      std::string rest;
      std::getline(ls, rest);
      // Just one space is dropped, so "22 text  ab" with two spaces types " ab".
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      if (rest.empty()) return fail("text to type expected");
      e.kind = ScriptEvent::Kind::text;
      e.text = rest;
    } else {
      return fail("unknown event '" + verb + "' (press, release, move, key, text)");
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The whole list is scanned on each call and nothing is marked as done, so calling this twice for
// one frame would feed its events twice.
void apply_script_events(Game& game, const std::vector<ScriptEvent>& events, long long frame) {
  for (const ScriptEvent& e : events) {
    if (e.frame != frame) continue;
    // Conversion waits until now because the camera may have moved since the script was read. Key
    // and text events ignore the result.
    const auto [wx, wy] = game.room_to_window(e.x, e.y);
    switch (e.kind) {
      case ScriptEvent::Kind::press:
        // The pointer is moved to the spot first, so the press does not arrive while it is still
        // at its old position.
        game.input().push_move(wx, wy);
        game.input().push_press(wx, wy);
        break;
      case ScriptEvent::Kind::release:
        game.input().push_release(wx, wy);
        break;
      case ScriptEvent::Kind::move:
        game.input().push_move(wx, wy);
        break;
      case ScriptEvent::Kind::key:
        game.input().push_key_tap(e.key);
        break;
      case ScriptEvent::Kind::text:
        // Typing presses keys too, so code that waits for "any key pressed" sees it.
        game.input().push_typing(e.text);
        break;
    }
  }
}

}  // namespace dd::app
