// droplane-solver-book: solves every position with DEPTH stones (mirror images once) and
// writes the opening book blob. Each thread has its own solver and takes positions in
// blocks of neighbours, whose searches share much of the table.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cpu/solver/solver.h"

namespace {

constexpr const char* kUsage =
    "usage: droplane-solver-book --depth N --threads T --out FILE\n"
    "  solves every position with N stones (N from 0 to 12) on T threads and writes the\n"
    "  opening book to FILE; prints the count, the time and the size.\n";

}  // namespace

int main(int argc, char** argv) {
  int depth = -1, threads = 1;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--depth") == 0 && has_value) {
      depth = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--threads") == 0 && has_value) {
      threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--out") == 0 && has_value) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "droplane-solver-book: bad argument %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (depth < 0 || depth > 12 || threads < 1 || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<dd::solver::Position> positions = dd::solver::positions_with(depth);
  std::vector<int> scores(positions.size());
  std::atomic<std::size_t> next_block{0}, done{0};
  // blocks small enough that every thread gets work, at most 64 positions
  const std::size_t kBlock = std::clamp<std::size_t>(positions.size() / (4 * threads), 1, 64);
  auto work = [&] {
    dd::solver::Solver solver({.use_table = true, .table_log2 = 24, .book = nullptr});
    for (;;) {
      const std::size_t begin = next_block.fetch_add(kBlock);
      if (begin >= positions.size()) return;
      const std::size_t end = std::min(positions.size(), begin + kBlock);
      for (std::size_t i = begin; i < end; ++i) scores[i] = solver.solve(positions[i]);
      const std::size_t d = done.fetch_add(end - begin) + (end - begin);
      if (d / 2000 != (d - (end - begin)) / 2000) std::fprintf(stderr, "  %zu / %zu\n", d, positions.size());
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  const std::vector<std::uint8_t> blob = dd::solver::OpeningBook::encode(depth, scores);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "droplane-solver-book: cannot write %s\n", out.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("depth %d: %zu positions, %.1f s on %d threads, %zu bytes\n", depth, positions.size(), seconds, threads,
              blob.size());
  return 0;
}
