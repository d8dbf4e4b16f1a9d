#pragma once
// The pictures, fonts and sounds of the game screen and its popups, made by code at start-up:
// antialiased shapes from distance functions, in one palette.

#include <string>

#include "runtime/game.h"
#include "runtime/sprite.h"

namespace dd {

/// The palette every picture of the game screen is drawn from (0xRRGGBB).
namespace palette {
inline constexpr std::uint32_t kNight = 0x1B1F3B;      ///< room background, seen through the holes
inline constexpr std::uint32_t kBoard = 0x3A5BE0;      ///< board face
inline constexpr std::uint32_t kBoardLight = 0x5C7CF5;
inline constexpr std::uint32_t kBoardDark = 0x243C9E;
inline constexpr std::uint32_t kCoral = 0xF2545B;      ///< first player's piece
inline constexpr std::uint32_t kGold = 0xFFC145;       ///< second player's piece
inline constexpr std::uint32_t kPanel = 0x2B3163;      ///< popup panel
inline constexpr std::uint32_t kPanelEdge = 0x7D8BFF;
inline constexpr std::uint32_t kMint = 0x34C77B;       ///< OK button
inline constexpr std::uint32_t kRose = 0xE8505B;       ///< No button
inline constexpr std::uint32_t kCloud = 0xF4F6FF;      ///< near-white
}  // namespace palette

/// The high-contrast colours of the game screen: every piece, the board and the text stand at
/// least 4.5:1 against what lies behind them (the room, the board face, a piece's outline).
namespace contrast {
inline constexpr std::uint32_t kBack = 0x000000;   ///< room background, seen through the holes
inline constexpr std::uint32_t kBoard = 0x3D7BFF;  ///< board face
inline constexpr std::uint32_t kInk = 0x000000;    ///< piece outlines, marks and the winning mark
inline constexpr std::uint32_t kP1 = 0xFFA8AD;     ///< first player's piece
inline constexpr std::uint32_t kP2 = 0xFFD23F;     ///< second player's piece
inline constexpr std::uint32_t kText = 0xFFFFFF;   ///< texts over the room
}  // namespace contrast

/// The shape a player's pieces carry when piece marks are on.
enum class PieceMark { none, ring, cross };

/// The board picture (kBoardImageWidth x kBoardImageHeight) with see-through holes where
/// the board geometry places the pieces.
PixelFrame make_board_picture();
/// The board picture in the high-contrast colours: a flat face with the same holes.
PixelFrame make_contrast_board_picture();
/// A piece picture (kPieceImageSize square) in a base colour, with a mark (ring or cross).
PixelFrame make_piece_picture(std::uint32_t base, PieceMark mark = PieceMark::none);
/// A high-contrast piece: a flat fill inside a thick dark outline, with a dark mark.
PixelFrame make_contrast_piece_picture(std::uint32_t fill, PieceMark mark = PieceMark::none);

/// The picture name of a player's (1 or 2) piece with or without its mark, in the normal or
/// the high-contrast colours ("Sprite_Droplane_piece_P1", "..._P2_contrast_marked").
std::string piece_sprite_name(int player, bool marked, bool high_contrast);
/// The board picture's name in the normal or high-contrast colours.
std::string board_sprite_name(bool high_contrast);
/// The winning mark's picture name in the normal or high-contrast colours.
std::string win_sprite_name(bool high_contrast);


/// Registers every picture, font and sound of the game screen and the popups.
void register_match_art(Game& game);
/// The same in kMatchArtParts parts, 0 first, for a host that spreads start-up over several tasks.
void register_match_art_part(Game& game, int part);
inline constexpr int kMatchArtParts = 8;

}  // namespace dd
