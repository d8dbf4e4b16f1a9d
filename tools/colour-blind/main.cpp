// dd-colour-blind IN.png OUT_PREFIX: writes OUT_PREFIX_deuteranopia.png and
// OUT_PREFIX_protanopia.png, the picture as a player without green or without red cones sees
// it. The simulation is the usual full-severity matrix of Machado, Oliveira and Fernandes
// (2009), applied to linear RGB.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/help.h"
#include "runtime/renderer.h"

namespace {

using Matrix = double[3][3];

// Rows give the output red, green and blue, columns weigh the input ones. Each row sums to 1
// within rounding, so greys stay grey.
constexpr Matrix kDeuteranopia = {{0.367322, 0.860646, -0.227968},
                                  {0.280085, 0.672501, 0.047413},
                                  {-0.011820, 0.042940, 0.968881}};
constexpr Matrix kProtanopia = {{0.152286, 1.052583, -0.204868},
                                {0.114503, 0.786281, 0.099216},
                                {-0.003882, -0.048116, 1.051998}};

// Takes a byte and returns 0 to 1; 128 gives about 0.216. Values up to 10 fall on the straight
// part of the curve.
double to_linear(unsigned v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The clamp is needed because the matrices can leave 0 to 1: pure green under kProtanopia gives
// red 1.052583, which would round to 261 and no longer fit its byte.
unsigned to_srgb(double c) {
  c = std::clamp(c, 0.0, 1.0);
  const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return static_cast<unsigned>(std::lround(s * 255));
}

dd::PixelFrame simulate(const dd::PixelFrame& in, const Matrix& m) {
  dd::PixelFrame out = in;
  for (std::uint32_t& px : out.rgba) {
    const double rgb[3] = {to_linear(px >> 24), to_linear((px >> 16) & 0xFF), to_linear((px >> 8) & 0xFF)};
    std::uint32_t result = px & 0xFF;  // alpha kept
    // All three inputs were read beforehand, since each output mixes them. Rows 0, 1 and 2 shift
    // by 24, 16 and 8, above the alpha byte.
    for (int row = 0; row < 3; ++row)
      result |= to_srgb(m[row][0] * rgb[0] + m[row][1] * rgb[1] + m[row][2] * rgb[2]) << (24 - 8 * row);
    px = result;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the count check, which would reject a lone --help as a usage error.
  if (dd::answer_help(argc, argv,
                      "usage: dd-colour-blind IN.png OUT_PREFIX: writes OUT_PREFIX_deuteranopia.png and "
                      "OUT_PREFIX_protanopia.png, the picture as red-green colour-blind players see it"))
    return 0;
  if (argc != 3) {
    std::cerr << "usage: dd-colour-blind IN.png OUT_PREFIX\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  // A file that cannot be opened yields no bytes here rather than an error.
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
  const dd::PixelFrame picture = dd::detail::decode_image(bytes.data(), bytes.size());
  if (picture.width <= 0 || picture.rgba.empty()) {
    std::cerr << "cannot read " << argv[1] << " as a picture\n";
    return 1;
  }
  const std::string prefix = argv[2];
  bool ok = dd::detail::write_png(prefix + "_deuteranopia.png", simulate(picture, kDeuteranopia));
  // The call stands left of && so that the second picture is still attempted when the first one
  // failed.
  ok = dd::detail::write_png(prefix + "_protanopia.png", simulate(picture, kProtanopia)) && ok;
  if (!ok) std::cerr << "cannot write " << prefix << "_*.png\n";
  return ok ? 0 : 1;
}
