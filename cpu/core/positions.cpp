/*
 * Supplies boards in two ways: a fixed table of drawings, parsed on request, and positions
 * gathered from whole games. self_play_corpus runs play_game over pairings of levels and appends
 * what each game recorded. One generator is shared by all those games, so a game's draws depend on
 * the games before it.
 */
#include "cpu/core/positions.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace dd::positions {
namespace {

// The closing number is the piece value to move: middle_game holds seven 1s and six 2s, so 2 plays
// next.
constexpr Drawn kDrawn[] = {
    {"empty",
     ".......\n"
     ".......\n"
     ".......\n"
     ".......\n"
     ".......\n"
     ".......", 1},
    {"opening",
     ".......\n"
     ".......\n"
     ".......\n"
     ".......\n"
     "...2...\n"
     "..11.2.", 1},
    {"middle_game",
     ".......\n"
     ".......\n"
     "...1...\n"
     "..221..\n"
     "..1122.\n"
     ".21211.", 2},
    {"double_threat_ahead",
     ".......\n"
     ".......\n"
     ".......\n"
     ".......\n"
     ".......\n"
     ".11.2.2", 1},
    {"stacked_threats",
     ".......\n"
     ".......\n"
     "2.1....\n"
     "1.12...\n"
     "2.21...\n"
     "1121.22", 1},
    {"crowded",
     "..2.1..\n"
     ".2112..\n"
     ".1221.2\n"
     "22112.1\n"
     "11221.2\n"
     "2121121", 1},
    {"nearly_full",
     "1212.21\n"
     "2121212\n"
     "1212121\n"
     "1212121\n"
     "2121212\n"
     "1212121", 2},
};

}  // namespace

std::span<const Drawn> drawn() { return kDrawn; }

Board board(std::string_view drawing) {
  if (auto b = board_from_drawing(drawing)) return *b;
  std::fprintf(stderr, "not a board drawing: %.*s\n", static_cast<int>(drawing.size()), drawing.data());
  std::abort();
}

Game play_game(int first, int second, SeededRandom& random) {
  // std::ref makes the draws advance the caller's generator; with a copy, the next game would
  // start from the same state again.
  const RandomReal draw = std::ref(random);
  Game game;
  Board board;
  int v = 1;
  while (!Script_Droplane_FullGame(board)) {
    game.before_each_move.push_back({board, v});
    const int level = v == 1 ? first : second;
    const int column = level == kRandomPlayer ? Script_Droplane_PutRandom(board, v, draw)
                                              : cpu_choose(level, board, v, draw).column;
    board = *Script_Droplane_AddPiece(board, column, v);
    // Tested before the loop looks for a full board again, so a last piece that completes a four
    // wins instead of drawing.
    if (Script_Droplane_CheckWin(board).found) {
      game.winner = v;
      break;
    }
    v = Script_Droplane_NextPlayerTurn(v);
  }
  return game;
}

std::vector<Position> self_play_corpus(std::size_t count, std::uint64_t seed) {
  SeededRandom random(seed);
  std::vector<Position> corpus;
  // The last game is appended whole, so the result can exceed count by up to 41: a game adds at
  // most 42 positions, and 64 spare places avoid regrowth.
  corpus.reserve(count + 64);
  while (corpus.size() < count) {
    for (int a = 0; a <= 4 && corpus.size() < count; ++a) {
      for (int b = 0; b <= 4 && corpus.size() < count; ++b) {
        const Game game = play_game(a, b, random);
        corpus.insert(corpus.end(), game.before_each_move.begin(), game.before_each_move.end());
      }
    }
  }
  return corpus;
}

}  // namespace dd::positions
