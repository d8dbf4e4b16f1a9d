// The game screen's art, drawn by code with the shared painter.
//
// Index
//   board, pieces, winning mark, hint
//   avatars and photos
//   popups, buttons, waiting indicator, card pictures
//   registration (sprites, fonts, sounds)
#include "art/match/match_art.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "art/paint/canvas.h"
#include "match/core/board_geometry.h"
#include "runtime/sound/sound.h"

namespace dd {
namespace {

using namespace paint;

// The constants in art/match/match_art.h are plain 0xRRGGBB numbers. This gives the Color that the
// text call needs, while the painter below works with the Rgba that rgb() returns.
Color rgb_color(std::uint32_t hex) { return Color::hex(hex); }
Rgba lighten(Rgba c, float t) { return shade(c, t); }
Rgba darken(Rgba c, float t) { return shade(c, -t); }

// ---- board, pieces, mark, hint ----

constexpr float kHoleRadius = 41;

// Calls fn with the centre of every hole in picture units, column by column. It asks the board
// geometry for the positions instead of keeping its own numbers, so the sockets and rims follow
// any change to the grid.
template <class Fn>
void for_each_hole(Fn fn) {
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r)
      fn(float(Script_Droplane_getRowX(c, kBoardImageWidth / 2.0, kBoardImageWidth)),
         float(Script_Droplane_getArrowY(r, kBoardImageHeight / 2.0, kBoardImageHeight)));
}

// Must use the same geometry calls as for_each_hole: the holes are cut from these values and the
// sockets painted from those, and they have to coincide.
float hole_x(int c) { return float(Script_Droplane_getRowX(c, kBoardImageWidth / 2.0, kBoardImageWidth)); }
float hole_y(int r) { return float(Script_Droplane_getArrowY(r, kBoardImageHeight / 2.0, kBoardImageHeight)); }

// The holes lie on a grid, so the nearest one is the nearest column's and row's.
float nearest_hole(float x, float y) {
  // Spacing is measured between neighbours 0 and 1, so it holds only while the grid is evenly
  // spaced. Row 0 is the lowest row and y grows downwards, hence the swapped order that keeps dy
  // positive.
  const float dx = hole_x(1) - hole_x(0), dy = hole_y(0) - hole_y(1);
  // Rounds to the nearest column: a point 2.4 spacings right of column 0 gives column 2. The clamp
  // gives points on the frame, outside the grid, the outermost hole instead of a column that does
  // not exist.
  const int c = std::clamp(int(std::lround((x - hole_x(0)) / dx)), 0, kColumns - 1);
  const int r = std::clamp(int(std::lround((hole_y(0) - y) / dy)), 0, kRows - 1);
  // Signed distance to the hole's edge, negative inside: 30 units from the centre gives 30 - 41 =
  // -11, and 50 units gives 9. The cut relies on this sign.
  return std::hypot(x - hole_x(c), y - hole_y(r)) - kHoleRadius;
}

}  // namespace

