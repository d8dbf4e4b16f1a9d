// droplane-cpu run as a process: positions on standard input, one JSON object per line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu/core/cpu_core.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace dd {
namespace {

using nlohmann::json;

// Runs the command-line program as a child process and checks its JSON answers, error lines and
// exit status. run_tool handles the process: input goes in through a file, standard output comes
// back as lines, and status stays -1 unless the child exits normally. The tests check the number
// of lines before they index or parse them, because a short list would otherwise be read out of
// bounds.
struct ToolRun {
  std::vector<std::string> lines;
  int status = -1;
};

// The unnamed ofstream is destroyed at the end of its statement, so the input is flushed and
// closed before the shell opens it. args is not quoted, so "--seed 9" reaches the program as two
// words.
ToolRun run_tool(const std::string& input, const std::string& args = "") {
  const test::TempDir dir("droplane-cpu-test");
  const auto in = dir.path() / "input.txt";
  std::ofstream(in) << input;
  const std::string command = "'" + test::program_path("droplane-cpu").string() + "' " + args + " < '" + in.string() + "'";
  ToolRun run;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::string line;
    // A line is stored only at its newline, so trailing text without one is dropped.
    for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
      if (ch == '\n') {
        run.lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(ch);
      }
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

TEST(DroplaneCpuTool, AnswersEveryFinderCountAndTheWinCheck) {
  // The comment and the blank line give no output, so four input lines yield two results.
  const ToolRun run = run_tool(
      "# a four already on the bottom row\n"
      "100000 100000 100000 100000 000000 000000 000000 2\n"
      "\n"
      "000000 000000 100000 120000 000000 200000 000000 1\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  const json four = json::parse(run.lines[0]);
  const json threat = json::parse(run.lines[1]);
  for (const json& out : {four, threat}) {
    for (Finder f : kAllFinders) EXPECT_TRUE(out.contains(std::string(finder_name(f)))) << finder_name(f);
    for (const char* name : {"WinPotsNumber", "WinPotsNumber_Inmediate", "WinRowPots", "WinRowPotPosition", "FilesOwner"})
      EXPECT_TRUE(out[name].is_number_integer()) << name;
    for (const char* name : {"WinPlace", "SurePlace", "KeepPlace"}) EXPECT_EQ(out[name].size(), 7u) << name;
  }
  EXPECT_EQ(four["CheckWin"], json::parse("[1,[0,1,2,3],[0,0,0,0]]"));
  EXPECT_EQ(four["piece"], 2);
  EXPECT_EQ(four["PutWin"], 0);  // a four already on the board: the first column with room
  EXPECT_EQ(threat["CheckWin"], json::parse("[0]"));
  EXPECT_EQ(threat["Do2_Inmediate"], 1);  // .111.2. leaves two winning columns
  EXPECT_EQ(threat["PutWin"], -1);
  EXPECT_EQ(threat["WinPotsNumber"], 0);
  EXPECT_EQ(threat["board"][3], "120000");
}

TEST(DroplaneCpuTool, ReportsBadLinesAndGoesOn) {
  // The faults are too few fields, a piece above an empty cell, and piece 3. The good fourth line
  // is still answered, but the exit status stays 1.
  const ToolRun run = run_tool(
      "000000 000000 000000\n"
      "000000 000000 000000 000000 000000 000000 010000 1\n"
      "000000 000000 000000 000000 000000 000000 000000 3\n"
      "000000 000000 000000 000000 000000 000000 000000 1\n");
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.lines.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    const json out = json::parse(run.lines[i]);
    ASSERT_TRUE(out.contains("error")) << run.lines[i];
    EXPECT_EQ(out["error"].get<std::string>().rfind("line " + std::to_string(i + 1) + ":", 0), 0u) << run.lines[i];
  }
  EXPECT_EQ(json::parse(run.lines[3])["LogicPlace"], 3);
}

TEST(DroplaneCpuTool, SeedFixesTheRandomColumn) {
  std::string input;
  for (int i = 0; i < 20; ++i) input += "000000 000000 000000 000000 000000 000000 000000 1\n";
  // All twenty positions go to one process, so the draws advance from line to line while the seed
  // makes the two runs match.
  const ToolRun a = run_tool(input, "--seed 9"), b = run_tool(input, "--seed 9");
  ASSERT_EQ(a.lines.size(), 20u);
  EXPECT_EQ(a.lines, b.lines);
  std::vector<int> columns;
  for (const auto& line : a.lines) columns.push_back(json::parse(line)["PutRandom"]);
  EXPECT_NE(std::count(columns.begin(), columns.end(), columns[0]), 20) << "twenty draws gave one column";
  EXPECT_EQ(run_tool("", "--seed x").status, 2);
}

}  // namespace
}  // namespace dd
