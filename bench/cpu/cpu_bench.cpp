// Every finder on at least 10,000 positions reached by self-play of all levels: median,
// 99th percentile and maximum time per call, heap allocations per call. The CPU asks one
// finder per frame (33 ms); the slowest call of any finder should stay under 2 ms.
// Baselines in the same run: the primitives a finder is built from, and SurePlace written
// over arrays with a board copy per trial.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/cpu/alloc_counter.h"
#include "cpu/core/positions.h"
#include "tests/cpu/core/literal_evaluation.h"

namespace dd {
namespace {

const std::vector<positions::Position>& corpus() {
  static const auto c = [] {
    bench::require_counting();
    return positions::self_play_corpus(10000, 20261224);
  }();
  return c;
}

struct Slowest {
  double ns = 0;
  positions::Position at;
};

void BM_Finder(benchmark::State& state, Finder finder) {
  const auto& positions = corpus();
  SeededRandom generator(1);
  const RandomReal random = std::ref(generator);
  std::vector<double> times;
  times.reserve(positions.size() * 4);
  Slowest slowest;
  std::size_t calls = 0;
  const std::size_t allocs_before = bench::allocations();
  std::size_t allocs_in_calls = 0;
  for (auto _ : state) {
    for (const auto& p : positions) {
      const std::size_t a0 = bench::allocations();
      const auto t0 = std::chrono::steady_clock::now();
      const int column = run_finder(finder, p.board, p.v, random);
      const auto t1 = std::chrono::steady_clock::now();
      allocs_in_calls += bench::allocations() - a0;
      benchmark::DoNotOptimize(column);
      const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
      state.PauseTiming();
      times.push_back(ns);
      if (ns > slowest.ns) slowest = {ns, p};
      ++calls;
      state.ResumeTiming();
    }
  }
  (void)allocs_before;
  std::sort(times.begin(), times.end());
  auto pct = [&](double q) { return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))]; };
  state.counters["median_us"] = pct(0.5) / 1000;
  state.counters["p99_us"] = pct(0.99) / 1000;
  state.counters["max_us"] = times.back() / 1000;
  state.counters["allocs_per_call"] = double(allocs_in_calls) / double(calls);
  state.counters["positions"] = double(positions.size());
  if (slowest.ns > 2e6) {
    std::fprintf(stderr, "%s took %.0f us on (v=%d)\n%s", std::string(finder_name(finder)).c_str(), slowest.ns / 1000,
                 slowest.at.v, board_to_drawing(slowest.at.board).c_str());
  }
}

// Beyond self-play: random stacked boards (mostly without a four), every finder on each.
// A call that looks slow is timed again 20 times and its fastest run kept, so that a
// thread switched out in mid-call does not pass for work. Reports the slowest such call.
void BM_AllFinders_RandomStackedBoards(benchmark::State& state) {
  SeededRandom generator(77);
  const RandomReal random = std::ref(generator);
  auto time_once = [&](Finder f, const Board& b, int v) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run_finder(f, b, v, random));
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  };
  Slowest slowest;
  Finder slowest_finder{};
  const int boards = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int n = 0; n < boards; ++n) {
      Board b;
      const int pieces = 8 + static_cast<int>(generator(30.0));
      for (int k = 0; k < pieces; ++k)
        if (auto t = Script_Droplane_AddPiece(b, static_cast<int>(generator(7.0)), 1 + (k & 1))) b = *t;
      const int v = 1 + (n & 1);
      for (Finder f : kAllFinders) {
        double ns = time_once(f, b, v);
        if (ns < 5000) continue;
        for (int i = 0; i < 20; ++i) ns = std::min(ns, time_once(f, b, v));
        if (ns > slowest.ns) {
          slowest = {ns, {b, v}};
          slowest_finder = f;
        }
      }
    }
  }
  state.counters["slowest_us"] = slowest.ns / 1000;
  state.counters["boards"] = boards;
  std::fprintf(stderr, "slowest call on random boards: %s, %.1f us, v=%d\n%s", std::string(finder_name(slowest_finder)).c_str(),
               slowest.ns / 1000, slowest.at.v, board_to_drawing(slowest.at.board).c_str());
}
BENCHMARK(BM_AllFinders_RandomStackedBoards)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Baselines: the counting functions and move tests the finders call.
void BM_Primitive(benchmark::State& state, int which) {
  const auto& positions = corpus();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = positions[i];
    switch (which) {
      case 0: benchmark::DoNotOptimize(Script_Droplane_WinPotsNumber(p.board, p.v)); break;
      case 1: benchmark::DoNotOptimize(Script_Droplane_WinRowPots(p.board, p.v)); break;
      case 2: benchmark::DoNotOptimize(Script_Droplane_FilesOwner(p.board, p.v)); break;
      case 3: benchmark::DoNotOptimize(Script_Droplane_SurePlace(p.board, static_cast<int>(i % kColumns), p.v)); break;
      default:
        benchmark::DoNotOptimize(literal::sure_place(literal::cells_of(p.board), static_cast<int>(i % kColumns), p.v));
        break;
    }
    if (++i == positions.size()) i = 0;
  }
}
BENCHMARK_CAPTURE(BM_Primitive, WinPotsNumber, 0);
BENCHMARK_CAPTURE(BM_Primitive, WinRowPots, 1);
BENCHMARK_CAPTURE(BM_Primitive, FilesOwner, 2);
BENCHMARK_CAPTURE(BM_Primitive, SurePlace, 3);
BENCHMARK_CAPTURE(BM_Primitive, SurePlaceOnArrayCopiesBaseline, 4);

const bool registered = [] {
  for (Finder f : kAllFinders) {
    benchmark::RegisterBenchmark(("BM_Finder/" + std::string(finder_name(f))).c_str(),
                                 [f](benchmark::State& s) { BM_Finder(s, f); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace dd

BENCHMARK_MAIN();
