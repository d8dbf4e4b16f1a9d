#pragma once
// Comparing rendered frames: how far apart two frames of the same size are.
//
//   EXPECT_LE(dd::test::largest_channel_difference(a, b, /*with_alpha=*/false), 2);

#include <algorithm>
#include <cstdlib>

#include "runtime/sprite.h"

namespace dd::test {

/// Largest difference of one channel (words 0xRRGGBBAA) between two frames of the same size;
/// the alpha channel counts only `with_alpha`.
inline int largest_channel_difference(const PixelFrame& a, const PixelFrame& b, bool with_alpha) {
  int most = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i)
    for (int shift = with_alpha ? 0 : 8; shift < 32; shift += 8)
      most = std::max(most, std::abs(int((a.rgba[i] >> shift) & 0xFF) - int((b.rgba[i] >> shift) & 0xFF)));
  return most;
}

}  // namespace dd::test
