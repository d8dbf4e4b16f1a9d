// The country flags, simplified to shapes that read at badge size (64 x 44).
#include <cstdint>

#include "art/paint/canvas.h"
#include "art/profile/profile_art.h"

namespace dd {

using namespace paint;

namespace {

constexpr float kW = 64, kH = 44, kR = 6;

Rgba hex(std::uint32_t c) { return rgba(Color::hex(c)); }

// A flag of plain stripes. All bands get the same size, so a wider stripe is made by repeating its
// colour: ES lists its yellow twice and gets proportions of 1:2:1.
struct Bands {
  const char* code;
  bool vertical;
  std::vector<std::uint32_t> colours;  // equal bands, in order (top to bottom / left to right)
};

const std::vector<Bands>& band_flags() {
  static const std::vector<Bands> flags = {
      {"DE", false, {0x000000, 0xDD0000, 0xFFCE00}}, {"NL", false, {0xAE1C28, 0xFFFFFF, 0x21468B}},
      {"RU", false, {0xFFFFFF, 0x0039A6, 0xD52B1E}}, {"AT", false, {0xED2939, 0xFFFFFF, 0xED2939}},
      {"HU", false, {0xCD2A3E, 0xFFFFFF, 0x436F4D}}, {"AR", false, {0x74ACDF, 0xFFFFFF, 0x74ACDF}},
      {"ES", false, {0xAA151B, 0xF1BF00, 0xF1BF00, 0xAA151B}}, {"PL", false, {0xFFFFFF, 0xDC143C}},
      {"UA", false, {0x0057B7, 0xFFD700}}, {"ID", false, {0xCE1126, 0xFFFFFF}},
      {"CO", false, {0xFCD116, 0xFCD116, 0x003893, 0xCE1126}}, {"BG", false, {0xFFFFFF, 0x00966E, 0xD62612}},
      {"FR", true, {0x0055A4, 0xFFFFFF, 0xEF4135}}, {"IT", true, {0x009246, 0xFFFFFF, 0xCE2B37}},
      {"IE", true, {0x169B62, 0xFFFFFF, 0xFF883E}}, {"BE", true, {0x000000, 0xFDDA24, 0xEF3340}},
      {"MX", true, {0x006847, 0xFFFFFF, 0xCE1126}}, {"NG", true, {0x008751, 0xFFFFFF, 0x008751}},
      {"PE", true, {0xD91023, 0xFFFFFF, 0xD91023}}, {"RO", true, {0x002B7F, 0xFCD116, 0xCE1126}},
  };
  return flags;
}

// A flag with an off-centre cross. A differing inner colour adds a narrower cross on top.
struct Cross {
  const char* code;
  std::uint32_t field, cross, inner;  // inner == cross: a single cross
};

const std::vector<Cross>& cross_flags() {
  static const std::vector<Cross> flags = {
      {"SE", 0x006AA7, 0xFECC00, 0xFECC00}, {"NO", 0xBA0C2F, 0xFFFFFF, 0x00205B},
      {"DK", 0xC8102E, 0xFFFFFF, 0xFFFFFF}, {"FI", 0xFFFFFF, 0x002F6C, 0x002F6C},
  };
  return flags;
}

// The flag's visible area, one pixel in from the canvas edge with rounded corners.
Sdf field() { return rounded_box(1, 1, kW - 1, kH - 1, kR); }

// Cuts each shape to the visible area. This is why the flags below can use edges such as -2 or kW
// + 2: overrunning keeps a stripe's own soft edge away from the flag's border.
void clip_fill(Canvas& c, const Sdf& shape, Rgba colour) { c.fill(intersect(shape, field()), solid(colour)); }

// Has to run last, since later fills would cover it. The ring is 2 pixels thick and at 35 percent
// opacity darkens the border, so white flags still stand out on a light background.
void finish(Canvas& c) { c.fill(ring(rounded_box(1.5f, 1.5f, kW - 1.5f, kH - 1.5f, kR), 1), solid({0, 0, 0, 1}), 0.35f); }

Canvas band_flag(const Bands& b) {
  Canvas c(kW, kH);
  // Kept as a float so that i / n below is not an integer division.
  const float n = static_cast<float>(b.colours.size());
  for (std::size_t i = 0; i < b.colours.size(); ++i) {
    const float a = i / n, z = (i + 1) / n;
    // Neighbouring bands overlap by one pixel, because two soft edges meeting on the same line
    // would let the background through. With three upright bands the first ends at 21.83 and the
    // second starts at 20.83.
    const Sdf band = b.vertical ? rounded_box(kW * a - 0.5f, -2, kW * z + 0.5f, kH + 2, 0)
                                : rounded_box(-2, kH * a - 0.5f, kW + 2, kH * z + 0.5f, 0);
    clip_fill(c, band, hex(b.colours[i]));
  }
  // The code is a C string, so it is wrapped to compare the characters and not the pointers.
  if (std::string(b.code) == "AR") clip_fill(c, circle(kW / 2, kH / 2, 4.5f), hex(0xF6B40E));
  if (std::string(b.code) == "MX") clip_fill(c, circle(kW / 2, kH / 2, 4.5f), hex(0x8C5A2B));
  finish(c);
  return c;
}

Canvas cross_flag(const Cross& x) {
  Canvas c(kW, kH);
  clip_fill(c, field(), hex(x.field));
  // The upright sits at x = 24, left of the middle at 32. The arms are 10 pixels wide and the
  // inner ones 5, which leaves a 2.5 pixel border on each side.
  const float cx = 24;
  clip_fill(c, unite(rounded_box(cx - 5, -2, cx + 5, kH + 2, 0), rounded_box(-2, kH / 2 - 5, kW + 2, kH / 2 + 5, 0)),
            hex(x.cross));
  if (x.inner != x.cross)
    clip_fill(c, unite(rounded_box(cx - 2.5f, -2, cx + 2.5f, kH + 2, 0), rounded_box(-2, kH / 2 - 2.5f, kW + 2, kH / 2 + 2.5f, 0)),
              hex(x.inner));
  finish(c);
  return c;
}

// Draws the flags that need their own shapes. A new one needs both a branch here and an entry in
// special_codes; a code without a branch yields just the border on an empty canvas.
Canvas special(const std::string& code) {
  Canvas c(kW, kH);
  const Rgba white = hex(0xFFFFFF);
  if (code == "US") {
    // Thirteen stripes of kH / 13, about 3.4 pixels each: this loop paints the seven red ones at
    // even positions and the next fills the six white ones between them.
    for (int i = 0; i < 7; ++i) clip_fill(c, rounded_box(-2, i * kH / 6.5f, kW + 2, i * kH / 6.5f + kH / 13, 0), hex(0xB22234));
    for (int i = 0; i < 6; ++i) clip_fill(c, rounded_box(-2, (i + 0.5f) * kH / 6.5f, kW + 2, (i + 1) * kH / 6.5f, 0), white);
    clip_fill(c, rounded_box(-2, -2, 28, 24, 0), hex(0x3C3B6E));
    // Twelve dots in three rows of four replace the stars, which would not be readable at this
    // size.
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 4; ++k) clip_fill(c, circle(5 + k * 6.5f, 5 + r * 6.5f, 1.4f), white);
  } else if (code == "GB" || code == "AU") {
    const bool au = code == "AU";
    clip_fill(c, field(), hex(0x012169));
    // GB spreads the crosses over the whole flag, AU over the upper left quarter of 32 x 22. The
    // stroke widths stay the same for both.
    const float w = au ? 32 : kW, h = au ? 22 : kH;
    const Sdf area = rounded_box(-2, -2, w, h, 0);
    // The order is white diagonals, red diagonals, white cross, red cross, each covering the last.
    // Intersecting with area stops the capsules' round ends from spilling into the rest of the AU
    // field.
    clip_fill(c, intersect(unite(capsule(0, 0, w, h, 4.5f), capsule(0, h, w, 0, 4.5f)), area), white);
    clip_fill(c, intersect(unite(capsule(0, 0, w, h, 1.6f), capsule(0, h, w, 0, 1.6f)), area), hex(0xC8102E));
    clip_fill(c, intersect(unite(rounded_box(w / 2 - 6, -2, w / 2 + 6, h, 0), rounded_box(-2, h / 2 - 6, w, h / 2 + 6, 0)), area), white);
    clip_fill(c, intersect(unite(rounded_box(w / 2 - 3.5f, -2, w / 2 + 3.5f, h, 0), rounded_box(-2, h / 2 - 3.5f, w, h / 2 + 3.5f, 0)), area),
              hex(0xC8102E));
    if (au) {
      clip_fill(c, star(16, 33, 6, 2.6f, 7), white);
      for (auto [sx, sy] : {std::pair{48.f, 10.f}, {42.f, 22.f}, {54.f, 20.f}, {48.f, 36.f}}) clip_fill(c, star(sx, sy, 3.5f, 1.5f, 7), white);
    }
  } else if (code == "JP" || code == "KR") {
    clip_fill(c, field(), white);
    if (code == "JP") {
      clip_fill(c, circle(kW / 2, kH / 2, 12), hex(0xBC002D));
    } else {
      // The disc is split at y = 22, a boundary between pixel rows, so the two halves meet without
      // a blended line.
      clip_fill(c, intersect(circle(kW / 2, kH / 2, 11), rounded_box(0, 0, kW, kH / 2, 0)), hex(0xCD2E3A));
      clip_fill(c, intersect(circle(kW / 2, kH / 2, 11), rounded_box(0, kH / 2, kW, kH, 0)), hex(0x0047A0));
    }
  } else if (code == "CA") {
    clip_fill(c, field(), white);
    clip_fill(c, rounded_box(-2, -2, 16, kH + 2, 0), hex(0xD80621));
    clip_fill(c, rounded_box(48, -2, kW + 2, kH + 2, 0), hex(0xD80621));
    // A star with seven tips takes the place of the leaf.
    clip_fill(c, star(kW / 2, kH / 2 - 1, 11, 5, 7), hex(0xD80621));
  } else if (code == "CH") {
    clip_fill(c, field(), hex(0xDA291C));
    clip_fill(c, unite(rounded_box(kW / 2 - 4, 9, kW / 2 + 4, kH - 9, 0), rounded_box(kW / 2 - 13, kH / 2 - 4, kW / 2 + 13, kH / 2 + 4, 0)), white);
  } else if (code == "BR") {
    clip_fill(c, field(), hex(0x009C3B));
    clip_fill(c, polygon({kW / 2, 5, kW - 6, kH / 2, kW / 2, kH - 5, 6, kH / 2}), hex(0xFFDF00));
    clip_fill(c, circle(kW / 2, kH / 2, 10), hex(0x002776));
  } else if (code == "CN" || code == "TR") {
    clip_fill(c, field(), hex(code == "CN" ? 0xDE2910 : 0xE30A17));
    if (code == "CN") {
      clip_fill(c, star(13, 13, 8, 3.2f), hex(0xFFDE00));
    } else {
      // The removed circle is smaller and 3 pixels to the right. The crescent is 5 pixels thick on
      // the left, from x = 15 to 20, and open on the right, where the cut reaches 38 and the disc
      // only 37.
      clip_fill(c, subtract(circle(26, kH / 2, 11), circle(29, kH / 2, 9)), white);
      clip_fill(c, star(40, kH / 2, 5.5f, 2.3f), white);
    }
  } else if (code == "IN") {
    clip_fill(c, rounded_box(-2, -2, kW + 2, kH / 3, 0), hex(0xFF9933));
    clip_fill(c, rounded_box(-2, kH / 3, kW + 2, 2 * kH / 3, 0), white);
    clip_fill(c, rounded_box(-2, 2 * kH / 3, kW + 2, kH + 2, 0), hex(0x138808));
    clip_fill(c, ring(circle(kW / 2, kH / 2, 5), 1), hex(0x000080));
  } else if (code == "PT") {
    clip_fill(c, rounded_box(-2, -2, 26, kH + 2, 0), hex(0x006600));
    clip_fill(c, rounded_box(26, -2, kW + 2, kH + 2, 0), hex(0xFF0000));
    // Drawn after both fields because it is centred on their boundary at x = 26.
    clip_fill(c, circle(26, kH / 2, 8), hex(0xFFCC00));
  } else if (code == "CL") {
    clip_fill(c, rounded_box(-2, -2, kW + 2, kH / 2, 0), white);
    clip_fill(c, rounded_box(-2, kH / 2, kW + 2, kH + 2, 0), hex(0xD52B1E));
    // The blue square covers the left end of the white band, so it has to follow it; the star sits
    // at its centre.
    clip_fill(c, rounded_box(-2, -2, 22, kH / 2, 0), hex(0x0039A6));
    clip_fill(c, star(11, 11, 6, 2.5f), white);
  }
  finish(c);
  return c;
}

// Every entry must match a branch in special, spelled the same way.
const std::vector<std::string>& special_codes() {
  static const std::vector<std::string> codes = {"US", "GB", "AU", "JP", "KR", "CA", "CH", "BR", "CN", "TR", "IN", "PT", "CL"};
  return codes;
}

// Names the sprite by prefix and code, with the origin at the flag's centre (32, 22).
ProfilePicture picture(const std::string& code, const Canvas& c) {
  return {kFlagPrefix + code, {c.frame()}, kW / 2, kH / 2};
}

}  // namespace

// Lists the codes in the same order in which draw_flags returns its pictures, so both must walk
// the three tables alike.
std::vector<std::string> flag_codes() {
  std::vector<std::string> codes;
  for (const Bands& b : band_flags()) codes.push_back(b.code);
  for (const Cross& x : cross_flags()) codes.push_back(x.code);
  for (const std::string& s : special_codes()) codes.push_back(s);
  return codes;
}

// Paints every flag anew on each call and keeps nothing, so a caller that needs them repeatedly
// should hold on to the result.
std::vector<ProfilePicture> draw_flags() {
  std::vector<ProfilePicture> out;
  for (const Bands& b : band_flags()) out.push_back(picture(b.code, band_flag(b)));
  for (const Cross& x : cross_flags()) out.push_back(picture(x.code, cross_flag(x)));
  for (const std::string& s : special_codes()) out.push_back(picture(s, special(s)));
  return out;
}

}  // namespace dd
