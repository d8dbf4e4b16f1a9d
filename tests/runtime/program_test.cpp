// The droplane program: headless frames, screenshot, input replay and the frame trace.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A status of -1 means that there is no exit code: the program could not be started or was ended
// by a signal.
struct RunResult {
  int status = -1;
  std::string output;
};

// The command goes through a shell, so quotes in args are interpreted: --join '' passes an empty
// argument. Error output is merged into the normal output, which lets tests search both in one
// string.
RunResult run(const std::string& args) {
  RunResult r;
  const std::string cmd = dd::test::program_path("droplane").string() + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // Called only after reading to the end of the output; waiting earlier could hang on a child
  // blocked by a full pipe.
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Gives each test its own temporary folder for scripts, traces and save data. Members are set up
// in order of declaration, so tmp must stay above dir, which is taken from it.
class Program : public ::testing::Test {
 protected:
  dd::test::TempDir tmp{"dd-rt-prog"};
  const fs::path& dir = tmp.path();
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
};

// Each script line starts with the frame at which its event happens. The press at 3 must show in
// frame 3's log and not in frame 2's, the text at 6 is on screen in frame 6, and the Backspace at
// 8 has left "a" by frame 11.
TEST_F(Program, ReplaysInputAndTracesEveryFrame) {
  write("input.txt",
        "# press, release, type, then erase one character\n"
        "3 press 100 150\n"
        "4 release 100 150\n"
        "6 text ab\n"
        "8 key Backspace\n");
  const RunResult r = run("--headless --room Room_demo --frames 12 --seed 5 --data-dir " + path("data") + " --input " + path("input.txt") +
                    " --trace " + path("trace.jsonl"));
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(path("trace.jsonl"));
  std::vector<nlohmann::json> frames;
  // The trace holds one JSON object per line, so each line is parsed by itself; a broken line
  // throws and fails the test.
  for (std::string line; std::getline(in, line);) frames.push_back(nlohmann::json::parse(line));
  // Must hold before the fixed frame numbers below are used as indexes.
  ASSERT_EQ(frames.size(), 12u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]["frame"], i);
    EXPECT_EQ(frames[i]["room"], "Room_demo");
  }
  EXPECT_EQ(frames[3]["log"], nlohmann::json::array({"demo: press at 100 150"}));
  EXPECT_TRUE(frames[2]["log"].empty());
  auto texts = [&](std::size_t f) {
    std::vector<std::string> out;
    for (const auto& t : frames[f]["texts"]) out.push_back(t["text"]);
    return out;
  };
  // Looks for the whole string among a frame's texts, so "typed: a" does not match "typed: ab".
  auto has = [&](std::size_t f, const std::string& s) {
    const auto t = texts(f);
    return std::find(t.begin(), t.end(), s) != t.end();
  };
  EXPECT_TRUE(has(2, "frame 2  presses 0"));
  EXPECT_TRUE(has(3, "frame 3  presses 1"));
  EXPECT_TRUE(has(6, "typed: ab"));
  EXPECT_TRUE(has(11, "typed: a"));
  const auto& title = frames[0]["texts"][0];
  EXPECT_EQ(title["text"], "Droplane Didizu");
  EXPECT_EQ(title["color"], "#FFFFFF");
  EXPECT_EQ(title["x"], 360);
  EXPECT_EQ(title["y"], 90);
  EXPECT_EQ(title["font"], "Font_demo_title");
}

