// droplane-bench-solve: the exact solver on one core, on positions of every stage: the
// empty board, every position up to 4 stones, and seeded random positions of 8-13, 14-27
// and 28-38 stones. Each position gets the whole answer (its score and every column's)
// from a cleared table; the time of each is kept, and the stage's median, p99 and max are
// printed against the targets (p99 <= 100 ms, max <= 1 s). Then the same search without
// table and book (a plain alpha-beta) on the late positions, for nodes per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/solver/solver.h"

namespace {

using dd::solver::Position;
using dd::solver::Solver;

constexpr const char* kUsage =
    "usage: droplane-bench-solve [--random N] [--seed S] [--every K] [--no-book] [--table LOG2]\n"
    "  --random N  random positions per random stage (default 200)\n"
    "  --seed S    seed of the random positions (default 1)\n"
    "  --every K   only every K-th position of the stage up to 4 stones (default 1: all 1415)\n"
    "  --no-book   search without the opening book, to see what it saves\n"
    "  --table L   2^L table entries (default 23)\n";

struct Stage {
  std::string name;
  std::vector<std::string> positions;
};

void all_up_to(const Position& p, const std::string& moves, int stones, std::vector<std::string>& out) {
  out.push_back(moves);
  if (static_cast<int>(moves.size()) == stones) return;
  for (int c = 0; c < dd::kColumns; ++c) {
    if (!p.can_play(c) || p.is_winning_move(c)) continue;
    Position child = p;
    child.play(c);
    all_up_to(child, moves + static_cast<char>('1' + c), stones, out);
  }
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  int random_count = 200, every = 1, table_log2 = 23;
  std::uint64_t seed = 1;
  bool use_book = true;
  for (int i = 1; i < argc; ++i) {
    const bool v = i + 1 < argc;
    if (!std::strcmp(argv[i], "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--random") && v) {
      random_count = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--seed") && v) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--every") && v) {
      every = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--table") && v) {
      table_log2 = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--no-book")) {
      use_book = false;
    } else {
      std::fprintf(stderr, "droplane-bench-solve: bad argument %s\n%s", argv[i], kUsage);
      return 2;
    }
  }

  std::vector<Stage> stages;
  stages.push_back({"empty board", {""}});
  std::vector<std::string> early, sampled;
  all_up_to(Position{}, "", 4, early);
  for (std::size_t i = 0; i < early.size(); i += every) sampled.push_back(early[i]);
  stages.push_back({"0-4 stones", sampled});
  dd::SeededRandom random(seed);
  for (auto [low, high] : {std::pair{8, 13}, std::pair{14, 27}, std::pair{28, 38}}) {
    Stage s{std::to_string(low) + "-" + std::to_string(high) + " stones", {}};
    for (int i = 0; i < random_count; ++i)
      s.positions.push_back(dd::solver::random_moves(low + static_cast<int>(random(high - low + 1)), random));
    stages.push_back(s);
  }

  const dd::solver::OpeningBook* book = use_book ? &dd::solver::shipped_book() : nullptr;
  std::printf("book: depth %d, %zu positions%s\n", dd::solver::shipped_book().depth(), dd::solver::shipped_book().size(),
              use_book ? "" : " (not used)");
  Solver solver({.use_table = true, .table_log2 = table_log2, .book = book});
  std::vector<double> all;
  bool met = true;
  std::printf("%-12s %6s %10s %10s %10s %12s %8s\n", "stage", "count", "median ms", "p99 ms", "max ms", "nodes", "Mn/s");
  for (const Stage& stage : stages) {
    std::vector<double> ms;
    std::uint64_t nodes = 0;
    double seconds = 0;
    for (const std::string& moves : stage.positions) {
      const Position p = *Position::from_moves(moves);
      solver.clear();
      solver.reset_nodes();
      const auto t0 = std::chrono::steady_clock::now();
      const dd::solver::Analysis a = solver.analyze(p);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (a.score < dd::solver::kMinScore || a.score > dd::solver::kMaxScore) std::abort();
      ms.push_back(s * 1000);
      nodes += solver.nodes();
      seconds += s;
    }
    all.insert(all.end(), ms.begin(), ms.end());
    const double p99 = percentile(ms, 0.99), max = *std::max_element(ms.begin(), ms.end());
    std::printf("%-12s %6zu %10.2f %10.2f %10.2f %12llu %8.2f\n", stage.name.c_str(), ms.size(), percentile(ms, 0.5),
                p99, max, static_cast<unsigned long long>(nodes), seconds > 0 ? nodes / seconds / 1e6 : 0.0);
    std::fflush(stdout);
    met = met && p99 <= 100 && max <= 1000;
  }
  std::printf("all stages: p99 %.2f ms, max %.2f ms; target p99 <= 100 ms and max <= 1000 ms per stage: %s\n",
              percentile(all, 0.99), *std::max_element(all.begin(), all.end()), met ? "met" : "NOT met");

  // nodes per second: the same search without table and book, against the full one, on the
  // late positions where the plain search ends in reasonable time
  Solver plain({.use_table = false, .book = nullptr});
  for (Solver* s : {&solver, &plain}) {
    s->clear();
    s->reset_nodes();
    const auto t0 = std::chrono::steady_clock::now();
    long long check = 0;
    for (const std::string& moves : stages.back().positions) check += s->analyze(*Position::from_moves(moves)).score;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-34s %12llu nodes %8.3f s %8.2f Mn/s (score sum %lld)\n",
                s == &plain ? "plain alpha-beta, 28-38 stones:" : "table and book, 28-38 stones:",
                static_cast<unsigned long long>(s->nodes()), secs, s->nodes() / secs / 1e6, check);
  }
  return 0;
}