PixelFrame make_board_picture() {
  // The layers go from back to front: body, bevel, foot, sockets, then the cut, then the rims. W
  // and H are floats so that y / H below is a fraction.
  const float W = kBoardImageWidth, H = kBoardImageHeight;
  Canvas c(kBoardImageWidth, kBoardImageHeight);
  const Rgba light = rgb(palette::kBoardLight), face = rgb(palette::kBoard), dark = rgb(palette::kBoardDark);
  const Sdf body = rounded_box(2, 2, W - 2, H - 2, 34);
  // Two blends that meet at the plain face colour halfway down, so there is no visible seam. At a
  // quarter of the height t is 0.25, which gives an even mix of light and face.
  c.fill(body, [=](float, float y) {
    const float t = y / H;
    return t < 0.5f ? mix(light, face, t * 2) : mix(face, darken(face, 0.18f), (t - 0.5f) * 2);
  });
  // A lighter bevel along the top and a darker one along the bottom of the frame.
  c.fill(subtract(body, grow(body, -5)),
         [=](float, float y) { return mix(lighten(light, 0.35f), dark, std::clamp((y / H - 0.3f) * 2.5f, 0.f, 1.f)); }, 0.8f);
  // The foot of the board below the last row.
  const float foot = float(Script_Droplane_getArrowY(0, H / 2, H)) + kHoleRadius + 14;
  // foot - y is negative below the foot line, so it acts as a half-plane, and the intersection
  // with the shrunken body keeps the dark foot off the bevel.
  c.fill(intersect(grow(body, -5), [=](float, float y) { return foot - y; }), dark, 0.55f);
  // Each hole sits in a shaded socket: darker lower-right, lighter upper-left.
  for_each_hole([&](float hx, float hy) {
    c.fill(circle(hx, hy, kHoleRadius + 5), [=](float x, float y) {
      // Shades along the diagonal. On the rim at the lower right both offsets are about 32.5, so t
      // = 65 / 92 * 0.5 + 0.5 = 0.85, and at the upper left it is 0.15. Inside the disc t
      // therefore stays within 0 to 1 without a clamp.
      const float t = ((x - hx) + (y - hy)) / (2 * (kHoleRadius + 5)) * 0.5f + 0.5f;
      return mix(lighten(face, 0.25f), darken(face, 0.35f), t);
    });
  });
  // Has to follow the sockets: their discs have a radius of 46 and would cover the 41-unit
  // openings if painted afterwards.
  c.cut(nearest_hole);
  // A faint inner shadow inside each hole, on the board's own edge.
  for_each_hole([&](float hx, float hy) {
    // A band from 39.5 to 41 units, just within the opening. It is painted after the cut, which
    // would otherwise remove it.
    c.fill(subtract(circle(hx, hy, kHoleRadius), circle(hx, hy, kHoleRadius - 1.5f)), darken(dark, 0.4f), 0.9f);
  });
  return c.frame();
}

PixelFrame make_contrast_board_picture() {
  const float W = kBoardImageWidth, H = kBoardImageHeight;
  Canvas c(kBoardImageWidth, kBoardImageHeight);
  // Flat colours only: a gradient or bevel would bring parts of the face closer to the room.
  c.fill(rounded_box(2, 2, W - 2, H - 2, 34), rgb(contrast::kBoard));
  // Cuts with the same distance function as the normal board, so pieces line up with the holes
  // whichever board is shown.
  c.cut(nearest_hole);
  return c.frame();
}

namespace {

// The mark in the middle of a piece: a bold ring for the first player, a cross for the second,
// large enough to read at the 40-unit turn indicator.
void paint_mark(Canvas& c, PieceMark mark, Rgba ink, Rgba edge) {
  // Both marks are built around the middle of the picture. PieceMark::none returns before either
  // fill, so the shape left unset is not painted.
  const float m = kPieceImageSize / 2.f, arm = 13;
  Sdf shape;
  if (mark == PieceMark::ring) shape = ring(circle(m, m, 12), 4.5f);
  else if (mark == PieceMark::cross)
    shape = unite(capsule(m - arm, m - arm, m + arm, m + arm, 4.5f), capsule(m - arm, m + arm, m + arm, m - arm, 4.5f));
  else return;
  // The edge colour goes down first on a shape 2 units larger. The ink then covers the middle and
  // leaves a thin border that separates the mark from the piece.
  c.fill(grow(shape, 2), edge);
  c.fill(shape, ink);
}

}  // namespace

PixelFrame make_contrast_piece_picture(std::uint32_t fill, PieceMark mark) {
  // The radius stops 2 units short of the picture's border, the same as in make_piece_picture, so
  // both kinds of piece have the same size.
  const float S = kPieceImageSize, m = S / 2, r = S / 2 - 2;
  Canvas c(kPieceImageSize, kPieceImageSize);
  c.fill(circle(m, m, r), rgb(contrast::kInk));
  // Six units smaller than the ink disc beneath it, which leaves a 6-unit outline.
  c.fill(circle(m, m, r - 6), rgb(fill));
  paint_mark(c, mark, rgb(contrast::kInk), rgb(fill));
  // The negated distance is positive inside the disc and negative outside it, so the cut removes
  // what lies around the piece and keeps the piece itself.
  const Sdf outside = [disc = circle(m, m, r)](float x, float y) { return -disc(x, y); };
  c.cut(outside);
  return c.frame();
}

