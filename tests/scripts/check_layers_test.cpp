// scripts/check-layers on small trees made for each case, and on this repository.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace dd {
namespace {

// Exit code and text of one script run. The status stays -1 when the pipe can't be opened or a
// signal ends the child, which matches neither the 0 nor the 1 the tests expect, so a run that
// never finished can't pass for a verdict.
struct CheckRun {
  int status = -1;
  std::string output;
};

// Runs the script on the tree at `root` through a shell and waits for it to end.
CheckRun check(const std::string& root) {
  // DD_TEST_PYTHON must be a string literal, as it is joined to the quotes beside it. The single
  // quotes keep paths with spaces in one piece. popen hands over only standard output, so 2>&1
  // folds the error stream in, and an empty output means both were silent.
  const std::string command =
      "'" DD_TEST_PYTHON "' '" + test::source_path("scripts/check-layers").string() + "' '" + root + "' 2>&1";
  CheckRun run;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    // Reads to the end before pclose, so a long report can't block the script on a full pipe. The
    // buffer has no terminating zero, hence the append by count; fread gives 0 at the end.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
    // pclose returns a wait status, not the exit code: on Linux an exit with 1 arrives as 256 and
    // has to be unpacked.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

/// A tree of source files: path → contents.
CheckRun check_tree(const std::map<std::string, std::string>& files) {
  // The folder must outlive the script's run. The result in the return statement is complete
  // before the locals are destroyed.
  test::TempDir dir("dd-check-layers");
  for (const auto& [name, text] : files) {
    // An output stream doesn't create folders. Folders that exist already are no error, so several
    // files of a case can share one.
    std::filesystem::create_directories((dir.path() / name).parent_path());
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // script starts.
    std::ofstream(dir.path() / name) << text;
  }
  return check(dir.str());
}

// One tree and the verdict on it. `says` is looked for anywhere in the output, so a case may give
// only the start of a message.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  const char* says;  ///< "" = the tree follows the order
};
// test listings show the case by its name
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Empty, as it only ties the suite to Case as its parameter type.
class CheckLayers : public ::testing::TestWithParam<Case> {};

// Builds the case's tree, runs the script on it and compares exit code and text.
TEST_P(CheckLayers, NamesEachIncludeAgainstTheOrder) {
  const Case& c = GetParam();
  const CheckRun run = check_tree(c.files);
  // Looks at the first character, because == on two C strings would compare their addresses.
  if (*c.says == '\0') {
    // A tree in order needs exit 0 and complete silence; a stray warning fails it too.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
  } else {
    // The exit code alone proves little: Python also exits with 1 on an uncaught exception. The
    // text shows that the rule itself was reported.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

// Expected lines count from 1: in UpwardInclude a comment comes first, so the include is reported
// at board.cpp:2. A circle lists its places alphabetically, not in include order: chat includes
// match, match contacts and contacts chat, yet the message says chat, contacts, match. The case
// names become test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Trees, CheckLayers,
    ::testing::Values(
        Case{"DownwardAndOwnFolder",
             {{"match/core/board.cpp", "#include \"match/core/board.h\"\n#include <vector>\n"},
              {"runtime/game.cpp", "#include \"match/core/board.h\"\n#include \"runtime/sdl/host.h\"\n"},
              {"shell/menu/menu.cpp", "#include \"shell/menu/menu.h\"\n#include \"ui/popup/popup.h\"\n"},
              {"server/db/rest.cpp", "#include \"base/sha256.h\"\n#include \"online/layout/layout.h\"\n"},
              {"online/layout/layout.cpp", "#include \"backend/reference.h\"\n#include \"match/core/board.h\"\n"},
              {"tests/server/a_test.cpp", "#include \"app/app.h\"\n#include \"server/db/rest.h\"\n"},
              {"ui/easing.cpp", "#include \"easing.h\"\n#include \"SDL.h\"\n#include \"nlohmann/json.hpp\"\n"}},
             ""},
        Case{"UpwardInclude",
             {{"match/core/board.cpp", "// board\n#include \"runtime/game.h\"\n"}},
             "match/core/board.cpp:2: #include \"runtime/game.h\": runtime/ stands above match/core/ in the folder order"},
        Case{"ParentFolderAboveItsCore",
             {{"match/core/record.h", "#include \"match/screen/match_screen.h\"\n"}},
             "match/core/record.h:1: #include \"match/screen/match_screen.h\": match/ stands above match/core/"},
        Case{"ServerIncludesTheRuntime",
             {{"server/core/log.cpp", "#include \"runtime/log.h\"\n"}},
             "server/core/log.cpp:1: #include \"runtime/log.h\": server/ may include only itself and base/"},
        Case{"ServerIncludesOnlineBeyondTheLayout",
             {{"server/functions/nudge.cpp", "#include \"online/match/online_match.h\"\n"}},
             "server/functions/nudge.cpp:1: #include \"online/match/online_match.h\": server/ may include only"},
        Case{"SharedLayoutIncludesTheRuntime",
             {{"online/layout/layout.cpp", "#include \"backend/reference.h\"\n#include \"backend/rest.h\"\n"}},
             "online/layout/layout.cpp:2: #include \"backend/rest.h\": online/layout/ is pure (the server shares it) "
             "and may include only base/, match/core/, online/layout/, backend/reference.h"},
        Case{"GameIncludesTheServer",
             {{"backend/rest.cpp", "  #  include \"server/http/router.h\"\n"}},
             "backend/rest.cpp:1: #include \"server/http/router.h\": backend/ may not include server/"},
        Case{"GameIncludesTests",
             {{"app/main.cpp", "#include \"tests/support/paths.h\"\n"}},
             "app/main.cpp:1: #include \"tests/support/paths.h\": app/ may not include tests/"},
        Case{"SubFoldersIncludeEachOther",
             {{"server/db/rest.cpp", "#include \"server/rules/rules.h\"\n"},
              {"server/rules/rules.h", "#include <string>\n#include \"server/db/database.h\"\n"}},
             "places include each other in a circle: server/db/, server/rules/; the includes between them:\n"
             "  server/db/ -> server/rules/: server/db/rest.cpp:1 #include \"server/rules/rules.h\"\n"
             "  server/rules/ -> server/db/: server/rules/rules.h:2 #include \"server/db/database.h\"\n"},
        Case{"SubFolderIncludesItsParentsOwnFiles",
             {{"runtime/game.cpp", "#include \"runtime/files/save_folder.h\"\n"},
              {"runtime/files/save_folder.cpp", "#include \"runtime/log.h\"\n"}},
             "places include each other in a circle: runtime/, runtime/files/;"},
        Case{"ThreePlacesInACircle",
             {{"online/chat/chat.cpp", "#include \"online/match/online_match.h\"\n"},
              {"online/match/player.cpp", "#include \"online/contacts/contacts_file.h\"\n"},
              {"online/contacts/contacts_file.cpp", "#include \"online/chat/chat_messages.h\"\n"},
              {"online/layout/layout.cpp", "#include \"match/core/board.h\"\n"}},
             "places include each other in a circle: online/chat/, online/contacts/, online/match/;"},
        Case{"SubFoldersIncludingOneWay",
             {{"runtime/game.cpp", "#include \"runtime/files/save_folder.h\"\n#include \"runtime/log/log.h\"\n"},
              {"runtime/files/save_folder.cpp", "#include \"runtime/log/log.h\"\n"},
              {"server/front/rest.cpp", "#include \"server/rules/rules.h\"\n#include \"server/db/database.h\"\n"},
              {"server/rules/rules.h", "#include \"server/db/database.h\"\n"}},
             ""},
        Case{"FolderOutsideTheOrder",
             {{"chat/chat.cpp", "#include \"runtime/game.h\"\n"}},
             "chat/chat.cpp: the folder chat/ is not in the folder order"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// This repository's own sources, copied: the check passes on the copy, then fails once an
// upward include is planted in it, naming the include that closes the circle.
TEST(CheckLayers, AnUpwardIncludePlantedInACopyOfThisRepositoryFails) {
  namespace fs = std::filesystem;
  const fs::path source = test::source_path("");
  test::TempDir copy("dd-check-layers-copy");
  const std::string endings[] = {".h", ".hpp", ".cpp", ".c", ".mm", ".inl"};
  int copied = 0;
  // A default-made iterator marks the end of the walk.
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // rfind from position 0 is a starts-with test, so "build" and "build-debug" are both left out.
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name == ".git" || name == "node_modules" ||
                               name == "corpus")) {
      // Has to be called while the iterator still stands on the folder, since the next ++ would
      // step into it.
      it.disable_recursion_pending();
      continue;
    }
    // The extension comes with its dot, as the endings do.
    const std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || std::find(std::begin(endings), std::end(endings), ext) == std::end(endings))
      continue;
    // The path below the root is kept, because the script judges a file by the folder it is in.
    const fs::path to = copy.path() / fs::relative(it->path(), source);
    fs::create_directories(to.parent_path());
    fs::copy_file(it->path(), to);
    ++copied;
  }
  // A wrong source path would copy next to nothing, and an almost empty tree would pass the check
  // below without proving anything.
  ASSERT_GT(copied, 100);
  // The untouched copy has to pass first, so that the later failure can only come from the planted
  // line.
  const CheckRun clean = check(copy.str());
  ASSERT_EQ(clean.status, 0) << clean.output;

  // The save folder reaching up to the game that owns it.
  const fs::path planted = copy.path() / "runtime/files/save_folder.cpp";
  // Opening for append would create a missing file, and the include would then be planted in a
  // file that isn't part of the program.
  ASSERT_TRUE(fs::exists(planted));
  std::ofstream(planted, std::ios::app) << "#include \"runtime/game.h\"\n";
  const CheckRun run = check(copy.str());
  EXPECT_EQ(run.status, 1) << run.output;
  // One planted line is enough for a circle only because runtime/ already includes runtime/files/.
  EXPECT_NE(run.output.find("places include each other in a circle: runtime/, runtime/files/"), std::string::npos)
      << run.output;
  // Stops at the colon, since the line number depends on how long save_folder.cpp is.
  EXPECT_NE(run.output.find("runtime/files/ -> runtime/: runtime/files/save_folder.cpp:"), std::string::npos)
      << run.output;
}

// Checks the source tree in place rather than a filtered copy; on failure the script's report is
// the message.
TEST(CheckLayers, ThisRepositoryFollowsTheOrder) {
  const CheckRun run = check(test::source_path("").string());
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
}  // namespace dd