TEST_F(Program, ShowsAMessageBoxUntilItIsAnsweredAndKeepsThePressesBehindIt) {
  // F1 in the demonstration room shows a message; the press at frame 5 is the box's, Enter at
  // frame 8 answers it, the press at frame 12 reaches the room again.
  write("input.txt",
        "2 key F1\n"
        "5 press 100 150\n"
        "6 release 100 150\n"
        "8 key Enter\n"
        "12 press 100 150\n"
        "13 release 100 150\n");
  const RunResult r = run("--headless --room Room_demo --frames 15 --data-dir " + path("data") + " --input " +
                          path("input.txt") + " --trace " + path("trace.jsonl") + " --screenshot " + path("shot.png"));
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(path("trace.jsonl"));
  std::vector<nlohmann::json> frames;
  for (std::string line; std::getline(in, line);) frames.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(frames.size(), 15u);
  // Both the wording and the "gui" layer must match, so the same words drawn on another layer
  // would not count.
  auto shows_box = [&](std::size_t f) {
    for (const auto& t : frames[f]["texts"])
      if (t["text"].get<std::string>().starts_with("This is a message box") && t["layer"] == "gui") return true;
    return false;
  };
  auto log_of = [&](std::size_t f) { return frames[f]["log"].dump(); };
  EXPECT_FALSE(shows_box(1));
  // F1 at frame 2 shows the box in that same frame, and it stays through frame 7. Enter at frame 8
  // removes it before that frame's texts are recorded.
  for (std::size_t f = 2; f <= 7; ++f) EXPECT_TRUE(shows_box(f)) << "frame " << f;
  EXPECT_FALSE(shows_box(8));
  EXPECT_EQ(log_of(5), "[]") << "the press went to the box";
  EXPECT_NE(log_of(8).find("demo: message 1 acknowledged"), std::string::npos) << log_of(8);
  EXPECT_EQ(frames[12]["log"], nlohmann::json::array({"demo: press at 100 150"}));
}

