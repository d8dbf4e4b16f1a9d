// Round-robin of the four CPU levels and a random player: 200 seeded games per pairing,
// each side starting half of them. Prints the win, loss and draw rates of every pairing
// and each level's overall score.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/core/positions.h"

namespace {

// Indexed by the level number handed to play_game, so the order here must follow that numbering,
// with 0 for the random player.
const char* const kNames[] = {"Random", "Easy", "Normal", "Hard", "Extreme"};

}  // namespace

constexpr const char* kUsage =
    "usage: droplane-bench-cpu-roundrobin [--games N] [--seed N]\n"
    "Plays every pairing of the four CPU levels and a random player (N games each, default 200)\n"
    "and prints the win, loss and draw rates.\n";

int main(int argc, char** argv) {
  int games = 200;
  std::uint64_t seed = 20261224;
  // This pass only checks: each option must be known and followed by a value, which the extra
  // increment skips. The next loop can therefore step through the arguments in pairs.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const bool known = !std::strcmp(argv[i], "--games") || !std::strcmp(argv[i], "--seed");
    if (!known || i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    ++i;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--games")) games = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  // With one game, games / 2 would be 0 and the rate for B starting would divide by zero. Text
  // that atoi reads as 0 also ends up as 2.
  if (games < 2) games = 2;
  std::printf("%d games per pairing, seed %llu, each side starts half\n\n", games, static_cast<unsigned long long>(seed));
  std::printf("%-8s vs %-8s   %6s %6s %6s   %-17s %-17s %s\n", "A", "B", "A wins", "B wins", "draws", "A wins: A starts",
              "A wins: B starts", "moves/game");
  double points[5] = {}, played[5] = {};
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t total_moves = 0;
  for (int a = 0; a <= 4; ++a) {
    for (int b = a + 1; b <= 4; ++b) {
      // Each pairing has its own generator, seeded apart from the others (levels 1 and 3 get seed
      // + 1003), so its games do not depend on how many numbers earlier pairings drew.
      dd::SeededRandom random(seed + 1000 * a + b);
      int wins_a = 0, wins_b = 0, draws = 0, wins_a_first = 0, wins_a_second = 0;
      std::size_t moves = 0;
      for (int g = 0; g < games; ++g) {
        const bool a_first = g % 2 == 0;
        // The starting side goes first, and winner 1 means that side. In game 1, B starts, so a
        // winner of 2 makes both sides of the comparison below false, which counts as a win for A.
        const auto game = dd::positions::play_game(a_first ? a : b, a_first ? b : a, random);
        moves += game.before_each_move.size();
        if (game.winner == 0) ++draws;
        else if ((game.winner == 1) == a_first) {
          ++wins_a;
          ++(a_first ? wins_a_first : wins_a_second);
        }
        else ++wins_b;
      }
      total_moves += moves;
      // A starts the even-numbered games, counted from 0, so an odd total gives A one start more:
      // 5 games split into 3 and 2.
      const int half_first = (games + 1) / 2, half_second = games / 2;
      std::printf("%-8s vs %-8s   %5.1f%% %5.1f%% %5.1f%%   %5.1f%%            %5.1f%%            %.1f\n", kNames[a], kNames[b],
                  100.0 * wins_a / games, 100.0 * wins_b / games, 100.0 * draws / games, 100.0 * wins_a_first / half_first,
                  100.0 * wins_a_second / half_second, double(moves) / games);
      // A draw gives half a point to both, so each pairing hands out exactly as many points as it
      // has games.
      points[a] += wins_a + 0.5 * draws;
      points[b] += wins_b + 0.5 * draws;
      played[a] += games;
      played[b] += games;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("\nscore (win 1, draw 1/2) over all games:\n");
  // Each level meets the four others, so played is four times games, 800 by default.
  for (int k = 0; k <= 4; ++k) std::printf("  %-8s %5.1f%%\n", kNames[k], 100.0 * points[k] / played[k]);
  std::printf("\n%zu moves in %.2f s (%.1f us per move, whole tactic walk)\n", total_moves, seconds, 1e6 * seconds / total_moves);
  return 0;
}
