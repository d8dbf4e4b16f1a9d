// droplane-solve run as a process: positions on standard input, one answer line each.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/solver/solver.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace dd::solver {
namespace {

std::vector<std::string> run_solve(const std::string& input, const std::string& args, int* status) {
  const test::TempDir dir("droplane-solve-test");
  const auto in = dir.path() / "input.txt";
  std::ofstream(in) << input;
  const std::string command = "'" + test::program_path("droplane-solve").string() + "' " + args + " < '" + in.string() + "'";
  std::vector<std::string> lines;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int s = ::pclose(pipe);
  *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  return lines;
}

std::string expected_line(const std::string& moves) {
  static Solver solver({.book = &shipped_book()});
  const Analysis a = solver.analyze(*Position::from_moves(moves));
  std::string line = moves + ' ' + std::to_string(a.score);
  for (const auto& c : a.columns) line += c ? ' ' + std::to_string(*c) : std::string(" x");
  return line;
}

TEST(DroplaneSolveTool, AnswersEachLineInOrderAndNamesTheInvalidOnes) {
  SeededRandom random(7);
  const std::string late = random_moves(36, random);
  // a late position of random moves with a full column (the seed is fixed: it has one)
  std::string full_column;
  while (full_column.empty()) {
    const std::string moves = random_moves(34, random);
    const Position p = *Position::from_moves(moves);
    for (int c = 0; c < kColumns; ++c)
      if (!p.can_play(c)) full_column = moves;
  }
  int status = -1;
  // a full board without a four: a draw with nowhere to play
  const std::string full = "315225716313311567361453455746224462767247";
  const auto lines = run_solve(late + "\n1212121\n" + full_column + "\r\n8\n1111111\n" + full + "\n", "", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5], full + " 0 x x x x x x x");
  EXPECT_EQ(lines[0], expected_line(late));
  EXPECT_EQ(lines[1], "1212121 invalid");  // the fourth stone in column 1 makes a four
  EXPECT_EQ(lines[2], expected_line(full_column));
  EXPECT_NE((lines[2] + ' ').find(" x "), std::string::npos);
  EXPECT_EQ(lines[3], "8 invalid");
  EXPECT_EQ(lines[4], "1111111 invalid");
}

TEST(DroplaneSolveTool, RefusesAnUnknownArgument) {
  int status = -1;
  run_solve("", "--bogus 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace dd::solver
