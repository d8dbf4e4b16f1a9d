#pragma once
// Contrast between two colours as the web's accessibility guidelines measure it: the relative
// luminance of each sRGB colour, and the ratio (L1 + 0.05) / (L2 + 0.05), lighter over darker,
// from 1 (the same) to 21 (black on white). Text needs at least 4.5.

#include <cstdint>

namespace dd {

/// Relative luminance 0..1 of a colour given as 0xRRGGBB.
double relative_luminance(std::uint32_t rgb);
/// Contrast ratio 1..21 between two colours given as 0xRRGGBB (order does not matter).
double contrast_ratio(std::uint32_t a, std::uint32_t b);

}  // namespace dd
