// Index
//   chat panel      tab, background, close, text box, send, conversation box
//   expressions     ten faces, frames 0 to 9 of Sprite_Chat_emoji
//   contacts        green and red turn rings (animated), inbox mark, more tile, empty tile
//   visible players tile frame, switch, led, antenna, loading mark
//   popups          the delete button
#include "art/social/social_art.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "art/paint/canvas.h"
#include "runtime/color.h"

namespace dd {

using namespace paint;

namespace {

// Written as a float, so the angle sums below are done in float and 2 * kPi * f / frames divides
// without integer rounding.
constexpr float kPi = 3.14159265f;
const Rgba kWhiteA{1, 1, 1, 1};
const Rgba kInk = rgba(Color::hex(0x1B1640));
const Rgba kPanel = rgba(Color::hex(0x2B3163));
const Rgba kEdge = rgba(Color::hex(0x7D8BFF));
const Rgba kMint = rgba(Color::hex(0x34C77B));
const Rgba kRose = rgba(Color::hex(0xE8505B));
const Rgba kGold = rgba(Color::hex(0xFFC145));
const Rgba kSky = rgba(Color::hex(0x4FC3F7));
const Rgba kMagenta = rgba(Color::hex(0xB81F61));

// One sprite on its way from draw_all to add_pixels; xo and yo are the origin in pixels from the
// top left of the canvas.
struct Picture {
  std::string name;
  std::vector<PixelFrame> frames;
  double xo, yo;
};

// Puts the origin at half the canvas size, so a 96 by 96 button gets 48, 48. It takes one canvas
// and gives one frame; animated pictures and those with another anchor are put together in
// draw_all.
Picture centred(std::string name, const Canvas& c) {
  return {std::move(name), {c.frame()}, c.width() / 2.0, c.height() / 2.0};
}

// ---- chat panel ----

Canvas chat_tab() {
  Canvas c(84, 150);
  // The box starts at x -30 with corners of 26, so its left corners end at x -4, outside the
  // canvas: the tab has a straight left edge and rounds on the right only.
  c.glow(rounded_box(-30, 6, 76, 144, 26), {0, 0, 0, 1}, 6, 3, 3);
  c.fill(rounded_box(-30, 4, 78, 146, 26), vertical(0, shade(kSky, 0.15f), 150, shade(kSky, -0.25f)));
  // a speech bubble below the unread count
  c.fill(rounded_box(16, 78, 64, 112, 12), solid(kWhiteA));
  // The tail starts at y 110, two pixels inside the bubble that ends at 112, so no gap shows
  // between them.
  c.fill(polygon({24, 110, 38, 110, 20, 124}), solid(kWhiteA));
  // Dots at x 28, 40 and 52, even about the middle of the bubble, which runs from 16 to 64.
  for (int i = 0; i < 3; ++i) c.fill(circle(28 + i * 12.f, 95, 3.5f), solid(shade(kSky, -0.3f)));
  // Only the disc for the count is drawn; the digits are not part of the picture.
  c.fill(circle(40, 50, 20), solid(shade(kRose, -0.05f)));
  return c;
}

Canvas chat_background(int w, int h) {
  Canvas c(w, h);
  c.fill(rounded_box(0, 0, float(w), float(h), 36), vertical(0, shade(kPanel, 0.1f), float(h), shade(kPanel, -0.2f)));
  // The outline is inset by 3 pixels and its corner radius is 34 instead of 36, so that it follows
  // the rounded edge of the panel and stays inside the canvas.
  c.fill(ring(rounded_box(3, 3, w - 3.f, h - 3.f, 34), 2), solid(kEdge));
  return c;
}

// Kind 0 gives the cross, any other value the paper plane. The lighter disc is smaller and sits 2
// pixels higher than the dark one, which leaves a rim of 2 pixels at the top and 6 at the bottom,
// so the button looks raised.
Canvas round_button(Rgba base, int kind) {
  Canvas c(96, 96);
  c.glow(circle(48, 51, 40), {0, 0, 0, 1}, 5, 0, 0);
  c.fill(circle(48, 48, 42), solid(shade(base, -0.3f)));
  c.fill(circle(48, 46, 38), vertical(8, shade(base, 0.2f), 84, base));
  if (kind == 0) {  // a cross
    c.fill(unite(capsule(32, 30, 64, 62, 5), capsule(64, 30, 32, 62, 5)), solid(kWhiteA));
  } else {  // a paper plane
    c.fill(polygon({26, 48, 70, 28, 58, 68}), solid(kWhiteA));
    // The darker fold shares the tip at 70, 28 with the white plane and must be painted after it,
    // or it would be covered.
    c.fill(polygon({40, 50, 70, 28, 46, 62}), solid(shade(base, -0.25f)));
  }
  return c;
}

Canvas text_box() {
  Canvas c(460, 72);
  // This box reaches down to y 70 and the white one only to 66, so a 4-pixel strip stays visible
  // as a shadow.
  c.fill(rounded_box(2, 4, 458, 70, 20), solid({0, 0, 0, 0.35f}));
  c.fill(rounded_box(2, 2, 458, 66, 20), solid(kWhiteA));
  c.fill(ring(rounded_box(2, 2, 458, 66, 20), 1.5f), solid(kEdge));
  return c;
}

Canvas conversation_box() {
  Canvas c(603, 213);
  c.fill(rounded_box(0, 0, 603, 213, 16), solid({0, 0, 0, 0.35f}));
  c.fill(ring(rounded_box(1, 1, 602, 212, 16), 1), solid(kEdge));
  return c;
}

// ---- expressions ----

PixelFrame face(int n) {
  // The case number is the frame index of Sprite_Chat_emoji, because draw_all pushes face(0) to
  // face(9) in order; moving a case changes which face a number shows. A number without its own
  // case gets the star eyes.
  Canvas c(160, 160);
  const Rgba skin = kGold, dark = kInk;
  c.glow(circle(80, 84, 66), {0, 0, 0, 1}, 6, 0, 0);
  c.fill(circle(80, 80, 68), radial(64, 60, 90, shade(skin, 0.25f), shade(skin, -0.15f)));
  auto eyes = [&](float r) {
    c.fill(circle(56, 66, r), solid(dark));
    c.fill(circle(104, 66, r), solid(dark));
  };
  // The circle rises by depth and grows by the same amount, so the lowest point stays at y 114 for
  // any depth: with 4 the centre is 80 and the radius 34. The box cuts away what lies above y 84,
  // leaving a mouth that gets a little wider with depth.
  auto smile = [&](float depth, float w) {
    c.fill(intersect(ring(circle(80, 84 - depth, 30 + depth), w), rounded_box(40, 84, 120, 130, 0)), solid(dark));
  };
  switch (n) {
    case 0:  // smile
      eyes(8);
      smile(4, 4);
      break;
    case 1:  // laugh
      c.fill(capsule(46, 64, 66, 64, 4), solid(dark));
      c.fill(capsule(94, 64, 114, 64, 4), solid(dark));
      c.fill(intersect(circle(80, 92, 32), rounded_box(40, 92, 120, 130, 0)), solid(dark));
      // The same mouth shape, smaller and cut at y 110 instead of 92, so the tongue lies inside
      // the dark half disc.
      c.fill(intersect(circle(80, 92, 26), rounded_box(40, 110, 120, 130, 0)), solid(kRose));
      break;
    case 2:  // wink
      c.fill(circle(56, 66, 8), solid(dark));
      c.fill(capsule(94, 66, 114, 66, 4), solid(dark));
      smile(2, 4);
      break;
    case 3:  // sad
      eyes(8);
      // The circle's centre lies below the mouth, and the clip at y 110 keeps just the top of the
      // ring, which peaks at 98: an arc bent downwards.
      c.fill(intersect(ring(circle(80, 128, 30), 4), rounded_box(40, 80, 120, 110, 0)), solid(dark));
      break;
    case 4:  // angry
      eyes(7);
      c.fill(capsule(42, 48, 68, 58, 4), solid(dark));
      c.fill(capsule(118, 48, 92, 58, 4), solid(dark));
      c.fill(capsule(60, 112, 100, 112, 4), solid(dark));
      break;
    case 5:  // surprised
      eyes(9);
      c.fill(circle(80, 110, 13), solid(dark));
      break;
    case 6:  // love
      for (float ex : {56.f, 104.f}) {
        // A heart from two discs and a triangle. For ex 56 the discs reach from x 42 to 70 and the
        // triangle from 42.5 to 69.5, so the sides meet almost without a step.
        c.fill(unite(circle(ex - 6, 62, 8), circle(ex + 6, 62, 8)), solid(kRose));
        c.fill(polygon({ex - 13.5f, 65, ex + 13.5f, 65, ex, 80}), solid(kRose));
      }
      smile(4, 4);
      break;
    case 7:  // cool
      c.fill(unite(rounded_box(34, 54, 76, 78, 8), rounded_box(84, 54, 126, 78, 8)), solid(dark));
      c.fill(capsule(70, 60, 90, 60, 3), solid(dark));
      smile(2, 4);
      break;
    case 8:  // tears
      c.fill(capsule(46, 66, 66, 70, 4), solid(dark));
      c.fill(capsule(94, 70, 114, 66, 4), solid(dark));
      // A drop: the disc makes the round bottom and the triangle the tip at y 76, just under the
      // eye.
      c.fill(unite(circle(52, 92, 8), polygon({44, 90, 60, 90, 52, 76})), solid(kSky));
      c.fill(intersect(ring(circle(80, 134, 28), 4), rounded_box(40, 90, 120, 116, 0)), solid(dark));
      break;
    default:  // star eyes
      c.fill(star(56, 66, 14, 6), solid(kWhiteA));
      c.fill(star(104, 66, 14, 6), solid(kWhiteA));
      // Smaller stars over the white ones leave a thin white outline, which sets the eyes off from
      // the gold skin.
      c.fill(star(56, 66, 11, 5), solid(kRose));
      c.fill(star(104, 66, 11, 5), solid(kRose));
      smile(6, 5);
      break;
  }
  return c.frame();
}

// ---- contacts ----

std::vector<PixelFrame> turn_ring(Rgba color, int frames) {
  std::vector<PixelFrame> out;
  for (int f = 0; f < frames; ++f) {
    // One sine wave spread over the frames, scaled to 0 to 1. With 12 frames, frame 0 gives 0.5,
    // frame 3 gives 1 and frame 9 gives 0; frame 12 would equal frame 0, so the loop closes
    // without a repeated picture.
    const float pulse = 0.5f + 0.5f * std::sin(2 * kPi * f / frames);
    Canvas c(160, 160);
    c.glow(ring(circle(80, 80, 68), 4), color, 6 + 4 * pulse, 0, 0);
    c.fill(ring(circle(80, 80, 66), 6), solid(shade(color, 0.25f * pulse)));
    out.push_back(c.frame());
  }
  return out;
}

Canvas inbox_mark() {
  Canvas c(56, 56);
  c.fill(circle(28, 28, 26), solid(kRose));
  c.fill(rounded_box(13, 18, 43, 38, 3), solid(kWhiteA));
  c.fill(polygon({13, 19, 43, 19, 28, 31}), solid(shade(kRose, 0.1f)));
  return c;
}

Canvas more_tile() {
  Canvas c(150, 150);
  c.fill(circle(75, 75, 62), solid({1, 1, 1, 0.12f}));
  c.fill(ring(circle(75, 75, 62), 3), solid(kEdge));
  return c;
}

Canvas empty_tile() {
  Canvas c(150, 150);
  c.fill(circle(75, 75, 58), solid({1, 1, 1, 0.06f}));
  for (int k = 0; k < 16; ++k) {
    // Sixteen steps of 22.5 degrees, of which the dash takes the first half and the gap the
    // second. The dashes are straight, but over 11.25 degrees at radius 60 they leave the circle
    // by only about 0.3 pixel.
    const float a0 = 2 * kPi * k / 16, a1 = a0 + kPi / 16;
    c.fill(capsule(75 + 60 * std::cos(a0), 75 + 60 * std::sin(a0), 75 + 60 * std::cos(a1), 75 + 60 * std::sin(a1), 2),
           solid({1, 1, 1, 0.45f}));
  }
  return c;
}

// ---- visible players ----

Canvas player_tile_frame() {
  Canvas c(180, 180);
  c.glow(ring(circle(90, 90, 78), 4), {0, 0, 0, 1}, 6, 0, 2);
  // Just a ring; the middle stays transparent, so whatever is drawn beneath the frame shows
  // through.
  c.fill(ring(circle(90, 90, 76), 6), vertical(10, shade(kGold, 0.4f), 170, shade(kGold, -0.15f)));
  return c;
}

Canvas switch_button() {
  Canvas c(90, 90);
  c.fill(circle(45, 46, 40), solid(shade(kMagenta, -0.35f)));
  c.fill(circle(45, 44, 37), vertical(6, shade(kMagenta, 0.2f), 82, kMagenta));
  // an eye: being seen
  c.fill(intersect(circle(45, 64, 30), circle(45, 24, 30)), solid(kWhiteA));
  // The white lens is the overlap of two discs and runs from y 34 to 54, so a pupil of radius 9 at
  // its middle, 44, leaves one pixel of white above and below.
  c.fill(circle(45, 44, 9), solid(kInk));
  return c;
}

std::vector<PixelFrame> led() {
  std::vector<PixelFrame> out;
  // Frame 0 is the dark lamp and frame 1 the lit one; the frame number works as an on/off value,
  // so the order matters.
  for (int lit = 0; lit < 2; ++lit) {
    Canvas c(34, 34);
    if (lit) c.glow(circle(17, 17, 10), kMint, 5, 0, 0);
    c.fill(circle(17, 17, 11), solid(lit ? shade(kMint, 0.2f) : rgba(Color::hex(0x3A3F52))));
    c.fill(circle(14, 14, 4), solid({1, 1, 1, lit ? 0.7f : 0.2f}));
    out.push_back(c.frame());
  }
  return out;
}

Canvas antenna() {
  Canvas c(180, 180);
  c.fill(polygon({90, 70, 58, 170, 122, 170}), solid(shade(kEdge, -0.2f)));
  c.fill(circle(90, 64, 14), solid(kGold));
  // Waves with radii 32, 50 and 68 and opacity 0.8, 0.6 and 0.4. The clip at y 58 keeps the parts
  // above the ball, whose centre is at 64.
  for (int k = 1; k <= 3; ++k) {
    const float r = 14.f + 18.f * k;
    c.fill(intersect(ring(circle(90, 64, r), 4), rounded_box(0, 0, 180, 58, 0)), solid({1, 1, 1, 1.f - 0.2f * k}));
  }
  return c;
}

std::vector<PixelFrame> loading() {
  Canvas c(100, 100);
  // The dots grow from radius 4 to 9.4 and from opacity 0.25 to 0.925 around the circle, which
  // suggests a direction of turning. There is one frame, so the turning itself has to come from
  // drawing it rotated about its centre origin.
  for (int k = 0; k < 10; ++k) {
    const float a = 2 * kPi * k / 10;
    c.fill(circle(50 + 36 * std::cos(a), 50 + 36 * std::sin(a), 4 + k * 0.6f), solid({1, 1, 1, 0.25f + 0.075f * k}));
  }
  return {c.frame()};
}

// ---- popups ----

Canvas delete_button() {
  Canvas c(120, 120);
  const Rgba base = rgba(Color::hex(0xF08A12));
  c.glow(circle(60, 63, 52), {0, 0, 0, 1}, 6, 0, 0);
  c.fill(circle(60, 60, 54), solid(shade(base, -0.3f)));
  c.fill(circle(60, 58, 50), vertical(8, shade(base, 0.2f), 110, base));
  // a bin
  c.fill(rounded_box(40, 36, 80, 44, 3), solid(kWhiteA));
  c.fill(rounded_box(52, 30, 68, 38, 3), solid(kWhiteA));
  c.fill(polygon({43, 48, 77, 48, 73, 86, 47, 86}), solid(kWhiteA));
  // Slats at 53, 60 and 67, even about the middle of the bin and inside its narrowing sides.
  for (float x : {53.f, 60.f, 67.f}) c.fill(capsule(x, 54, x, 80, 1.8f), solid(shade(base, -0.2f)));
  return c;
}

std::vector<Picture> draw_all() {
  std::vector<Picture> out;
  const Canvas tab = chat_tab();
  // The origin is the middle of the left edge, the straight one, so the tab grows to the right
  // from where it is placed.
  out.push_back({"Sprite_Chat_tab", {tab.frame()}, 0, tab.height() / 2.0});
  const Canvas back = chat_background(700, 1000);
  // The origin lies 10 pixels to the right of the picture: for a width of 700 it is 710, 500.
  // Drawn at x, the panel therefore ends 10 pixels to the left of x.
  out.push_back({"Sprite_Chat_background", {back.frame()}, back.width() + 10.0, back.height() / 2.0});
  out.push_back(centred("Sprite_Chat_close", round_button(kRose, 0)));
  out.push_back(centred("Sprite_Chat_send", round_button(kMint, 1)));
  const Canvas box = text_box();
  out.push_back({"Sprite_Chat_textbox", {box.frame()}, 0, box.height() / 2.0});
  out.push_back(centred("Sprite_Chat_conversation", conversation_box()));
  std::vector<PixelFrame> faces;
  for (int n = 0; n < 10; ++n) faces.push_back(face(n));
  out.push_back({"Sprite_Chat_emoji", faces, 80, 80});
  out.push_back({"Sprite_profileRing_green", turn_ring(kMint, 12), 80, 80});
  out.push_back({"Sprite_profileRing_red", turn_ring(kRose, 12), 80, 80});
  out.push_back(centred("Sprite_inbox", inbox_mark()));
  out.push_back(centred("Sprite_ContactsSection_more", more_tile()));
  out.push_back(centred("Sprite_ContactsSection_empty", empty_tile()));
  out.push_back(centred("Sprite_Section_user", player_tile_frame()));
  out.push_back(centred("Sprite_playersOnline_button", switch_button()));
  out.push_back({"Spr_playersOnline_led", led(), 17, 17});
  out.push_back(centred("Spr_anttena", antenna()));
  out.push_back({"Sprite_loading", loading(), 50, 50});
  out.push_back(centred("Spr_Popup_button_delete", delete_button()));
  return out;
}

}  // namespace

void register_social_art(Game& game) {
  static std::once_flag once;
  static std::vector<Picture> pictures;
  // The pictures are the same for each game, so they are drawn on the first call and kept;
  // call_once makes other threads wait until the list is complete. Adding them to the sprites
  // still happens on every call, since those belong to the game.
  std::call_once(once, [] { pictures = draw_all(); });
  for (const Picture& p : pictures) game.sprites().add_pixels(p.name, p.frames, p.xo, p.yo);
  Fonts& f = game.fonts();
  // Fonts are looked up by name first, so one that is already there keeps its settings and a
  // second call adds nothing. The name says 14, but the font is added with 18.
  if (f.find("Font_texts_14") == kNoFont) f.add("Font_texts_14", 18, FontFace::bold);  // small text needs the weight to read
  if (f.find("Font_numbers_50") == kNoFont) f.add("Font_numbers_50", 50, FontFace::bold);
}

}  // namespace dd
