// droplane-solve: the exact score of positions and of each column.
//
// Reads one position per line, the columns played from the empty board (digits 1-7, first
// player first; an empty line is the empty board), and prints as soon as it is known
//   POSITION SCORE S1 S2 S3 S4 S5 S6 S7
// with x for a full column, or `POSITION invalid` for a line that is not a reachable
// position without a four.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cpu/solver/solver.h"

namespace {

constexpr const char* kUsage =
    "usage: droplane-solve [--no-book]\n"
    "  reads positions on standard input, one per line as the columns played from the\n"
    "  empty board (digits 1-7, first player first, e.g. 4453; an empty line is the empty\n"
    "  board) and prints one line each as soon as it is known:\n"
    "    POSITION SCORE S1 S2 S3 S4 S5 S6 S7\n"
    "  SCORE is the exact score for the side to move: a win scores 22 - s, where s is the\n"
    "  winner's own stones once its four is made; a loss is negative; a draw 0. Si is the\n"
    "  score for the side to move of playing column i, x for a full column. A line that is\n"
    "  not a reachable position without a four prints `POSITION invalid`.\n"
    "  --no-book  search without the opening book\n";

}  // namespace

int main(int argc, char** argv) {
  bool use_book = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--no-book") == 0) {
      use_book = false;
      continue;
    }
    std::fprintf(stderr, "droplane-solve: unknown argument %s\n%s", argv[i], kUsage);
    return 2;
  }
  dd::solver::SolverOptions options;
  if (use_book) options.book = &dd::solver::shipped_book();
  dd::solver::Solver solver(options);
  for (std::string line; std::getline(std::cin, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const auto position = dd::solver::Position::from_moves(line);
    std::string out = line;
    if (!position) {
      out += " invalid";
    } else {
      const dd::solver::Analysis a = solver.analyze(*position);
      out += ' ' + std::to_string(a.score);
      for (const auto& c : a.columns) out += c ? ' ' + std::to_string(*c) : std::string(" x");
    }
    out += '\n';
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
