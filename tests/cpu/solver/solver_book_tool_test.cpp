// droplane-solver-book run as a process on a score log from an earlier run: what the log
// holds is not solved again, and a log that is not one of this depth is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/solver/book.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace dd::solver {
namespace {

// Runs the tool; its exit status (124 when it runs past 60 seconds: it was solving).
int run_book(const std::string& args) {
  const std::string command =
      "timeout 60 '" + test::program_path("droplane-solver-book").string() + "' " + args + " > /dev/null 2>&1";
  const int s = std::system(command.c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SolverBookTool, TakesTheScoresOfAnEarlierRunFromItsLogWithoutSolvingThemAgain) {
  // every two-stone position takes minutes to solve: a run that finishes at once solved none
  const test::TempDir dir("solver-book-test");
  const auto log = dir.path() / "scores.log", out = dir.path() / "book.bin";
  const std::size_t count = positions_with(2).size();
  std::vector<int> scores;
  {
    std::ofstream l(log);
    for (std::size_t i = 0; i < count; ++i) scores.push_back(static_cast<int>(i % 9) - 4);
    for (std::size_t i = count; i-- > 0;) l << i << ' ' << scores[i] << '\n';  // any order
  }
  ASSERT_EQ(run_book("--depth 2 --threads 2 --scores '" + log.string() + "' --out '" + out.string() + "'"), 0);
  const OpeningBook book = OpeningBook::decode(read_bytes(out));
  ASSERT_EQ(book.depth(), 2);
  const std::vector<Position> leaves = positions_with(2);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(book.score(leaves[i]), scores[i]) << i;
}

TEST(SolverBookTool, RefusesALogThatIsNotOneOfItsDepth) {
  const test::TempDir dir("solver-book-test");
  const auto log = dir.path() / "scores.log", out = dir.path() / "book.bin";
  for (const char* bad : {"25 1\n", "-1 0\n", "3 19\n", "3 -19\n"}) {
    std::ofstream(log) << "0 1\n" << bad;
    EXPECT_EQ(run_book("--depth 2 --threads 1 --scores '" + log.string() + "' --out '" + out.string() + "'"), 1) << bad;
    EXPECT_FALSE(std::filesystem::exists(out)) << bad;
  }
}

}  // namespace
}  // namespace dd::solver
