// droplane-bench-solve: the exact solver on one core, on positions of every stage: the
// empty board, every position up to 4 stones, and seeded random positions of 8-13, 14-27
// and 28-38 stones. Each position gets the whole answer (its score and every column's)
// from a cleared table; the time of each is kept, and the stage's median, p99 and max are
// printed against the targets (p99 <= 100 ms, max <= 1 s); with --node-limit a position may
// be given up, and counts as slower than any answered. Then the same search without table
// and book (a plain alpha-beta) against the full one on the 14-27 stage, for nodes per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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
    "  --table L   2^L table entries of 8 bytes (default 21, as in the game)\n"
    "  --node-limit N  give a position up after N searched positions (default 0: never);\n"
    "              a position given up counts as slower than every answered one\n"
    "  --each      print every position's moves, nodes and time too\n";

struct Stage {
  std::string name;
  std::vector<std::string> positions;
};

// Every distinct position up to `stones` stones (a position reached in two orders once).
void all_up_to(const Position& p, const std::string& moves, int stones, std::vector<std::string>& out,
               std::set<std::uint64_t>& seen) {
  if (!seen.insert(p.key()).second) return;
  out.push_back(moves);
  if (static_cast<int>(moves.size()) == stones) return;
  for (int c = 0; c < dd::kColumns; ++c) {
    if (!p.can_play(c) || p.is_winning_move(c)) continue;
    Position child = p;
    child.play(c);
    all_up_to(child, moves + static_cast<char>('1' + c), stones, out, seen);
  }
}

constexpr double kGivenUp = 1e12;  // the time recorded for a position given up

std::string ms_text(double ms) {
  if (ms >= kGivenUp) return "over";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", ms);
  return buf;
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  int random_count = 200, every = 1, table_log2 = 21;
  std::uint64_t node_limit = 0;
  std::uint64_t seed = 1;
  bool use_book = true, each = false;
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
    } else if (!std::strcmp(argv[i], "--node-limit") && v) {
      node_limit = std::strtoull(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--each")) {
      each = true;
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
  std::set<std::uint64_t> seen;
  all_up_to(Position{}, "", 4, early, seen);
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
  Solver solver({.use_table = true, .table_log2 = table_log2, .book = book, .node_limit = node_limit});
  std::vector<double> all;
  bool met = true;
  std::printf("%-12s %6s %10s %10s %10s %12s %8s %9s\n", "stage", "count", "median ms", "p99 ms", "max ms", "nodes", "Mn/s",
              "given up");
  for (const Stage& stage : stages) {
    std::vector<double> ms;
    std::uint64_t nodes = 0;
    double seconds = 0;
    int given_up = 0;
    for (const std::string& moves : stage.positions) {
      const Position p = *Position::from_moves(moves);
      solver.clear();
      solver.reset_nodes();
      const auto t0 = std::chrono::steady_clock::now();
      const std::optional<dd::solver::Analysis> a = solver.try_analyze(p);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (a && (a->score < dd::solver::kMinScore || a->score > dd::solver::kMaxScore)) std::abort();
      if (!a) ++given_up;
      ms.push_back(a ? s * 1000 : kGivenUp);
      if (each)
        std::printf("  %s %llu nodes %s ms\n", moves.c_str(), static_cast<unsigned long long>(solver.nodes()),
                    ms_text(ms.back()).c_str());
      nodes += solver.nodes();
      seconds += s;
    }
    all.insert(all.end(), ms.begin(), ms.end());
    const double p99 = percentile(ms, 0.99), max = *std::max_element(ms.begin(), ms.end());
    std::printf("%-12s %6zu %10s %10s %10s %12llu %8.2f %9d\n", stage.name.c_str(), ms.size(),
                ms_text(percentile(ms, 0.5)).c_str(), ms_text(p99).c_str(), ms_text(max).c_str(),
                static_cast<unsigned long long>(nodes), seconds > 0 ? nodes / seconds / 1e6 : 0.0, given_up);
    std::fflush(stdout);
    met = met && p99 <= 100 && max <= 1000;
  }
  std::printf("all stages: p99 %s ms, max %s ms; target p99 <= 100 ms and max <= 1000 ms per stage: %s\n",
              ms_text(percentile(all, 0.99)).c_str(), ms_text(*std::max_element(all.begin(), all.end())).c_str(),
              met ? "met" : "NOT met");

  // nodes per second: the same search without table and book against the full one, on the
  // positions of 14-27 stones, each given up after 2 million positions searched (the plain
  // search would otherwise take minutes on some); a given-up search's nodes still count
  Solver plain({.use_table = false, .book = nullptr, .node_limit = 2'000'000});
  Solver full({.use_table = true, .table_log2 = table_log2, .book = book, .node_limit = 2'000'000});
  for (Solver* s : {&full, &plain}) {
    s->reset_nodes();
    int answered = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& moves : stages[3].positions) {
      s->clear();
      answered += s->try_analyze(*Position::from_moves(moves)).has_value();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-36s %12llu nodes %8.3f s %8.2f Mn/s, %d of %zu answered\n",
                s == &plain ? "plain alpha-beta, 14-27 stones:" : "table and book, 14-27 stones:",
                static_cast<unsigned long long>(s->nodes()), secs, s->nodes() / secs / 1e6, answered,
                stages[3].positions.size());
  }
  return 0;
}
