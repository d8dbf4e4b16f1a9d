#pragma once
// The menu's pictures, drawn by code at start-up: mode buttons, stage buttons (one look per
// level), the star of a won stage, the CPU level avatars, the section items, the lettering,
// the night-sky pieces (shooting star, big meteor) and the how-to-play pages.

#include <string>
#include <vector>

#include "runtime/color.h"
#include "runtime/sprite.h"

namespace dd {

/// The colour of a CPU level 1..4 (Easy, Normal, Hard, Extreme); clamped.
Color level_color(int level);
/// The display name of a CPU level 1..4 ("Easy" ... "Extreme"); clamped.
std::string level_name(int level);
/// The sprite name of a CPU level's avatar picture ("Sprite_cpu_level_1" ...); clamped.
std::string level_avatar_sprite(int level);

/// Colours of the mode buttons and of the vs-CPU section panel, which sets none of its own.
inline constexpr Color kVsFriendsColor = Color::hex(0x1366A9);
inline constexpr Color kOnlinePlayersColor = Color::hex(0xB81F61);
inline constexpr Color kVsCpuColor = Color::hex(0xE48A1B);
inline constexpr Color kLocalFriendsColor = Color::hex(0x2A9D5C);
inline constexpr Color kVsCpuPanelColor = Color::hex(0x2B2F6B);

/// One picture: its name, frames and origin (pixels).
struct MenuPicture {
  std::string name;
  std::vector<PixelFrame> frames;
  double xorigin = 0, yorigin = 0;
};

/// Draws every menu picture (takes a few hundred milliseconds; pure, no game needed).
std::vector<MenuPicture> draw_menu_art();
/// The menu pictures in kMenuArtParts parts (0 first), each a share of that time.
std::vector<MenuPicture> draw_menu_art_part(int part);
inline constexpr int kMenuArtParts = 4;
/// Registers the menu pictures as built-in sprites; drawn once per process and reused.
void register_menu_art(Sprites& sprites);
/// Registers one part of them, for a host that spreads start-up over several tasks.
void register_menu_art_part(Sprites& sprites, int part);

}  // namespace dd