PixelFrame make_piece_picture(std::uint32_t base_hex, PieceMark mark) {
  const float S = kPieceImageSize, m = S / 2, r = S / 2 - 2;
  Canvas c(kPieceImageSize, kPieceImageSize);
  const Rgba base = rgb(base_hex);
  c.fill(circle(m, m, r), darken(base, 0.35f));
  c.fill(circle(m, m, r - 3), [=](float x, float y) {
    // On the diagonal the two offsets add up to about 1.41 r near the rim, so the unclamped value
    // reaches about 1.41 / 2 + 0.5 = 1.2 there, and about -0.2 on the opposite side. Without the
    // clamp the blend would run past its end colours.
    const float t = std::clamp(((x - m) + (y - m)) / (2 * r) + 0.5f, 0.f, 1.f);
    return mix(lighten(base, 0.25f), darken(base, 0.15f), t);
  });
  // The groove of a real counter, and its raised middle.
  c.fill(ring(circle(m, m, r * 0.68f), 2.2f), darken(base, 0.28f));
  // The light ring is shifted one unit right and down from the dark groove, so the groove looks
  // pressed in under light from the upper left.
  c.fill(ring(circle(m + 1, m + 1, r * 0.68f + 2), 1.2f), lighten(base, 0.35f), 0.7f);
  // A soft highlight up and to the left.
  c.glow([=](float x, float y) { return std::hypot(x - m * 0.72f, (y - m * 0.58f) * 1.6f) - 6; },
         Rgba{1, 1, 1, 0.45f}, 16);
  // Painted after the highlight so that the glow does not wash out the mark.
  paint_mark(c, mark, darken(base, 0.7f), lighten(base, 0.55f));
  const Sdf outside = [disc = circle(m, m, r)](float x, float y) { return -disc(x, y); };
  // Comes last so that neither the highlight nor the mark can leave colour outside the round
  // piece.
  c.cut(outside);
  return c.frame();
}

