#pragma once
// The pictures, fonts and sounds of the game screen and its popups, made by code at start-up:
// antialiased shapes from distance functions, in one palette.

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

/// The board picture (kBoardImageWidth x kBoardImageHeight) with see-through holes where
/// the board geometry places the pieces.
PixelFrame make_board_picture();
/// A piece picture (kPieceImageSize square) in a base colour.
PixelFrame make_piece_picture(std::uint32_t base);

/// Registers every picture, font and sound of the game screen and the popups.
void register_match_art(Game& game);
/// The same in kMatchArtParts parts, 0 first, for a host that spreads start-up over several tasks.
void register_match_art_part(Game& game, int part);
inline constexpr int kMatchArtParts = 5;

}  // namespace dd
