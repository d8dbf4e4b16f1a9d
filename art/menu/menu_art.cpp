// Index
//   palette               level colours and names
//   mode buttons          four pills with an icon well; the label is drawn by the button
//   stage buttons         one bevelled tile per level, the star, the level avatars
//   section items         close and help discs
//   lettering             the title and its tagline
//   night sky             shooting star, big meteor
//   how to play           four page pictures and the page arrow
#include "art/menu/menu_art.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "art/match/match_art.h"
#include "art/paint/canvas.h"

namespace dd {

using namespace paint;

namespace {

// Keeps a level usable as an index into the four-entry tables below: 0 becomes 1 and 9 becomes 4.
int clamp_level(int level) { return std::clamp(level, 1, 4); }

const Rgba kWhiteA{1, 1, 1, 1};
const Rgba kInk = rgba(Color::hex(0x1B1640));       // outlines and dark details
const Rgba kGold = rgba(Color::hex(0xFFD23F));
const Rgba kGoldDeep = rgba(Color::hex(0xF08A12));
// Piece and board colours come from the match palette, so the icons and the tutorial pages show
// the same colours as the normal game board.
const Rgba kPieceP1 = rgba(Color::hex(palette::kCoral));
const Rgba kPieceP2 = rgba(Color::hex(palette::kGold));
const Rgba kBoardBlue = rgba(Color::hex(palette::kBoard));

// ---- mode buttons ----

constexpr int kModeW = 600, kModeH = 168;
// Centre and radius of the round well at the left of a mode button. The icon functions place their
// shapes relative to this centre, so moving it moves the icons along.
constexpr float kWellX = 88, kWellY = 80, kWellR = 58;

// Draws a head and shoulders at scale s. The shoulders are the top of a disc of radius 28 s, cut
// flat at y + 22 s by the box, which is wider than the disc so that the sides stay round.
void person(Canvas& c, float x, float y, float s, const Paint& p) {
  c.fill(circle(x, y - 20 * s, 15 * s), p);
  c.fill(intersect(circle(x, y + 26 * s, 28 * s), rounded_box(x - 40 * s, y - 2 * s, x + 40 * s, y + 22 * s, 2)), p);
}

void icon_vs_friends(Canvas& c, Rgba ink) {
  // The lighter figure is drawn first and a little smaller, so it appears to stand behind the
  // second one.
  person(c, kWellX - 18, kWellY + 4, 0.9f, solid(shade(ink, 0.35f)));
  person(c, kWellX + 14, kWellY + 8, 1.05f, solid(ink));
  // a speech bubble: friends reached by a code
  c.fill(rounded_box(kWellX + 8, kWellY - 46, kWellX + 46, kWellY - 20, 10), solid(shade(ink, -0.2f)));
  c.fill(polygon({kWellX + 16, kWellY - 22, kWellX + 28, kWellY - 22, kWellX + 14, kWellY - 12}), solid(shade(ink, -0.2f)));
  // Three dots 9.5 units apart at offsets 18, 27.5 and 37, on the bubble's middle line: it spans
  // -46 to -20, and its middle is -33.
  for (int i = 0; i < 3; ++i) c.fill(circle(kWellX + 18 + i * 9.5f, kWellY - 33, 3), solid(kWhiteA));
}

void icon_vs_cpu(Canvas& c, Rgba ink) {
  c.fill(capsule(kWellX, kWellY - 44, kWellX, kWellY - 30, 3.5f), solid(ink));
  c.fill(circle(kWellX, kWellY - 46, 7), solid(kPieceP1));
  c.fill(rounded_box(kWellX - 36, kWellY - 28, kWellX + 36, kWellY + 30, 16), solid(ink));
  c.fill(rounded_box(kWellX - 44, kWellY - 8, kWellX - 34, kWellY + 12, 4), solid(ink));
  c.fill(rounded_box(kWellX + 34, kWellY - 8, kWellX + 44, kWellY + 12, 4), solid(ink));
  c.fill(circle(kWellX - 15, kWellY - 4, 10), solid(kWhiteA));
  c.fill(circle(kWellX + 15, kWellY - 4, 10), solid(kWhiteA));
  // The pupils sit 2 units right of and 1 unit below the centres of the whites, so the robot looks
  // towards the button's label.
  c.fill(circle(kWellX - 13, kWellY - 3, 4.5f), solid(kInk));
  c.fill(circle(kWellX + 17, kWellY - 3, 4.5f), solid(kInk));
  c.fill(rounded_box(kWellX - 16, kWellY + 14, kWellX + 16, kWellY + 21, 3.5f), solid(kWhiteA));
}

void icon_local(Canvas& c, Rgba ink) {
  c.fill(rounded_box(kWellX - 26, kWellY - 44, kWellX + 26, kWellY + 44, 10), solid(ink));
  c.fill(rounded_box(kWellX - 20, kWellY - 34, kWellX + 20, kWellY + 30, 4), solid(kWhiteA));
  c.fill(circle(kWellX, kWellY + 37, 3.5f), solid(kWhiteA));
  // The discs are 17 units apart with a radius of 8, which leaves a gap of one unit. They stand on
  // a common bottom line like dropped pieces, three in the left column and one in the right.
  c.fill(circle(kWellX - 9, kWellY + 18, 8), solid(kPieceP1));
  c.fill(circle(kWellX + 9, kWellY + 18, 8), solid(kPieceP2));
  c.fill(circle(kWellX - 9, kWellY + 1, 8), solid(kPieceP2));
  c.fill(circle(kWellX - 9, kWellY - 16, 8), solid(kPieceP1));
}

void icon_online(Canvas& c, Rgba ink) {
  const float r = 40;
  c.fill(ring(circle(kWellX, kWellY, r), 3.5f), solid(ink));
  // A meridian drawn as a narrow ellipse: x is stretched by 1 / 0.45, measured against a circle of
  // radius 40, and the result scaled back. A point 18 units to the side gives 18 / 0.45 - 40 = 0,
  // so it lies on the line. At the top and bottom the value is too small, 0.9 for a point 2 units
  // outside, so the line gets thicker there.
  c.fill(ring([=](float x, float y) {
           const float dx = (x - kWellX) / 0.45f, dy = y - kWellY;
           return (std::sqrt(dx * dx + dy * dy) - r) * 0.45f;
         }, 3), solid(ink));
  // The bars are as wide as the globe and are intersected with its disc, so they end on the
  // outline instead of sticking out.
  c.fill(intersect(circle(kWellX, kWellY, r), rounded_box(kWellX - r, kWellY - 2.5f, kWellX + r, kWellY + 2.5f, 1)),
         solid(ink));
  for (float oy : {-20.f, 20.f})
    c.fill(intersect(circle(kWellX, kWellY, r), rounded_box(kWellX - r, kWellY + oy - 2, kWellX + r, kWellY + oy + 2, 1)),
           solid(ink));
  c.fill(circle(kWellX + 30, kWellY - 30, 12), solid(kPieceP2));
  c.fill(ring(circle(kWellX + 30, kWellY - 30, 12), 1.5f), solid(kInk));
}

// Paints the whole button from back to front: shadow, dark side, face, rim line, gloss, well,
// icon. The icon comes last because the well's white disc would hide it. It is passed as a
// function, so the four buttons differ just in colour and icon.
PixelFrame mode_button(Color base, void (*icon)(Canvas&, Rgba)) {
  Canvas c(kModeW, kModeH);
  const Rgba col = rgba(base);
  // The pill spans y = 8 to 150, so r = 71 is half its height and the ends are full half circles.
  // The 18 units left at the bottom hold the side, which reaches 8 lower, and the shadow.
  const float x1 = 8, y1 = 8, x2 = kModeW - 8, y2 = kModeH - 18, r = (y2 - y1) / 2;
  c.glow(rounded_box(x1, y1 + 6, x2, y2 + 6, r), {0, 0, 0, 0.35f}, 10);
  // The same pill, darker and 8 units lower. The face then covers it except for a strip along the
  // bottom, which reads as the button's thickness.
  c.fill(rounded_box(x1, y1 + 8, x2, y2 + 8, r), solid(shade(col, -0.45f)));
  c.fill(rounded_box(x1, y1, x2, y2, r), vertical(y1, shade(col, 0.28f), y2, shade(col, -0.12f)));
  c.fill(ring(rounded_box(x1 + 3, y1 + 3, x2 - 3, y2 - 3, r - 3), 1.5f), solid({1, 1, 1, 0.35f}));
  c.fill(rounded_box(x1 + 30, y1 + 8, x2 - 30, y1 + 52, 22), vertical(y1 + 8, {1, 1, 1, 0.32f}, y1 + 52, {1, 1, 1, 0.02f}));
  c.glow(circle(kWellX, kWellY, kWellR), {0, 0, 0, 0.25f}, 6, 0, 3);
  c.fill(circle(kWellX, kWellY, kWellR), vertical(kWellY - kWellR, kWhiteA, kWellY + kWellR, rgba(Color::hex(0xE6E9F5))));
  icon(c, shade(col, -0.1f));
  return c.frame();
}

// ---- stage buttons, star, avatars ----

constexpr int kStageSize = 104;

PixelFrame stage_tile(int level) {
  Canvas c(kStageSize, kStageSize);
  const Rgba col = rgba(level_color(level));
  // The face runs from 6 to 92 in both directions, which leaves room on the right and below for
  // the shadow and the darker side.
  const float a = 6, b = kStageSize - 12;
  c.glow(rounded_box(a, a + 4, b, b + 4, 24), {0, 0, 0, 0.35f}, 6);
  c.fill(rounded_box(a, a + 6, b, b + 6, 24), solid(shade(col, -0.45f)));
  c.fill(rounded_box(a, a, b, b, 24), vertical(a, shade(col, 0.35f), b, shade(col, -0.1f)));
  c.fill(ring(rounded_box(a + 5, a + 5, b - 5, b - 5, 19), 2), solid({1, 1, 1, 0.45f}));
  c.fill(rounded_box(a + 12, a + 7, b - 12, a + 30, 11), vertical(a + 7, {1, 1, 1, 0.4f}, a + 30, {1, 1, 1, 0.03f}));
  // one small mark per level in the bottom edge: 1 to 4 dots
  for (int i = 0; i < level; ++i) {
    // Spreads the dots 12 units apart around x = 46: level 1 gives 46, level 2 gives 40 and 52,
    // and level 4 gives 28, 40, 52 and 64.
    const float x = kStageSize / 2.f - 6 + (i - (level - 1) / 2.f) * 12;
    c.fill(circle(x + 0, b - 9, 3.2f), solid({1, 1, 1, 0.85f}));
  }
  return c.frame();
}

PixelFrame star_picture() {
  Canvas c(76, 76);
  const float cx = 38, cy = 40;
  c.glow(star(cx, cy + 2, 34, 15), {0, 0, 0, 0.35f}, 5);
  // The dark star is 4 units larger than the golden one painted over it, so it remains as an
  // outline.
  c.fill(star(cx, cy, 35, 16), solid(shade(kGoldDeep, -0.3f)));
  c.fill(star(cx, cy, 31, 13.5f), vertical(cy - 30, rgba(Color::hex(0xFFF3A6)), cy + 28, kGoldDeep));
  // A disc near the upper left, limited to the star's own shape, so the shine does not spill
  // between the points.
  c.fill(intersect(star(cx, cy, 31, 13.5f), circle(cx - 6, cy - 14, 16)), solid({1, 1, 1, 0.35f}));
  return c.frame();
}

PixelFrame avatar_picture(int level) {
  constexpr int kSize = 150;
  Canvas c(kSize, kSize);
  const Rgba col = rgba(level_color(level));
  const Rgba metal = rgba(Color::hex(0xE9ECF6));
  const Rgba metal_dark = rgba(Color::hex(0xA9B0C8));
  // The head is centred 8 units below the middle of the picture to make room for the antenna. At
  // level 2 the ball's centre is at 83 - 38 - 24 = 21, so its top is at 13.
  const float cx = kSize / 2.f, cy = kSize / 2.f + 8;
  const float hw = level == 1 ? 46 : 44, hh = level == 1 ? 40 : 38;
  // Corners get sharper with the level: 34, 22, then 14 for levels 3 and 4. Level 1 also has a
  // slightly larger head.
  const float corner = level == 1 ? 34 : level == 2 ? 22 : 14;
  // antenna, ears
  c.fill(capsule(cx, cy - hh - 22, cx, cy - hh, 3.5f), solid(kInk));
  c.fill(circle(cx, cy - hh - 24, 8), solid(shade(col, 0.2f)));
  c.fill(ring(circle(cx, cy - hh - 24, 8), 1.5f), solid(kInk));
  // Ears and horns are painted before the head, which then covers their inner ends, so they look
  // attached and need no exact joint.
  c.fill(rounded_box(cx - hw - 10, cy - 14, cx - hw + 4, cy + 14, 5), solid(metal_dark));
  c.fill(rounded_box(cx + hw - 4, cy - 14, cx + hw + 10, cy + 14, 5), solid(metal_dark));
  if (level == 4) {  // horns
    c.fill(polygon({cx - hw + 6, cy - hh + 10, cx - hw - 8, cy - hh - 26, cx - hw + 26, cy - hh + 2}), solid(shade(col, -0.2f)));
    c.fill(polygon({cx + hw - 6, cy - hh + 10, cx + hw + 8, cy - hh - 26, cx + hw - 26, cy - hh + 2}), solid(shade(col, -0.2f)));
  }
  c.glow(rounded_box(cx - hw, cy - hh, cx + hw, cy + hh, corner), {0, 0, 0, 0.3f}, 6, 0, 4);
  c.fill(rounded_box(cx - hw, cy - hh, cx + hw, cy + hh, corner), vertical(cy - hh, kWhiteA, cy + hh, metal_dark));
  c.fill(ring(rounded_box(cx - hw, cy - hh, cx + hw, cy + hh, corner), 2), solid(kInk));
  // visor
  const Rgba glass = rgba(Color::hex(0x1D2147));
  c.fill(rounded_box(cx - hw + 10, cy - hh + 12, cx + hw - 10, cy + 10, 14), solid(glass));
  const Rgba eye = level == 4 ? rgba(Color::hex(0xFF3B3B)) : shade(col, 0.25f);
  // side mirrors the eye about the middle of the face, 18 units to either side.
  for (float side : {-1.f, 1.f}) {
    const float ex = cx + side * 18, ey = cy - 8;
    c.glow(circle(ex, ey, 7), {eye.r, eye.g, eye.b, 0.6f}, 8);
    if (level == 1) {
      c.fill(circle(ex, ey, 8), solid(eye));
    } else if (level == 2) {
      c.fill(rounded_box(ex - 9, ey - 5, ex + 9, ey + 5, 4), solid(eye));
    } else {
      // slanted, narrowing towards the middle: a frown
      const float in = side > 0 ? ex - 10 : ex + 10, out = side > 0 ? ex + 10 : ex - 10;
      // The inner edge is 8 units high and the outer one 14, with a level bottom, so the upper
      // lids slope down towards the nose on both sides.
      c.fill(polygon({in, ey - 2, out, ey - 8, out, ey + 6, in, ey + 6}), solid(eye));
    }
  }
  // mouth
  if (level == 1) {
    // Keeps the part of the ring below cy + 18. The circle's lowest point is at cy + 26, so what
    // remains is a shallow smile.
    c.fill(intersect(ring(circle(cx, cy + 12, 14), 2.5f), rounded_box(cx - 20, cy + 18, cx + 20, cy + 32, 1)), solid(kInk));
  } else if (level == 2) {
    c.fill(rounded_box(cx - 14, cy + 22, cx + 14, cy + 27, 2.5f), solid(kInk));
  } else {
    c.fill(rounded_box(cx - 20, cy + 18, cx + 20, cy + 30, 4), solid(kInk));
    // Light bars at -10, 0 and 10 units over the dark slot look like clenched teeth. Levels 3 and
    // 4 share this mouth.
    for (int i = -1; i <= 1; ++i) c.fill(rounded_box(cx + i * 10 - 1.5f, cy + 19, cx + i * 10 + 1.5f, cy + 29, 1), solid(metal));
  }
  return c.frame();
}

// ---- section items ----

PixelFrame disc_button(int size, Color base, float rim) {
  Canvas c(size, size);
  // Leaves half a rim width free outside the white edge: size 120 with rim 6 gives a face of
  // radius 51 and a white disc of 57, 3 units short of the border. Size and rim should therefore
  // grow together, as they do for the 200-unit disc with rim 10.
  const float r = size / 2.f - rim * 1.5f, m = size / 2.f;
  const Rgba col = rgba(base);
  c.glow(circle(m, m + rim * 0.6f, r), {0, 0, 0, 0.35f}, rim * 1.2f);
  c.fill(circle(m, m, r + rim), solid(kWhiteA));
  c.fill(circle(m, m, r), vertical(m - r, shade(col, 0.3f), m + r, shade(col, -0.15f)));
  // The shine is the overlap of the face with a disc whose centre is near the face's top. It ends
  // a little above the middle, at m - 0.1 r.
  c.fill(intersect(circle(m, m, r), circle(m, m - r * 0.9f, r * 0.8f)), solid({1, 1, 1, 0.22f}));
  return c.frame();
}

// ---- lettering ----

PixelFrame lettering_picture() {
  Canvas c(660, 290);
  const Paint fill = vertical(30, rgba(Color::hex(0xFFF0A0)), 250, kGoldDeep);
  const Rgba edge = rgba(Color::hex(0x2A1B4E));
  // Each word is drawn twice: first a translucent black copy 3 units right and 7 down as its
  // shadow, then the coloured word with its outline. The outline has the same width in both, so
  // the shadow matches the full silhouette.
  c.text("Droplane", 330 + 3, 88 + 7, 124, solid({0, 0, 0, 0.45f}), 9, {0, 0, 0, 0.45f});
  c.text("Droplane", 330, 88, 124, fill, 9, edge);
  c.text("Didizu", 330 + 3, 212 + 7, 116, solid({0, 0, 0, 0.45f}), 9, {0, 0, 0, 0.45f});
  c.text("Didizu", 330, 212, 116, vertical(150, rgba(Color::hex(0xFFC2D4)), 270, rgba(Color::hex(0xFA3F6D))), 9, edge);
  // two pieces flanking the second word, as if just dropped in
  for (auto [x, p] : {std::pair{112.f, kPieceP1}, std::pair{548.f, kPieceP2}}) {
    // Both pieces are 218 units from the middle at x = 330, on the centre line of the second word.
    // A word of another width would need new positions.
    c.fill(circle(x, 212, 30), solid(edge));
    c.fill(circle(x, 212, 25), radial(x - 8, 204, 32, shade(p, 0.45f), shade(p, -0.15f)));
    c.fill(ring(circle(x, 212, 16), 2), solid({1, 1, 1, 0.3f}));
  }
  return c.frame();
}

PixelFrame lettering_social_picture() {
  Canvas c(460, 56);
  c.text("FOUR IN A ROW", 230, 28, 30, solid(rgba(Color::hex(0xCFD6FF))), 3, {0.1f, 0.07f, 0.25f, 0.9f});
  return c.frame();
}

// ---- night sky ----

PixelFrame shooting_star_picture() {
  Canvas c(180, 28);
  // The head's centre, which is also the sprite's origin in draw_menu_art_part, so the sprite is
  // placed and turned about the head and the tail trails to the left.
  const float hx = 166, hy = 14;
  c.fill(polygon({4, hy, hx, hy - 4.5f, hx, hy + 4.5f}), [=](float x, float) {
    // t grows from 0 at the tip of the tail to 1 at the head. Squaring it keeps the tail faint for
    // longer: halfway, at x = 85, the opacity is 0.25 * 0.9 = 0.225.
    const float t = (x - 4) / (hx - 4);
    return Rgba{0.75f, 0.85f, 1, t * t * 0.9f};
  });
  c.glow(circle(hx, hy, 4), {0.7f, 0.85f, 1, 0.6f}, 9);
  c.fill(circle(hx, hy, 4.5f), solid(kWhiteA));
  return c.frame();
}

PixelFrame big_meteor_picture() {
  constexpr int kSize = 900;
  // A radius of 420 in a half size of 450 leaves 30 units for the glow of 28.
  constexpr float m = kSize / 2.f, r = 420;
  Canvas c(kSize, kSize);
  c.glow(circle(m, m, r), {0.55f, 0.45f, 1, 0.25f}, 28);
  c.fill(circle(m, m, r), radial(m - 120, m - 160, r * 1.5f, rgba(Color::hex(0x6A5B9A)), rgba(Color::hex(0x1E1A3A))));
  // craters: a dark bowl with a light lower rim, fixed positions so the turn is visible
  const float craters[][3] = {{-180, -250, 70}, {120, -300, 44}, {260, -120, 58}, {-40, -90, 36},
                              {-300, -40, 50}, {60, 120, 90},   {-200, 200, 60}, {250, 190, 40},
                              {-80, 320, 34},  {330, 60, 26},   {-330, 160, 24}, {150, -180, 22}};
  // Entries are x and y from the middle, then the radius. Nothing clips a crater to the disc, so
  // its distance plus its radius has to stay below 420. The one at (-330, 160) reaches about 367 +
  // 24 = 391.
  for (const auto& k : craters) {
    const float x = m + k[0], y = m + k[1], cr = k[2];
    // The light disc is slightly larger and lower than the bowl painted over it. For the crater of
    // radius 90 it has radius 95.4 and sits 7.2 lower, so it shows 12.6 units below the bowl and
    // nothing above it.
    c.fill(circle(x, y + cr * 0.08f, cr * 1.06f), solid({0.75f, 0.7f, 1, 0.18f}));
    c.fill(circle(x, y, cr), radial(x - cr * 0.3f, y - cr * 0.3f, cr * 1.4f, {0.08f, 0.06f, 0.18f, 0.7f}, {0.2f, 0.16f, 0.35f, 0.5f}));
  }
  c.fill(ring(circle(m, m, r - 3), 3), solid({0.85f, 0.8f, 1, 0.35f}));
  return c.frame();
}

// ---- how to play ----

constexpr int kPageW = 400, kPageH = 340;
// Seven cells of 46 are 322 wide, so the board starts at x = 39 and column 3 is centred at x =
// 200, the middle of the page.
constexpr float kCell = 46, kBoardX = (kPageW - 7 * kCell) / 2, kBoardY = 50;

float cell_x(int col) { return kBoardX + (col + 0.5f) * kCell; }
// Row 0 is the bottom row, so the row is flipped: row 0 gives 50 + 5.5 * 46 = 303 and row 5 gives
// 73.
float cell_y(int row) { return kBoardY + (5 - row + 0.5f) * kCell; }

void mini_piece(Canvas& c, float x, float y, int v, float alpha = 1) {
  const Rgba p = v == 1 ? kPieceP1 : kPieceP2;
  // The radius of 19 equals that of the holes in tutorial_page, so a piece fills its hole. Any v
  // other than 1 is painted as the second player.
  c.fill(circle(x, y, 19), radial(x - 6, y - 6, 26, shade(p, 0.5f), p), alpha);
  c.fill(ring(circle(x, y, 11), 1.5f), solid({1, 1, 1, 0.3f}), alpha);
}

PixelFrame tutorial_page(int page) {
  Canvas c(kPageW, kPageH);
  // pieces behind the board, as in the game
  struct P {
    int col, row, v;
  };
  std::vector<P> pieces;
  std::vector<P> four;
  // The page's position is written out by hand and nothing checks it, so each piece needs another
  // one below it or row 0. The winning pieces are kept in four, listed from one end to the other,
  // because the mark is drawn from the first to the last.
  switch (page) {
    case 0: pieces = {{2, 0, 2}, {3, 0, 1}, {3, 1, 2}, {4, 0, 1}}; break;
    case 1: pieces = {{1, 0, 2}, {2, 1, 2}, {3, 1, 2}, {5, 1, 2}}; four = {{2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1}}; break;
    case 2: pieces = {{2, 0, 1}, {2, 1, 1}, {4, 0, 1}}; four = {{3, 0, 2}, {3, 1, 2}, {3, 2, 2}, {3, 3, 2}}; break;
    default: pieces = {{2, 0, 2}, {3, 0, 2}, {3, 1, 2}, {4, 0, 1}, {4, 1, 2}, {4, 2, 2}, {5, 0, 1}, {5, 1, 2}, {5, 2, 1}, {5, 3, 2}};
             four = {{2, 1, 1}, {3, 2, 1}, {4, 3, 1}, {5, 4, 1}};
             pieces.push_back({1, 0, 1});
             break;
  }
  for (const P& p : pieces) mini_piece(c, cell_x(p.col), cell_y(p.row), p.v);
  for (const P& p : four) mini_piece(c, cell_x(p.col), cell_y(p.row), p.v);
  const float bx1 = kBoardX - 8, by1 = kBoardY - 8, bx2 = kBoardX + 7 * kCell + 8, by2 = kBoardY + 6 * kCell + 8;
  // only the nearest hole matters for a pixel, so the board is one box minus one disc
  const Sdf board_shape = [=](float x, float y) {
    float d = rounded_box(bx1, by1, bx2, by2, 14)(x, y);
    // Finds the cell by dropping the fraction: x = 200 gives 161 / 46 = 3.5, so column 3. y = 300
    // gives 5.4, so 5 from the top, which is row 0. The clamps send points on the frame to the
    // nearest edge cell.
    const int col = std::clamp(int((x - kBoardX) / kCell), 0, 6), row = std::clamp(5 - int((y - kBoardY) / kCell), 0, 5);
    const float hole = std::hypot(x - cell_x(col), y - cell_y(row)) - 19;
    // The larger of the two distances is negative only inside the box and outside the hole, which
    // is the board with its openings. The pieces painted earlier therefore stay visible.
    return std::max(d, -hole);
  };
  c.glow(rounded_box(bx1, by1 + 4, bx2, by2 + 4, 14), {0, 0, 0, 0.3f}, 8);
  c.fill(board_shape, vertical(by1, shade(kBoardBlue, 0.25f), by2, shade(kBoardBlue, -0.2f)));
  c.fill(rounded_box(bx1 - 10, by2 - 4, bx2 + 10, by2 + 12, 6), solid(shade(kBoardBlue, -0.4f)));
  if (page == 0) {
    // a piece above column 3 and an arrow showing where it goes
    mini_piece(c, cell_x(3), kBoardY - 30, 1);
    // The arrow stands 40 units to the right of the piece so as not to cover the column. Rows 0
    // and 1 of column 3 are taken on this page, so the ring marks row 2 as the landing place.
    c.fill(capsule(cell_x(3) + 40, kBoardY - 20, cell_x(3) + 40, cell_y(2) - 10, 4), solid(kWhiteA));
    c.fill(polygon({cell_x(3) + 28, cell_y(2) - 14, cell_x(3) + 52, cell_y(2) - 14, cell_x(3) + 40, cell_y(2) + 4}), solid(kWhiteA));
    c.fill(ring(circle(cell_x(3), cell_y(2), 19), 2.5f), solid({1, 1, 1, 0.9f}));
  }
  // Page 0 has no winning four and gets no mark. On the other pages the capsule's radius of 24
  // leaves 5 units around the pieces of radius 19, and it follows a row, a column or a diagonal
  // alike.
  if (!four.empty()) {
    const P& a = four.front();
    const P& b = four.back();
    c.fill(ring(capsule(cell_x(a.col), cell_y(a.row), cell_x(b.col), cell_y(b.row), 24), 3.5f), solid({1, 1, 1, 0.95f}));
  }
  return c.frame();
}

PixelFrame tutorial_arrow_picture() {
  Canvas c(96, 96);
  c.glow(circle(48, 51, 40), {0, 0, 0, 0.35f}, 6);
  c.fill(circle(48, 48, 42), solid(kWhiteA));
  c.fill(circle(48, 48, 37), vertical(11, rgba(Color::hex(0x4FC3F7)), 85, rgba(Color::hex(0x1565C0))));
  // A solid arrowhead pointing right, with a notch in its back edge that reaches x = 50, so it
  // reads as a chevron.
  c.fill(polygon({38, 28, 66, 48, 38, 68, 38, 56, 50, 48, 38, 40}), solid(kWhiteA));
  return c.frame();
}

}  // namespace

Color level_color(int level) {
  // register_match_photos in art/match/match_art.cpp holds the same four colours as hex numbers,
  // so a change here needs one there.
  static constexpr Color kColors[4] = {Color::rgb(51, 160, 203), Color::rgb(250, 63, 109), Color::rgb(228, 171, 45),
                                       Color::rgb(250, 63, 64)};
  return kColors[clamp_level(level) - 1];
}

std::string level_name(int level) {
  static const char* const kNames[4] = {"Easy", "Normal", "Hard", "Extreme"};
  return kNames[clamp_level(level) - 1];
}

// The game screen registers its own pictures under these names too, so the name and the numbering
// from 1 to 4 must stay the same in both files.
std::string level_avatar_sprite(int level) { return "Sprite_cpu_level_" + std::to_string(clamp_level(level)); }

// Draws all parts afresh on every call. The stored pictures belong to register_menu_art_part and
// are not used here.
std::vector<MenuPicture> draw_menu_art() {
  std::vector<MenuPicture> out;
  for (int part = 0; part < kMenuArtParts; ++part)
    for (MenuPicture& p : draw_menu_art_part(part)) out.push_back(std::move(p));
  return out;
}

// Gives each picture its name and origin, split into parts so that a caller can spread the drawing
// out. A number without a branch returns an empty list. A new part also needs kMenuArtParts
// raised, since the loops and the stored arrays go by it.
std::vector<MenuPicture> draw_menu_art_part(int part) {
  std::vector<MenuPicture> out;
  auto one = [&](std::string name, PixelFrame f, double xo, double yo) {
    out.push_back(MenuPicture{std::move(name), {std::move(f)}, xo, yo});
  };
  if (part == 0) {
    // The origin's height of 80 is also the height of the icon well's centre, slightly off the
    // middle of the 168-unit picture because of the shadow below.
    one("Sprite_ButtonsSection_vsFriends", mode_button(kVsFriendsColor, icon_vs_friends), kModeW / 2.0, 80);
    one("Sprite_ButtonsSection_vsCPU", mode_button(kVsCpuColor, icon_vs_cpu), kModeW / 2.0, 80);
    one("Sprite_ButtonsSection_vsFriendsLocal", mode_button(kLocalFriendsColor, icon_local), kModeW / 2.0, 80);
    one("Sprite_ButtonsSection_onlinePlayers", mode_button(kOnlinePlayersColor, icon_online), kModeW / 2.0, 80);
    // the origin sits above the centre so the first row clears the top edge of the panel
    MenuPicture stages{"Sprite_vsCPUSection_stage", {}, kStageSize / 2.0 - 3, 30};
    // Frame 0 is level 1, so a level's tile is found at frame level - 1. The origin's x of 49 is
    // the middle of the tile's face.
    for (int level = 1; level <= 4; ++level) stages.frames.push_back(stage_tile(level));
    out.push_back(std::move(stages));
    one("Sprite_CPU_new_star", star_picture(), 38, 40);
    for (int level = 1; level <= 4; ++level) one(level_avatar_sprite(level), avatar_picture(level), 75, 75);
    one("Sprite_Section_item_close", disc_button(120, Color::hex(0xE5484D), 6), 60, 60);
    one("Sprite_Section_item_help", disc_button(200, Color::hex(0x2E86DE), 10), 100, 100);
  } else if (part == 1) {
    one("Sprite_Lettering", lettering_picture(), 330, 250);
    one("Sprite_Lettering_social", lettering_social_picture(), 230, 28);
  } else if (part == 2) {
    one("Sprite_Background_star", shooting_star_picture(), 166, 14);
    one("Sprite_Background_bigMeteor", big_meteor_picture(), 450, 450);
  } else if (part == 3) {
    MenuPicture pages{"Sprite_Droplane_tutorial", {}, kPageW / 2.0, kPageH / 2.0};
    for (int page = 0; page < 4; ++page) pages.frames.push_back(tutorial_page(page));
    out.push_back(std::move(pages));
    one("Sprite_Droplane_tutorial_next", tutorial_arrow_picture(), 48, 48);
  }
  return out;
}

void register_menu_art(Sprites& sprites) {
  for (int part = 0; part < kMenuArtParts; ++part) register_menu_art_part(sprites, part);
}

// The pictures are stored for the whole program, but they are added to the Sprites passed in, so a
// second game skips the drawing and still gets its own registration.
void register_menu_art_part(Sprites& sprites, int part) {
  // Drawn once per program: every game of a test run shares the pictures.
  static std::once_flag once[kMenuArtParts];
  static std::vector<MenuPicture> pictures[kMenuArtParts];
  // Has to come before the arrays are indexed. A part outside the range is ignored.
  if (part < 0 || part >= kMenuArtParts) return;
  // If several threads ask for the same part at once, one draws and the others wait until it is
  // done. If drawing throws, the flag stays unset and the next call tries again. Afterwards the
  // list is just read, so it needs no lock.
  std::call_once(once[part], [part] { pictures[part] = draw_menu_art_part(part); });
  for (const MenuPicture& p : pictures[part]) sprites.add_pixels(p.name, p.frames, p.xorigin, p.yorigin);
}

}  // namespace dd
