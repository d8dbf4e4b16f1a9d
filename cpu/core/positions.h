// Board positions shared by the tests, the benchmarks and the tools: a few drawn by hand
// and a corpus reached by self-play of the CPU levels.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cpu/core/cpu_core.h"

namespace dd::positions {

/// A position and the piece value of the player to move.
struct Position {
  Board board;
  int v = 1;
};

/// A hand-drawn position (rows top to bottom).
struct Drawn {
  std::string_view name;
  std::string_view drawing;
  int v;
};
/// The hand-drawn positions: openings, middle games, threats, nearly full boards.
std::span<const Drawn> drawn();
/// A board drawn as text (see board_from_drawing); aborts on a malformed drawing (a typo in a test).
Board board(std::string_view drawing);

/// Level 0 stands for a random player (PutRandom only), 1..4 for the CPU levels.
inline constexpr int kRandomPlayer = 0;

/// One game of `first` (value 1, moves first) against `second` (value 2).
struct Game {
  std::vector<Position> before_each_move;  ///< every position met, with the player to move
  int winner = 0;                          ///< 1, 2, or 0 for a draw
};
/// Plays a whole game, each side walking its tactic list with `random`.
Game play_game(int first, int second, SeededRandom& random);

/// At least `count` positions (with the player to move) from seeded self-play of every
/// pairing of the levels 0..4, in a fixed order for a given seed.
std::vector<Position> self_play_corpus(std::size_t count, std::uint64_t seed);

}  // namespace dd::positions
