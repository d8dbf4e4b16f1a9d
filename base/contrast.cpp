/*
 * Computes relative luminance by linearising the three sRGB channels and weighting them, then
 * compares two colours by it.
 */
#include "base/contrast.h"

#include <algorithm>
#include <cmath>

namespace dd {
namespace {

double linear(std::uint32_t channel) {
  const double c = channel / 255.0;
  // Channels 0 to 10 take the straight part (10 / 255 = 0.0392), 11 and up the power curve.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(std::uint32_t rgb) {
  return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

double contrast_ratio(std::uint32_t a, std::uint32_t b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace dd
