/*
 * Mixes two colours per channel, rounding to nearest: 0 and 255 halfway give 128.
 */
#include "runtime/color.h"

namespace dd {

Color merge_color(Color a, Color b, double t) {
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  auto mix = [t](int x, int y) { return static_cast<int>(x + (y - x) * t + 0.5); };
  return Color::rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

}  // namespace dd
