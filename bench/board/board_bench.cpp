// Win check and drop on a corpus of positions: time per call and heap allocations per
// call. Baselines measured in the same run: a plain cell-by-cell scan of an array board
// (the four passes with a run counter), and the bare "is there any four" bit test.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/cpu/alloc_counter.h"
#include "cpu/core/positions.h"
#include "tests/match/core/literal_rules.h"

namespace dd {
namespace {

using literal::Cells;
using literal::cells_of;

// Self-play positions (mostly without a four) and the final boards of won games (the
// exact scan-order path).
struct Corpus {
  std::vector<Board> positions;
  std::vector<Board> won;
  std::vector<Cells> positions_cells, won_cells;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    bench::require_counting();
    Corpus out;
    SeededRandom random(4242);
    while (out.positions.size() < 10000) {
      for (int a = 0; a <= 4; ++a)
        for (int b = 0; b <= 4; ++b) {
          const auto game = positions::play_game(a, b, random);
          for (const auto& p : game.before_each_move) out.positions.push_back(p.board);
          if (game.winner) {
            // the final board: the last position plus the winning drop
            Board last = game.before_each_move.back().board;
            for (int col = 0; col < kColumns; ++col) {
              auto t = Script_Droplane_AddPiece(last, col, game.before_each_move.back().v);
              if (t && board_has_four(*t)) {
                out.won.push_back(*t);
                break;
              }
            }
          }
        }
    }
    for (const Board& b : out.positions) out.positions_cells.push_back(cells_of(b));
    for (const Board& b : out.won) out.won_cells.push_back(cells_of(b));
    return out;
  }();
  return c;
}

template <typename Fn>
void over(benchmark::State& state, std::size_t n, Fn&& fn) {
  const std::size_t before = bench::allocations();
  std::size_t calls = 0, i = 0;
  for (auto _ : state) {
    fn(i);
    if (++i == n) i = 0;
    ++calls;
  }
  state.counters["allocs_per_call"] = double(bench::allocations() - before) / double(calls);
  state.SetItemsProcessed(state.iterations());
}

void BM_CheckWin(benchmark::State& state) {
  const auto& boards = state.range(0) ? corpus().won : corpus().positions;
  over(state, boards.size(), [&](std::size_t i) { benchmark::DoNotOptimize(Script_Droplane_CheckWin(boards[i])); });
}
BENCHMARK(BM_CheckWin)->Arg(0)->Arg(1)->ArgName("won");

void BM_CheckWin_ArrayScanBaseline(benchmark::State& state) {
  const auto& boards = state.range(0) ? corpus().won_cells : corpus().positions_cells;
  over(state, boards.size(), [&](std::size_t i) { benchmark::DoNotOptimize(literal::check_win(boards[i])); });
}
BENCHMARK(BM_CheckWin_ArrayScanBaseline)->Arg(0)->Arg(1)->ArgName("won");

void BM_AnyFourBitTestBaseline(benchmark::State& state) {
  const auto& boards = corpus().positions;
  over(state, boards.size(), [&](std::size_t i) { benchmark::DoNotOptimize(board_has_four(boards[i])); });
}
BENCHMARK(BM_AnyFourBitTestBaseline);

void BM_AddPiece(benchmark::State& state) {
  const auto& boards = corpus().positions;
  over(state, boards.size(), [&](std::size_t i) {
    benchmark::DoNotOptimize(Script_Droplane_AddPiece(boards[i], static_cast<int>(i % kColumns), 1 + int(i & 1)));
  });
}
BENCHMARK(BM_AddPiece);

// What the finders do most: drop into a column, then check the whole board.
void BM_AddPieceThenCheckWin(benchmark::State& state) {
  const auto& boards = corpus().positions;
  over(state, boards.size(), [&](std::size_t i) {
    if (auto t = Script_Droplane_AddPiece(boards[i], static_cast<int>(i % kColumns), 1 + int(i & 1)))
      benchmark::DoNotOptimize(Script_Droplane_CheckWin(*t));
  });
}
BENCHMARK(BM_AddPieceThenCheckWin);

}  // namespace
}  // namespace dd

BENCHMARK_MAIN();
