/*
 * Draws a small set of pictures from layered shapes and hands them, with a font and a two-note
 * chime, to a game. Every drawing function paints its own canvas from back to front, so the order
 * of the fills decides what covers what, and returns finished frames. A process-wide list draws
 * them on first use and pairs the frames with a sprite name and an origin. Registration copies
 * nothing out of that list itself: it walks it for the given game, then adds the font and the
 * chime only where the game has none.
 */
#include "art/notify/notify_art.h"

#include <mutex>
#include <vector>

#include "art/paint/canvas.h"
#include "runtime/sound/sound.h"
#include "ui/popup/share_button.h"

namespace dd {

using namespace paint;

namespace {

struct Picture {
  const char* name;
  std::vector<PixelFrame> frames;
  double xo, yo;
};

const Rgba kPanel = rgba(Color::hex(0x2B2F6B));
const Rgba kPanelEdge = rgba(Color::hex(0x6C74D8));
const Rgba kGold = rgba(Color::hex(0xFFD23F));
const Rgba kInk = rgba(Color::hex(0x1B1640));
const Rgba kCoral = rgba(Color::hex(0xF25C54));
const Rgba kWhiteA{1, 1, 1, 1};

// A rounded tab whose left end is square, so it reads as coming out of the screen's edge.
PixelFrame banner_body() {
  Canvas c(320, 100);
  // Starting 30 pixels left of the canvas keeps the left corners, at most 26 pixels in radius, out
  // of the picture. A start closer than the radius would let their curve show.
  c.glow(rounded_box(-30, 8, 314, 94, 24), {0, 0, 0, 0.45f}, 5, 0, 3);
  c.fill(rounded_box(-30, 4, 316, 96, 26), vertical(4, shade(kPanelEdge, 0.1f), 96, kPanelEdge));
  // Inset by 4 pixels from the box before it, which leaves that much of the lighter edge colour
  // visible at the top, right and bottom.
  c.fill(rounded_box(-30, 8, 312, 92, 22), vertical(8, shade(kPanel, 0.12f), 92, shade(kPanel, -0.15f)));
  // the photo's well
  c.fill(circle(50, 50, 44), solid(shade(kPanel, -0.35f)));
  return c.frame();
}

PixelFrame banner_close() {
  Canvas c(44, 44);
  c.fill(circle(22, 22, 19), solid(shade(kPanel, -0.3f)));
  c.fill(ring(circle(22, 22, 19), 1.5f), solid(kPanelEdge));
  c.fill(capsule(15, 15, 29, 29, 2.6f), solid(kWhiteA));
  c.fill(capsule(29, 15, 15, 29, 2.6f), solid(kWhiteA));
  return c.frame();
}

// All offsets scale with s around (cx, cy), so one drawing serves both sizes. The bell reaches
// from cy - 55 * s (knob) to cy + 59 * s (clapper): at cy = 76 and s = 1 that is 21 to 135 on a
// canvas 160 high.
void bell(Canvas& c, float cx, float cy, float s, Rgba body) {
  const Sdf dome = unite(circle(cx, cy - 10 * s, 34 * s), rounded_box(cx - 34 * s, cy - 10 * s, cx + 34 * s, cy + 30 * s, 4 * s));
  const Sdf skirt = rounded_box(cx - 48 * s, cy + 22 * s, cx + 48 * s, cy + 38 * s, 8 * s);
  // Dome and skirt are joined before filling so that one gradient runs across both without a seam.
  c.fill(unite(dome, skirt), vertical(cy - 44 * s, shade(body, 0.3f), cy + 38 * s, shade(body, -0.2f)));
  c.fill(circle(cx, cy + 48 * s, 11 * s), solid(shade(body, -0.25f)));
  c.fill(circle(cx, cy - 48 * s, 7 * s), solid(shade(body, -0.1f)));
}

PixelFrame notification_bell() {
  Canvas c(160, 160);
  c.glow(circle(80, 80, 60), {1, 0.85f, 0.3f, 0.5f}, 14);
  bell(c, 80, 76, 1, kGold);
  return c.frame();
}

PixelFrame notifications_off() {
  Canvas c(90, 90);
  c.fill(circle(45, 45, 40), solid(shade(kPanel, -0.2f)));
  c.fill(ring(circle(45, 45, 40), 2), solid(kPanelEdge));
  bell(c, 45, 42, 0.55f, shade(kWhiteA, -0.15f));
  // The wider dark stroke goes first; the coral one over it leaves a 1.5 pixel outline that
  // separates the strike from the pale bell.
  c.fill(capsule(22, 22, 68, 68, 4.5f), solid(kInk));
  c.fill(capsule(22, 22, 68, 68, 3), solid(kCoral));
  return c.frame();
}

// Frame 0: the card with a dark window where the capture goes; frame 1: a thin frame and the
// "tap to share" ribbon drawn over the capture.
std::vector<PixelFrame> share_card() {
  const float w = kShareCardWidth, h = kShareCardHeight, m = 60;
  Canvas card(kShareCardWidth, kShareCardHeight);
  card.glow(rounded_box(8, 14, w - 8, h - 4, 34), {0, 0, 0, 0.5f}, 8, 0, 6);
  card.fill(rounded_box(6, 6, w - 6, h - 10, 34), vertical(0, shade(kPanelEdge, 0.15f), h, kPanel));
  // The capture area is 440 x 780 (560 - 2 * 60 by 900 - 2 * 60); the dark window reaches 6 pixels
  // past it on each side.
  card.fill(rounded_box(m - 6, m - 6, w - m + 6, h - m + 6, 10), solid(kInk));
  // The overlay has the card's full size, so both frames line up under the sprite's single origin.
  Canvas over(kShareCardWidth, kShareCardHeight);
  over.fill(ring(rounded_box(m, m, w - m, h - m, 6), 3), solid(kGold));
  // The ribbon is centred on the lower edge of the capture area: with h - m = 840 it covers y 816
  // to 864, half over the capture and half over the card.
  over.fill(rounded_box(w / 2 - 120, h - m - 24, w / 2 + 120, h - m + 24, 24), solid(kGold));
  over.text("Tap to share", w / 2, h - m, 26, solid(kInk), 0, kInk);
  return {card.frame(), over.frame()};
}

// The result popups' share button: a gold disc with the share mark (three joined dots).
PixelFrame share_button() {
  Canvas c(84, 84);
  c.glow(circle(42, 44, 36), {0, 0, 0, 0.4f}, 5);
  c.fill(circle(42, 42, 38), solid(shade(kGold, -0.35f)));
  c.fill(circle(42, 41, 35), vertical(6, shade(kGold, 0.2f), 78, kGold));
  const float lx = 30, ly = 42, rx = 55, ty = 28, by = 56;
  c.fill(unite(capsule(lx, ly, rx, ty, 3.2f), capsule(lx, ly, rx, by, 3.2f)), solid(kInk));
  c.fill(unite(circle(lx, ly, 7.5f), unite(circle(rx, ty, 7.5f), circle(rx, by, 7.5f))), solid(kInk));
  return c.frame();
}

const std::vector<Picture>& pictures() {
  static std::once_flag once;
  static std::vector<Picture> all;
  // Concurrent first callers wait here until the list is full; it is not changed afterwards, so
  // the returned reference can be read for the rest of the process.
  std::call_once(once, [] {
    all.push_back({kSpriteBannerBody, {banner_body()}, 0, 50});
    all.push_back({kSpriteBannerClose, {banner_close()}, 22, 22});
    all.push_back({kSpriteNotification, {notification_bell()}, 80, 80});
    all.push_back({kSpriteNotificationsOff, {notifications_off()}, 0, 0});
    // The 2.0 keeps the division in floating point, so an odd card width would still give an exact
    // centre.
    all.push_back({kSpriteShareCard, share_card(), kShareCardWidth / 2.0, 0});
    all.push_back({kSprButtonShare, {share_button()}, 42, 42});
  });
  return all;
}

}  // namespace

void register_notify_art(Game& game) {
  for (const Picture& p : pictures()) game.sprites().add_pixels(p.name, p.frames, p.xo, p.yo);
  if (game.fonts().find("Font_texts_14") == kNoFont) game.fonts().add("Font_texts_14", 18, FontFace::bold);  // small text needs the weight to read
  if (!game.sound().has_sound(kSoundChime)) {
    // two soft bell notes, the second a fifth above
    const SoundEnvelope bell_env{0.003, 0.25, 0.2, 0.3};
    // 880 * 3 / 2 = 1320 gives the fifth; changing one pitch means changing the other to keep the
    // interval.
    game.sound().register_sound(kSoundChime, synth::concat({synth::tone(880, 0.16, Waveform::sine, bell_env, 0.35),
                                                            synth::tone(1320, 0.3, Waveform::sine, bell_env, 0.3)}));
  }
}

}  // namespace dd
