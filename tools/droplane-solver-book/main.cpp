// droplane-solver-book: solves every position with DEPTH stones (mirror images once) and
// writes the opening book blob. Each thread has its own solver and takes positions in
// blocks of neighbours, whose searches share much of the table. With --scores, every score
// is also written to a log as soon as it is known, and a run started again on the same log
// solves only what is missing, so a long run can be stopped and picked up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cpu/solver/solver.h"

namespace {

constexpr const char* kUsage =
    "usage: droplane-solver-book --depth N --threads T --out FILE [--scores LOG]\n"
    "  solves every position with N stones (N from 0 to 12) on T threads and writes the\n"
    "  opening book to FILE; prints the count, the time and the size.\n"
    "  --scores LOG  appends \"index score\" for each position solved, and skips those\n"
    "                already in LOG (from an earlier run of the same depth)\n";

}  // namespace

int main(int argc, char** argv) {
  int depth = -1, threads = 1;
  std::string out, log_path;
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
    } else if (std::strcmp(argv[i], "--scores") == 0 && has_value) {
      log_path = argv[++i];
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
  // a score outside the range marks a position not solved yet
  constexpr int kUnknown = dd::solver::kMaxScore + 1;
  std::vector<int> scores(positions.size(), kUnknown);
  std::size_t known = 0;
  if (!log_path.empty()) {
    std::ifstream earlier(log_path);
    long long index = 0;
    int score = 0;
    while (earlier >> index >> score) {
      if (index < 0 || static_cast<std::size_t>(index) >= positions.size() || score < dd::solver::kMinScore ||
          score > dd::solver::kMaxScore) {
        std::fprintf(stderr, "droplane-solver-book: %s is not a score log of depth %d\n", log_path.c_str(), depth);
        return 1;
      }
      if (scores[index] == kUnknown) ++known;
      scores[index] = score;
    }
    std::fprintf(stderr, "  %zu / %zu already in %s\n", known, positions.size(), log_path.c_str());
  }
  std::ofstream log;
  if (!log_path.empty()) log.open(log_path, std::ios::app);
  std::mutex log_mutex;
  std::atomic<std::size_t> done{known};
  // the positions still to solve, handed out in blocks of neighbours that shrink as the work
  // runs out, so that no thread is left with a long block while the others have finished
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (scores[i] == kUnknown) todo.push_back(i);
  std::size_t next = 0;
  std::mutex todo_mutex;
  auto take_block = [&](std::size_t& begin, std::size_t& end) {
    std::lock_guard<std::mutex> lock(todo_mutex);
    const std::size_t size = std::clamp<std::size_t>((todo.size() - next) / (4 * threads), 1, 64);
    begin = next;
    end = next = std::min(todo.size(), next + size);
    return begin < end;
  };
  auto work = [&] {
    dd::solver::Solver solver({.use_table = true, .table_log2 = 24, .book = nullptr});
    for (std::size_t begin = 0, end = 0; take_block(begin, end);) {
      for (std::size_t k = begin; k < end; ++k) {
        const std::size_t i = todo[k];
        scores[i] = solver.solve(positions[i]);
        const std::size_t d = done.fetch_add(1) + 1;
        std::lock_guard<std::mutex> lock(log_mutex);
        if (log.is_open()) log << i << ' ' << scores[i] << std::endl;
        if (d % 100 == 0) std::fprintf(stderr, "  %zu / %zu\n", d, positions.size());
      }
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