TEST_F(Program, WritesAScreenshotOfTheAskedWindowSize) {
  const RunResult r = run("--headless --room Room_demo --frames 3 --window 360x640 --data-dir " + path("data") + " --screenshot " +
                    path("shot.png"));
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(path("shot.png"), std::ios::binary);
  // 24 bytes reach to the end of the height in a PNG: 8 of signature, 4 of chunk length, 4 of
  // chunk type, then width at 16 and height at 20.
  std::string head(24, '\0');
  in.read(head.data(), 24);
  ASSERT_EQ(head.substr(1, 3), "PNG");
  // PNG numbers have their highest byte first. The cast to unsigned char matters where char is
  // signed: 640 is stored as 0, 0, 2, 128, and 128 would otherwise become negative and spoil the
  // sum.
  auto be32 = [&](int at) {
    return (unsigned(static_cast<unsigned char>(head[at])) << 24) |
           (unsigned(static_cast<unsigned char>(head[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(head[at + 2])) << 8) | unsigned(static_cast<unsigned char>(head[at + 3]));
  };
  EXPECT_EQ(be32(16), 360u);
  EXPECT_EQ(be32(20), 640u);
}

// Without --frames the program has no end of its own, so the test starts it directly and keeps its
// process id for the signal; run() would wait for it to finish.
TEST_F(Program, HeadlessWithoutAFrameCountStopsCleanlyOnSigterm) {
  const std::string data = path("data"), trace = path("trace.jsonl");
  const std::string program = dd::test::program_path("droplane").string();
  std::vector<std::string> args = {program, "--headless", "--data-dir", data, "--trace", trace};
  // These pointers lead into the strings of args, which must stay unchanged until the program has
  // been spawned. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Wait until it is running frames (the trace grows), then ask it to stop.
  for (int i = 0; i < 200 && (!fs::exists(trace) || fs::file_size(trace) == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(pid, SIGTERM);
  int status = 0;
  int waited = 0;
  // WNOHANG makes waitpid return 0 while the program is still running. 100 rounds of 50 ms give it
  // about 5 seconds to end.
  while (::waitpid(pid, &status, WNOHANG) == 0 && waited < 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++waited;
  }
  // Kills and collects the process before failing, so that no program is left running after the
  // test.
  if (waited >= 100) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "droplane was still running 5 s after SIGTERM";
  }
  // Dying from SIGTERM itself also ends the process, but not through a normal exit; the program
  // has to handle the signal and return 0.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A file that cannot be opened gives an empty string, so a search for expected text in it fails
// instead of stopping the test.
std::string read_file(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(Program, DebugLinesGoToTheLogFileAndToTheTerminalOnlyWithVerbose) {
  // The two runs use separate data folders, so the log checked after each one holds only that
  // run's lines.
  const RunResult quiet = run("--headless --frames 3 --room Room_Game --data-dir " + path("quiet"));
  EXPECT_EQ(quiet.status, 0) << quiet.output;
  EXPECT_EQ(quiet.output.find("recv: "), std::string::npos) << quiet.output;
  EXPECT_NE(read_file(path("quiet/droplane.log")).find("recv: "), std::string::npos);

  const RunResult loud = run("--headless --frames 3 --room Room_Game --verbose --data-dir " + path("loud"));
  EXPECT_EQ(loud.status, 0) << loud.output;
  EXPECT_NE(loud.output.find("recv: "), std::string::npos) << loud.output;
  EXPECT_NE(read_file(path("loud/droplane.log")).find("recv: "), std::string::npos);
}

TEST_F(Program, AWindowedRunLeavesTheTerminalQuietEvenWhenTheSoundLibraryComplains) {
  // A window on the dummy video driver and ALSA for sound: on a machine without a sound card
  // ALSA explains itself at length on stderr unless the game takes its messages into the log.
  const std::string cmd = "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=alsa " +
                          dd::test::program_path("droplane").string() + " --frames 10 --data-dir " +
                          path("windowed") + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int st = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << output;
  EXPECT_EQ(output, "");
}

TEST_F(Program, ASaveFolderThatCannotBeWrittenIsSaidOnScreenAtStart) {
  // The parent of the save folder is an ordinary file, so the folder cannot be created whatever
  // rights the user has. The run must still end with 0 and put the notice in the trace.
  write("a-file", "not a folder");
  const RunResult r = run("--headless --frames 5 --trace " + path("trace.jsonl") + " --data-dir " + path("a-file") + "/save");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(read_file(path("trace.jsonl")).find("cannot be written"), std::string::npos) << r.output;
}

struct BadRun {
  const char* args;
  const char* says;
};

TEST_F(Program, HelpNamesTheJoinAndAutoplayFlags) {
  const RunResult r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("--join CODE"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("--autoplay LEVEL"), std::string::npos) << r.output;
}

// Each case must end with status 2 and name the problem in its output. @DIR@ stands for the test's
// folder, which is known only at run time and so cannot be written in the table.
TEST_F(Program, RefusesBadFlagsAndScriptsWithAClearMessage) {
  write("bad.txt", "1 press 10 10\n2 jump 3 4\n");
  write("badconfig.json", "{ not json");
  const BadRun cases[] = {
      {"--frames many", "--frames needs a whole number"},
      {"--window 100", "--window needs WxH"},
      {"--bogus", "unknown option '--bogus'"},
      {"--headless --frames 1 --room Room_nowhere", "no room named Room_nowhere"},
      {"--headless --frames 1 --input @DIR@/bad.txt", "line 2: unknown event 'jump'"},
      {"--headless --frames 1 --input @DIR@/none.txt", "cannot read input script"},
      {"--headless --frames 1 --config @DIR@/badconfig.json", "badconfig.json"},
      {"--headless --frames 1 --config @DIR@/noconfig.json", "noconfig.json does not exist"},
      {"--join AB-1", "--join needs a friend code of letters and digits"},
      {"--join ''", "--join needs a friend code"},
      {"--autoplay hard", "--autoplay needs Easy, Normal, Hard or Extreme"},
  };
  for (const BadRun& c : cases) {
    std::string args = c.args;
    // 5 is the length of "@DIR@". Cases without the marker are left as they are.
    if (auto at = args.find("@DIR@"); at != std::string::npos) args.replace(at, 5, dir.string());
    const RunResult r = run(args + " --data-dir " + path("data"));
    EXPECT_EQ(r.status, 2) << args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << args << "\n" << r.output;
  }
  // Kept out of the table because the loop appends --data-dir, which would then follow --room;
  // here the flag must be the last word so that no value comes after it.
  const RunResult last = run("--headless --data-dir " + path("data") + " --room");
  EXPECT_EQ(last.status, 2) << last.output;
  EXPECT_NE(last.output.find("--room needs a value"), std::string::npos) << last.output;
}

}  // namespace
