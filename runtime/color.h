#pragma once
// Colours: 8-bit RGB without alpha. Opacity is a separate number from 0 to 1 everywhere, as the
// drawing state keeps a colour and an alpha apart.

#include <cstdint>

namespace dd {

/// An opaque RGB colour.
struct Color {
  std::uint8_t r = 255, g = 255, b = 255;

  /// From components 0..255.
  static constexpr Color rgb(int r, int g, int b) {
    return Color{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
  }
  /// From 0xRRGGBB (the way "#B81F61" is written).
  static constexpr Color hex(std::uint32_t rrggbb) {
    return rgb((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
  }
  /// 0xRRGGBB.
  constexpr std::uint32_t to_hex() const { return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b; }
  constexpr bool operator==(const Color&) const = default;
};

/// Linear mix: t = 0 gives a, t = 1 gives b.
Color merge_color(Color a, Color b, double t);

inline constexpr Color kWhite = Color::rgb(255, 255, 255);
inline constexpr Color kBlack = Color::rgb(0, 0, 0);
inline constexpr Color kRed = Color::rgb(255, 0, 0);
inline constexpr Color kGreen = Color::rgb(0, 128, 0);
inline constexpr Color kLime = Color::rgb(0, 255, 0);
inline constexpr Color kBlue = Color::rgb(0, 0, 255);
inline constexpr Color kYellow = Color::rgb(255, 255, 0);
inline constexpr Color kAqua = Color::rgb(0, 255, 255);
inline constexpr Color kFuchsia = Color::rgb(255, 0, 255);
inline constexpr Color kGray = Color::rgb(128, 128, 128);
inline constexpr Color kDarkGray = Color::rgb(64, 64, 64);
inline constexpr Color kLightGray = Color::rgb(192, 192, 192);
inline constexpr Color kOrange = Color::rgb(255, 160, 64);

}  // namespace dd