namespace {

// The capsule's ends have their centres 26 units from the picture's sides and a radius of 20. That
// leaves 6 units around the outline for a glow of 5. The literal 52 given to the canvas has to
// match H.
PixelFrame make_win_mark() {
  const float W = kWinImageWidth, H = 52, m = H / 2;
  Canvas c(kWinImageWidth, 52);
  const Sdf outline = capsule(m, m, W - m, m, m - 6);
  c.glow(ring(outline, 1.5f), rgb(palette::kCloud, 0.6f), 5);
  c.fill(ring(outline, 2.2f), rgb(palette::kCloud));
  return c.frame();
}

// The high-contrast winning mark: a thick dark line, which stands out on the board face and on
// the light pieces alike.
PixelFrame make_contrast_win_mark() {
  // Same picture size and capsule as make_win_mark, so one can replace the other without moving.
  // The line is thicker and has no glow.
  const float W = kWinImageWidth, H = 52, m = H / 2;
  Canvas c(kWinImageWidth, 52);
  c.fill(ring(capsule(m, m, W - m, m, m - 6), 3.5f), rgb(contrast::kInk));
  return c.frame();
}

// The shaft runs down from y = 10, and the two barbs start at y = 28 and meet at (28, 44), so the
// arrow points downwards.
PixelFrame make_hint() {
  Canvas c(56, 56);
  const Sdf arrow = unite(capsule(28, 10, 28, 36, 5), unite(capsule(14, 28, 28, 44, 5), capsule(42, 28, 28, 44, 5)));
  c.glow(arrow, rgb(palette::kCloud, 0.35f), 6);
  c.fill(arrow, rgb(palette::kCloud));
  return c.frame();
}

// ---- avatars and photos ----

PixelFrame make_photo(std::uint32_t back, std::uint32_t figure, bool hidden) {
  // Head and shoulders are both intersected with the disc. The shoulder box runs down to y = 150,
  // past the 128-unit picture, so its lower rounded corners fall outside and the disc's edge ends
  // the figure.
  const float S = 128, m = S / 2;
  Canvas c(128, 128);
  const Sdf disc = circle(m, m, m - 1);
  c.fill(disc, vertical(0, lighten(rgb(back), 0.2f), S, darken(rgb(back), 0.2f)));
  const Rgba fig = rgb(figure);
  c.fill(intersect(circle(m, 48, 21), disc), fig);
  c.fill(intersect(rounded_box(24, 80, 104, 150, 38), disc), fig);
  if (hidden) {
    // A padlock over the figure: the photo is kept from view.
    const Rgba lock = rgb(palette::kNight);
    // The shackle is a full ring centred at y = 70. The lock's body starts at y = 72 and takes in
    // the lower half, so just the arch stands out above it.
    c.fill(ring(circle(m, 70, 11), 3), lock);
    c.fill(rounded_box(m - 18, 72, m + 18, 100, 5), lock);
  }
  return c.frame();
}

PixelFrame make_cpu_face(std::uint32_t eye) {
  Canvas c(110, 110);
  const Rgba shell = rgb(palette::kCloud), night = rgb(palette::kNight), lit = rgb(eye);
  c.fill(capsule(55, 10, 55, 24, 3), shell);
  c.fill(circle(55, 10, 6), lit);
  c.fill(rounded_box(18, 24, 92, 92, 18), vertical(0, shell, 110, darken(shell, 0.2f)));
  c.fill(rounded_box(26, 36, 84, 72, 12), night);
  const Sdf eyes = unite(circle(42, 54, 6), circle(68, 54, 6));
  // The glow takes the eye colour at 0.6 opacity and lies under the solid eyes, which keeps their
  // edges crisp.
  c.glow(eyes, Rgba{lit.r, lit.g, lit.b, 0.6f}, 6);
  c.fill(eyes, lit);
  c.fill(capsule(44, 82, 66, 82, 2.5f), darken(shell, 0.45f));
  return c.frame();
}

std::vector<PixelFrame> make_player_frame(int frames) {
  std::vector<PixelFrame> out;
  const float m = 75;
  for (int f = 0; f < frames; ++f) {
    Canvas c(150, 150);
    // Half a sine wave over the whole strip: with 24 frames, frame 0 gives 0, frame 6 gives 0.71,
    // frame 12 gives 1 and frame 23 gives 0.13. Frames 1 and 23 match, so the strip can loop
    // without a jump.
    const float pulse = float(std::sin(std::numbers::pi * f / frames));
    if (pulse > 0.01f) c.glow(ring(circle(m, m, 66), 3), rgb(palette::kGold, 0.9f * pulse), 8);
    c.fill(ring(circle(m, m, 64), 4), mix(rgb(palette::kCloud), rgb(palette::kGold), pulse));
    c.fill(ring(circle(m, m, 59.5f), 0.8f), rgb(palette::kNight), 0.6f);
    out.push_back(c.frame());
  }
  return out;
}

// ---- popups and card pictures ----

PixelFrame make_panel(int w, int h) {
  Canvas c(w, h);
  const float W = w, H = h;
  // The margin is 10 units at the top and 18 at the bottom, because the shadow is shifted down by
  // 6. The title band below covers y = 66 to 154 whatever the height, so titles can sit at the
  // same place in panels of any size.
  const Sdf body = rounded_box(14, 10, W - 14, H - 18, 38);
  c.glow(body, Rgba{0, 0, 0, 0.45f}, 12, 0, 6);
  const Rgba panel = rgb(palette::kPanel);
  c.fill(body, vertical(0, lighten(panel, 0.08f), H, darken(panel, 0.12f)));
  c.fill(ring(grow(body, -3), 2.5f), rgb(palette::kPanelEdge));
  // A quiet band behind the title.
  c.fill(intersect(grow(body, -10), [](float, float y) { return std::abs(y - 110) - 44; }), lighten(panel, 0.06f));
  return c.frame();
}

PixelFrame make_button(std::uint32_t color, bool ok) {
  Canvas c(120, 120);
  const Rgba base = rgb(color), white = rgb(palette::kCloud);
  c.glow(circle(60, 63, 52), Rgba{0, 0, 0, 0.4f}, 6);
  c.fill(circle(60, 60, 54), darken(base, 0.3f));
  // The face is 4 units smaller than the rim disc and centred 2 units higher, so the rim shows 2
  // units at the top and 6 at the bottom, which makes the button look raised.
  c.fill(circle(60, 58, 50), vertical(0, lighten(base, 0.2f), 120, base));
  if (ok) {
    // The two strokes share the point (53, 75), where their round ends join into the corner of the
    // tick.
    c.fill(unite(capsule(38, 60, 53, 75, 6), capsule(53, 75, 83, 44, 6)), white);
  } else {
    c.fill(unite(capsule(42, 40, 78, 76, 6), capsule(78, 40, 42, 76, 6)), white);
  }
  return c.frame();
}

PixelFrame make_wait_moment() {
  Canvas c(320, 110);
  const Sdf pill = rounded_box(4, 4, 316, 106, 40);
  c.fill(pill, rgb(palette::kPanel));
  c.fill(ring(pill, 2), rgb(palette::kPanelEdge));
  // Dots at x = 130, 160 and 190, low in the pill, which leaves the upper part free for the text
  // that register_wait_moment adds.
  for (int k = 0; k < 3; ++k) c.fill(circle(130 + 30.f * k, 76, 7), k == 1 ? rgb(palette::kGold) : rgb(palette::kCloud));
  return c.frame();
}

PixelFrame make_wait_clock() {
  Canvas c(140, 140);
  const Rgba face = rgb(palette::kCloud), night = rgb(palette::kNight);
  c.fill(circle(70, 70, 62), rgb(palette::kGold));
  c.fill(circle(70, 70, 54), face);
  for (int k = 0; k < 12; ++k) {
    // Steps of 30 degrees, starting at three o'clock and running clockwise because y grows
    // downwards. Each tick spans radius 44 to 50, inside the 54-unit face.
    const float a = float(k * std::numbers::pi / 6);
    c.fill(capsule(70 + 44 * std::cos(a), 70 + 44 * std::sin(a), 70 + 50 * std::cos(a), 70 + 50 * std::sin(a), 1.6f), night);
  }
  c.fill(unite(capsule(70, 70, 70, 32, 3.5f), capsule(70, 70, 96, 80, 3.5f)), night);
  c.fill(circle(70, 70, 5), rgb(palette::kCoral));
  return c.frame();
}

PixelFrame make_ring_white() {
  Canvas c(140, 140);
  c.fill(ring(circle(70, 70, 64), 4), rgb(palette::kCloud));
  return c.frame();
}

PixelFrame make_ranking_badge() {
  Canvas c(150, 56);
  const Rgba gold = rgb(palette::kGold);
  c.fill(rounded_box(3, 3, 147, 53, 26), darken(gold, 0.35f));
  c.fill(rounded_box(6, 6, 144, 50, 22), vertical(0, lighten(gold, 0.1f), 56, darken(gold, 0.12f)));
  return c.frame();
}

PixelFrame make_pixel() {
  PixelFrame f;
  f.width = f.height = 1;
  // One opaque white pixel. With every byte at its maximum, the channel order makes no difference.
  f.rgba = {0xFFFFFFFFu};
  return f;
}

void add_centred(Sprites& sprites, const std::string& name, const PixelFrame& frame) {
  // The origin is half the size, so drawing the sprite at a point puts its middle there.
  sprites.add_pixels(name, {frame}, frame.width / 2.0, frame.height / 2.0);
}

// The "wait a moment" label: the pill with its text drawn on it by the game's own text path.
void register_wait_moment(Game& game) {
  Sprites& s = game.sprites();
  const PixelFrame pill = make_wait_moment();
  // Registered before any text is drawn: the sprite call below needs it, and the plain pill
  // remains in place if the surface cannot be used.
  add_centred(s, "Spr_waitMoment", pill);
  Draw& d = game.draw();
  const SurfaceId surface = d.surface_create(pill.width, pill.height);
  if (!d.surface_set_target(surface)) {
    d.surface_free(surface);
    return;
  }
  // Font and alignment belong to the game's shared drawing state, so they are kept here and put
  // back once the label is drawn.
  const FontId old_font = d.font();
  const HAlign old_h = d.halign();
  const VAlign old_v = d.valign();
  // Clears to zero opacity so that the corners around the pill stay transparent.
  d.clear(kBlack, 0);
  d.sprite(s.find("Spr_waitMoment"), 0, pill.width / 2.0, pill.height / 2.0);
  d.set_font(game.fonts().find("Font_texts_20"));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.text_color(pill.width / 2.0, pill.height / 2.0 - 14, "Wait a moment", rgb_color(palette::kCloud), 1);
  d.surface_reset_target();
  d.set_font(old_font);
  d.set_halign(old_h);
  d.set_valign(old_v);
  // The pixels have to be read before the surface is freed.
  const PixelFrame labelled = d.surface_pixels(surface);
  d.surface_free(surface);
  // A result of another width is dropped and the plain pill stays. Otherwise the labelled picture
  // is registered under the same name.
  if (labelled.width == pill.width) add_centred(s, "Spr_waitMoment", labelled);
}

// The game screen's pictures in four parts, then its fonts and sounds.
void register_match_board(Game& game) {
  Sprites& s = game.sprites();
  s.add_pixels("Sprite_pixel", {make_pixel()}, 0, 0);
  // This literal has to equal board_sprite_name(false), which is how the name is built elsewhere.
  add_centred(s, "Sprite_Droplane_board", make_board_picture());
}

void register_match_contrast_board(Game& game) {
  add_centred(game.sprites(), board_sprite_name(true), make_contrast_board_picture());
}

void register_match_pieces(Game& game) {
  Sprites& s = game.sprites();
  const std::uint32_t normal[2] = {palette::kCoral, palette::kGold}, high[2] = {contrast::kP1, contrast::kP2};
  const PieceMark marks[2] = {PieceMark::ring, PieceMark::cross};
  // Two players, with and without mark, in two colour sets: eight pictures. For player 2 with a
  // mark the names are "Sprite_Droplane_piece_P2_marked" and
  // "Sprite_Droplane_piece_P2_contrast_marked", both with the cross.
  for (int p = 1; p <= 2; ++p)
    for (bool marked : {false, true}) {
      const PieceMark mark = marked ? marks[p - 1] : PieceMark::none;
      add_centred(s, piece_sprite_name(p, marked, false), make_piece_picture(normal[p - 1], mark));
      add_centred(s, piece_sprite_name(p, marked, true), make_contrast_piece_picture(high[p - 1], mark));
    }
  add_centred(s, "Sprite_Droplane_Win", make_win_mark());
  add_centred(s, win_sprite_name(true), make_contrast_win_mark());
  add_centred(s, "Sprite_Droplane_hint", make_hint());
}

void register_match_photos(Game& game) {
  Sprites& s = game.sprites();
  const SpriteId frame = s.add_pixels("Sprite_Player_frame", make_player_frame(24), 75, 75);
  s.set_bbox(frame, BBox{15, 15, 135, 135});  // the photo fills the ring's inside
  add_centred(s, "Sprite_profile_default", make_photo(0x4A5290, 0xA9B2E8, false));
  add_centred(s, "Sprite_profile_hidden", make_photo(0x3B3F5C, 0x8A8FA8, true));
  add_centred(s, "Sprite_profile_own", make_photo(0x1FA99B, palette::kCloud, false));
  add_centred(s, "Sprite_profile_1", make_photo(0x1FA99B, palette::kCloud, false));
  add_centred(s, "Sprite_profile_guess", make_photo(0xE0A12E, palette::kCloud, false));
  // The same four colours as level_color in art/menu/menu_art.cpp. The sprite names are shared
  // with level_avatar_sprite there too, so a change to either belongs in both files.
  const std::uint32_t level_colors[4] = {0x33A0CB, 0xFA3F6D, 0xE4AB2D, 0xFA3F40};
  for (int level = 1; level <= 4; ++level)
    add_centred(s, "Sprite_cpu_level_" + std::to_string(level), make_cpu_face(level_colors[level - 1]));
}

void register_match_panels(Game& game) {
  Sprites& s = game.sprites();
  add_centred(s, "Spr_Popup_background_middle", make_panel(600, 840));
  add_centred(s, "Spr_Popup_background_small", make_panel(560, 460));
}

void register_match_long_panel(Game& game) {
  add_centred(game.sprites(), "Spr_Popup_background_long", make_panel(600, 1000));
}

void register_match_buttons(Game& game) {
  Sprites& s = game.sprites();
  add_centred(s, "Spr_Popup_button_ok", make_button(palette::kMint, true));
  add_centred(s, "Spr_Popup_button_no", make_button(palette::kRose, false));
  add_centred(s, "Spr_waitClock", make_wait_clock());
  add_centred(s, "Sprite_profileRing_white", make_ring_white());
  add_centred(s, "Sprite_ranking", make_ranking_badge());
}

void register_match_fonts_and_sounds(Game& game) {
  Fonts& f = game.fonts();
  // The number in a font's name is a label, not the value passed: "Font_texts_20" is added with 24
  // and "Font_texts_50" with 48.
  f.add("Font_texts_20", 24, FontFace::regular);
  f.add("Font_texts_30", 34, FontFace::bold);
  f.add("Font_texts_50", 48, FontFace::bold);
  f.add("Font_numbers", 40, FontFace::bold);
  f.add("Font_player_name", 28, FontFace::bold);

  // Has to come after the fonts above, because it looks up "Font_texts_20" to draw its label.
  register_wait_moment(game);

  SoundSystem& snd = game.sound();
  SoundEnvelope quick{0.003, 0.03, 0.5, 0.05};
  snd.register_sound("Sound_click", synth::tone(1320, 0.04, Waveform::square, {0.001, 0.01, 0.3, 0.02}, 0.18));
  snd.register_sound("Sound_drop", synth::chirp(320, 760, 0.2, Waveform::triangle, quick, 0.32));
  snd.register_sound("Sound_land", synth::mix({synth::noise(0.12, {0.001, 0.04, 0.2, 0.06}, 0.3, 0.85, 7),
                                               synth::tone(120, 0.16, Waveform::sine, {0.001, 0.05, 0.3, 0.08}, 0.45)}));
  // A high tick and a lower one, each 0.025 long and followed by 0.475 of silence. The four parts
  // add up to exactly 1, with the second tick at 0.5.
  snd.register_sound("Sound_clock", synth::concat({synth::tone(1500, 0.025, Waveform::square, {0.001, 0.01, 0.2, 0.01}, 0.15),
                                                   synth::silence(0.475),
                                                   synth::tone(1000, 0.025, Waveform::square, {0.001, 0.01, 0.2, 0.01}, 0.15),
                                                   synth::silence(0.475)}));
}

}  // namespace

