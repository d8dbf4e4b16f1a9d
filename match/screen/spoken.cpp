// What a screen reader hears of the match: the colours are the ones the review and the daily
// puzzle name ("red" for the first player's pieces, "yellow" for the second's).
#include "match/screen/match_screen.h"

namespace dd {

std::string piece_colour_name(int piece) { return piece == 1 ? "Red" : "Yellow"; }

std::string spoken_move(int piece, int column, int row) {
  return piece_colour_name(piece) + ", column " + std::to_string(column + 1) + ", row " + std::to_string(row + 1);
}

std::string spoken_sides(const std::string& first_name, const std::string& second_name) {
  std::string out;
  const std::string* names[2] = {&first_name, &second_name};
  for (int piece = 1; piece <= 2; ++piece) {
    if (names[piece - 1]->empty()) continue;
    if (!out.empty()) out += ", ";
    out += *names[piece - 1] + " plays " + piece_colour_name(piece);
  }
  return out;
}

std::string spoken_turn(int piece) { return piece_colour_name(piece) + "'s turn"; }

std::string spoken_result(const WinResult& win, int winner_piece) {
  return win.found ? piece_colour_name(winner_piece) + " wins" : std::string("Draw");
}

}  // namespace dd
