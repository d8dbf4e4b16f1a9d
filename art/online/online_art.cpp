/*
 * Paints the online screens' pictures and registers each as a one-frame sprite with its origin in
 * pixels. Every painter returns a finished canvas, which the add helper turns into a frame. The
 * presence bar doubles as the marker that the whole set is already registered.
 */
#include "art/online/online_art.h"

#include "art/paint/canvas.h"
#include "runtime/game.h"

namespace dd {
namespace {

using namespace paint;

constexpr Rgba kWhiteA{1, 1, 1, 1};
constexpr Rgba kInk{0.07f, 0.22f, 0.40f, 1};
constexpr Rgba kBlue{0.075f, 0.40f, 0.66f, 1};
constexpr Rgba kGold{0.98f, 0.76f, 0.25f, 1};

// The origin counts from the picture's top left: callers pass half the size to centre a picture,
// and 0, 0 for the bar, whose left end has to stay put.
void add(Game& game, const char* name, const Canvas& c, double xo, double yo) {
  game.sprites().add_pixels(name, {c.frame()}, xo, yo);
}

// A rounded white bar, 200 x 14; the presence bar shows its left part.
Canvas presence_bar() {
  Canvas c(200, 14);
  // The box is 13 pixels high and its radius is half of that, so both ends are full half circles.
  c.fill(rounded_box(0.5f, 0.5f, 199.5f, 13.5f, 6.5f), vertical(0, kWhiteA, 14, {0.85f, 0.9f, 0.95f, 1}));
  return c;
}

// A bell with a small clapper, 120 x 120.
Canvas notification_bell() {
  Canvas c(120, 120);
  c.glow(circle(60, 62, 46), {0, 0, 0, 0.35f}, 6, 0, 3);
  // The circle rounds off the polygon's flat top: it rises to y = 16, ten pixels above the edge at
  // y = 26.
  Sdf body = unite(polygon({30, 84, 38, 42, 50, 26, 70, 26, 82, 42, 90, 84}), circle(60, 34, 18));
  body = unite(body, rounded_box(22, 80, 98, 90, 5));
  c.fill(body, vertical(20, shade(kGold, 0.3f), 90, shade(kGold, -0.2f)));
  c.fill(circle(60, 98, 9), solid(shade(kGold, -0.3f)));
  c.fill(circle(60, 16, 6), solid(shade(kGold, -0.1f)));
  return c;
}

// A white rounded button of w x h with a blue edge.
Canvas button(int w, int h) {
  Canvas c(w, h);
  c.glow(rounded_box(4, 6, w - 4.f, h - 2.f, 18), {0, 0, 0, 0.35f}, 5, 0, 3);
  // The face stops 5 pixels short of the bottom, which leaves room for the shadow that is shifted
  // 3 pixels down.
  c.fill(rounded_box(3, 3, w - 3.f, h - 5.f, 18), vertical(0, kWhiteA, h, {0.84f, 0.9f, 0.97f, 1}));
  c.fill(ring(rounded_box(3, 3, w - 3.f, h - 5.f, 18), 2), solid(kBlue));
  return c;
}

// Three joined dots: the share sign, 90 x 90.
Canvas share_icon() {
  Canvas c(90, 90);
  Sdf lines = unite(capsule(24, 45, 66, 20, 4), capsule(24, 45, 66, 70, 4));
  c.fill(lines, solid(kInk));
  c.fill(unite(unite(circle(24, 45, 13), circle(66, 20, 13)), circle(66, 70, 13)), solid(kInk));
  return c;
}

// The section's title, 520 x 110.
Canvas lettering() {
  Canvas c(520, 110);
  c.text("vs Friends", 260, 55, 78, vertical(20, kWhiteA, 90, {0.8f, 0.9f, 1, 1}), 5, kInk);
  return c;
}

}  // namespace

void register_online_art(Game& game) {
  // Only this one name is looked up, so a picture added to the list below needs no check of its
  // own.
  if (game.sprites().find("Sprite_presence_bar") != kNoSprite) return;
  add(game, "Sprite_presence_bar", presence_bar(), 0, 0);
  add(game, "Sprite_Notification", notification_bell(), 60, 60);
  add(game, "Sprite_vsFriendSection_button", button(200, 110), 100, 55);
  add(game, "Sprite_vsFriendSection_putCode", button(380, 76), 190, 38);
  add(game, "Share_icon", share_icon(), 45, 45);
  add(game, "Sprite_vsFriendSection_lettering", lettering(), 260, 55);
}

}  // namespace dd