std::string piece_sprite_name(int player, bool marked, bool high_contrast) {
  // Any player number other than 1 gets the second player's name. The contrast suffix goes before
  // the mark suffix, and registration uses this same function, so the names cannot drift apart.
  return std::string(player == 1 ? "Sprite_Droplane_piece_P1" : "Sprite_Droplane_piece_P2") +
         (high_contrast ? "_contrast" : "") + (marked ? "_marked" : "");
}

std::string board_sprite_name(bool high_contrast) {
  return high_contrast ? "Sprite_Droplane_board_contrast" : "Sprite_Droplane_board";
}

std::string win_sprite_name(bool high_contrast) { return high_contrast ? "Sprite_Droplane_Win_contrast" : "Sprite_Droplane_Win"; }

void register_match_art(Game& game) {
  for (int part = 0; part < kMatchArtParts; ++part) register_match_art_part(game, part);
}

void register_match_art_part(Game& game, int part) {
  // No part looks up something that another part registers, so parts can run in separate tasks. A
  // number outside 0 to 7 does nothing. A new case also needs kMatchArtParts raised, or
  // register_match_art will not reach it.
  switch (part) {
    case 0: register_match_board(game); break;
    case 1: register_match_contrast_board(game); break;
    case 2: register_match_pieces(game); break;
    case 3: register_match_photos(game); break;
    case 4: register_match_panels(game); break;
    case 5: register_match_long_panel(game); break;
    case 6: register_match_buttons(game); break;
    case 7: register_match_fonts_and_sounds(game); break;
    default: break;
  }
}

}  // namespace dd
