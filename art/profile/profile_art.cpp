// Index
//   start-up              waiting mark, confirm button, home button, digit strip
//   profile pictures      three more built-in photos, the gallery icon, the photo frame
//   ring and panel        ring buttons, name edit mark, sound button
//   settings              age backing, arrow, switch track and its on/off states, paste mark
//   registration          pictures, the choice sound, the number font
#include "art/profile/profile_art.h"

#include <cmath>
#include <mutex>

#include "art/paint/canvas.h"
#include "art/menu/menu_art.h"
#include "runtime/sound/sound.h"

namespace dd {

using namespace paint;

namespace {

constexpr float kPi = 3.14159265f;
const Rgba kWhiteA{1, 1, 1, 1};
const Rgba kInk = rgba(Color::hex(0x1B1640));
const Rgba kGold = rgba(Color::hex(0xFFD23F));
const Rgba kGoldDeep = rgba(Color::hex(0xF08A12));
const Rgba kMint = rgba(Color::hex(0x34C77B));
const Rgba kPanel = rgba(Color::hex(0x2B3163));
const Rgba kCloud = rgba(Color::hex(0xF4F6FF));
// These four follow the menu's mode buttons, so a colour changed there changes here as well. The
// menu's values are compile-time constants and thus ready when these are initialised.
const Rgba kBlue = rgba(kVsFriendsColor);
const Rgba kPink = rgba(kOnlinePlayersColor);
const Rgba kOrange = rgba(kVsCpuColor);
const Rgba kGreen = rgba(kLocalFriendsColor);

// The origin comes from the first frame, so the list must not be empty and its frames should share
// one size. Width and height are read before the frames are moved away.
ProfilePicture centred(std::string name, std::vector<PixelFrame> frames) {
  const double w = frames.front().width, h = frames.front().height;
  return {std::move(name), std::move(frames), w / 2, h / 2};
}

ProfilePicture centred(std::string name, const Canvas& c) { return centred(std::move(name), {c.frame()}); }

// A glossy disc: the base of every round button.
void disc_button(Canvas& c, Rgba base) {
  // The width alone sets the centre for both axes, so the canvas must be square. The 4 pixel
  // margin leaves room for the shadow: a canvas of 84 gives m = 42 and r = 38.
  const float m = c.width() / 2.0f, r = m - 4;
  c.glow(circle(m, m + 2, r), {0, 0, 0, 0.45f}, 3);
  c.fill(circle(m, m, r), vertical(m - r, shade(base, 0.25f), m + r, shade(base, -0.25f)));
  // With its middle at r - 1.5 and a half width of 1.5, the rim covers r - 3 to r and ends exactly
  // on the disc's edge.
  c.fill(ring(circle(m, m, r - 1.5f), 1.5f), solid(shade(base, 0.5f)), 0.8f);
  // The gloss circle is raised by its own radius, so its lowest point touches the button's centre
  // and the shine stays in the upper half. The intersection keeps it 4 pixels inside the disc.
  c.fill(intersect(circle(m, m, r - 4), circle(m, m - r * 0.9f, r * 0.9f)), solid(kWhiteA), 0.12f);
}

// ---- start-up ----

Canvas waiting_mark() {
  Canvas c(72, 72);
  const float m = 36;
  // The triangle cuts a gap out of the ring on its right side, from about 8.5 degrees above the
  // horizontal to 37 below. Its far side lies 40 pixels from the centre, beyond the ring's outer
  // radius of 31, so the cut goes right through.
  const Sdf arc = subtract(ring(circle(m, m, 26), 5), polygon({m, m, m + 40, m - 6, m + 40, m + 30}));
  c.fill(arc, vertical(8, kGold, 64, kGoldDeep));
  // The sine is subtracted because y grows downwards, which puts the dot at about (61.5, 30.8).
  // Its radius of 7 exceeds the ring's half width of 5, so it hides the upper cut end.
  c.fill(circle(m + 26 * std::cos(0.2f), m - 26 * std::sin(0.2f), 7), solid(kWhiteA));
  return c;
}

Canvas confirm_button() {
  Canvas c(280, 120);
  // A radius of 48 is half the height of 96, which makes both ends full half circles.
  const Sdf pill = rounded_box(10, 10, 270, 106, 48);
  c.glow(pill, {0, 0, 0, 0.5f}, 5, 0, 4);
  c.fill(pill, vertical(10, shade(kMint, 0.25f), 106, shade(kMint, -0.3f)));
  // Inset by 2 with a half width of 2, the light rim ends on the pill's own edge.
  c.fill(ring(rounded_box(12, 12, 268, 104, 46), 2), solid(shade(kMint, 0.55f)), 0.7f);
  c.fill(intersect(rounded_box(18, 16, 262, 56, 30), pill), solid(kWhiteA), 0.15f);
  return c;
}

Canvas home_button() {
  Canvas c(96, 96);
  disc_button(c, kBlue);
  c.fill(polygon({48, 22, 76, 48, 20, 48}), solid(kWhiteA));
  // The walls start 2 pixels above the roof's base so that no smoothed seam shows between the two.
  c.fill(rounded_box(28, 46, 68, 74, 3), solid(kWhiteA));
  c.fill(rounded_box(42, 56, 54, 74, 2), solid(shade(kBlue, -0.2f)));
  return c;
}

Canvas home_circle() {
  Canvas c(128, 128);
  c.fill(circle(64, 64, 62), solid(kCloud), 0.25f);
  c.fill(ring(circle(64, 64, 61), 2), solid(kCloud), 0.6f);
  return c;
}

std::vector<PixelFrame> digit_strip() {
  std::vector<PixelFrame> frames;
  // Frame n shows character n of kDigitFrames, so reordering that string changes which frame
  // stands for which character.
  for (const char* p = kDigitFrames; *p; ++p) {
    Canvas c(40, 56);
    c.text(std::string(1, *p), 20, 28, 46, solid(kWhiteA), 2.5f, {kInk.r, kInk.g, kInk.b, 0.9f});
    frames.push_back(c.frame());
  }
  return frames;
}

// ---- profile pictures ----

// A figure on a round background, in the look of the first built-in picture.
void figure(Canvas& c, Rgba back, Rgba body) {
  const float m = 64;
  const Sdf disc = circle(m, m, m - 1);
  c.fill(disc, vertical(0, shade(back, 0.2f), 128, shade(back, -0.2f)));
  // Head and shoulders are clipped to the disc because the shoulders run down to y = 150, past
  // both the disc and the canvas. The photos below place their extras by this head, centred at
  // (64, 48) with radius 21.
  c.fill(intersect(circle(m, 48, 21), disc), solid(body));
  c.fill(intersect(rounded_box(24, 80, 104, 150, 38), disc), solid(body));
}

Canvas photo_cap() {
  Canvas c(128, 128);
  figure(c, kPink, kCloud);
  // a cap with a peak
  c.fill(intersect(circle(64, 46, 23), rounded_box(30, 18, 98, 40, 4)), solid(kGold));
  // The peak runs to x = 98, past the head's right edge at 85, which makes the cap face right.
  c.fill(rounded_box(60, 34, 98, 42, 4), solid(kGoldDeep));
  return c;
}

Canvas photo_glasses() {
  Canvas c(128, 128);
  figure(c, kOrange, kCloud);
  // The lenses sit 9 pixels either side of the head's middle at 64. Their rims are centred at 62
  // and 66 on the inner sides, so the bridge from 60 to 68 overlaps both.
  for (float cx : {55.f, 73.f}) c.fill(ring(circle(cx, 48, 7), 2.2f), solid(kInk));
  c.fill(capsule(60, 47, 68, 47, 1.5f), solid(kInk));
  return c;
}

Canvas photo_star() {
  Canvas c(128, 128);
  figure(c, kGreen, kCloud);
  c.fill(star(64, 108, 16, 7), solid(kGold));
  return c;
}

Canvas gallery_icon() {
  Canvas c(128, 128);
  disc_button(c, rgba(Color::hex(0x6C4BD8)));
  c.fill(rounded_box(30, 36, 98, 92, 8), solid(kWhiteA));
  c.fill(rounded_box(36, 42, 92, 86, 4), solid(rgba(Color::hex(0x8FD3FF))));
  // The hills end in the window's bottom corners, so they are clipped to its rounded box;
  // otherwise their sharp tips would cover the white border.
  c.fill(intersect(polygon({36, 86, 56, 58, 72, 78, 80, 68, 92, 86}), rounded_box(36, 42, 92, 86, 4)),
         solid(kGreen));
  c.fill(circle(80, 54, 6), solid(kGold));
  return c;
}

// The ring around the photo; a highlight travels round it over the frames.
std::vector<PixelFrame> photo_frame() {
  std::vector<PixelFrame> frames;
  const float m = 110;
  for (int f = 0; f < 8; ++f) {
    Canvas c(220, 220);
    c.glow(ring(circle(m, m, 103), 5), {0, 0, 0, 0.4f}, 4, 0, 3);
    // The ring's outer edge is at 103 + 6 = 109, one pixel inside the canvas's half width of 110.
    c.fill(ring(circle(m, m, 103), 6), vertical(0, kGold, 220, kGoldDeep));
    // Each frame turns the highlight by 45 degrees. Frame 0 has it at the right, (213, 110), and
    // frame 2 at the top, (110, 7), so it runs anticlockwise; a ninth frame would equal the first,
    // which lets the strip loop.
    const float a = f * 2 * kPi / 8;
    c.fill(intersect(ring(circle(m, m, 103), 6), circle(m + 103 * std::cos(a), m - 103 * std::sin(a), 22)),
           solid(kWhiteA), 0.7f);
    frames.push_back(c.frame());
  }
  return frames;
}

// ---- ring buttons ----

void icon_pencil(Canvas& c, float m, float s, Rgba ink) {
  // The shaft rises from lower left to upper right and the triangle adds the tip. For m = 22 and s
  // = 0.75 the shaft runs from (11.5, 32.5) to (31, 13) and the tip is at (7, 37).
  c.fill(capsule(m - 14 * s, m + 14 * s, m + 12 * s, m - 12 * s, 6 * s), solid(ink));
  c.fill(polygon({m - 20 * s, m + 20 * s, m - 17 * s, m + 8 * s, m - 8 * s, m + 17 * s}), solid(ink));
}

// The name must match an entry of ring_buttons() exactly, including case. The last branch takes
// whatever the others do not, so a new entry without its own branch would get the envelope.
Canvas ring_button(const std::string& name) {
  Canvas c(84, 84);
  const float m = 42;
  if (name == "edit_pic") {
    disc_button(c, kBlue);
    c.fill(rounded_box(22, 30, 62, 58, 6), solid(kWhiteA));
    c.fill(rounded_box(34, 25, 50, 32, 2), solid(kWhiteA));
    c.fill(ring(circle(m, 44, 8), 2.5f), solid(kBlue));
  } else if (name == "statistics") {
    disc_button(c, kOrange);
    for (int i = 0; i < 3; ++i) {
      const float h = 12 + i * 9;
      // The three bars are 12, 21 and 30 high and share the base line y = 60; each is 10 wide with
      // a gap of 3.
      c.fill(rounded_box(24 + i * 13, 60 - h, 34 + i * 13, 60, 2), solid(kWhiteA));
    }
  } else if (name == "setting") {
    disc_button(c, rgba(Color::hex(0x5A6275)));
    Sdf gear = circle(m, m, 15);
    for (int i = 0; i < 8; ++i) {
      const float a = i * kPi / 4;
      // Each tooth is a capsule from the centre, reaching 19 + 4.5 = 23.5 pixels against the hub's
      // 15. They all cross the middle, so the hole is subtracted only after the last one is
      // joined.
      gear = unite(gear, capsule(m, m, m + 19 * std::cos(a), m + 19 * std::sin(a), 4.5f));
    }
    c.fill(subtract(gear, circle(m, m, 6)), solid(kWhiteA));
  } else if (name == "Help") {
    disc_button(c, kGreen);
    c.text("?", m, m + 1, 44, solid(kWhiteA), 0, kInk);
  } else if (name == "Share") {
    disc_button(c, kPink);
    // The middle entry is the dot both lines meet at, so the order of the points matters.
    const float p[3][2] = {{54, 26}, {28, 42}, {54, 58}};
    c.fill(capsule(p[0][0], p[0][1], p[1][0], p[1][1], 2.5f), solid(kWhiteA));
    c.fill(capsule(p[2][0], p[2][1], p[1][0], p[1][1], 2.5f), solid(kWhiteA));
    for (const auto& q : p) c.fill(circle(q[0], q[1], 7), solid(kWhiteA));
  } else if (name == "Facebook") {
    disc_button(c, rgba(Color::hex(0x3B5BDB)));
    c.text("f", m + 1, m + 3, 50, solid(kWhiteA), 0, kInk);
  } else {  // email
    disc_button(c, rgba(Color::hex(0x12A3B8)));
    c.fill(rounded_box(22, 28, 62, 56, 4), solid(kWhiteA));
    // Taking the smaller triangle from the larger leaves a V-shaped band, painted in the button's
    // own colour so that the flap's fold looks cut out of the white envelope.
    c.fill(subtract(polygon({22, 29, 62, 29, 42, 46}), polygon({26, 29, 58, 29, 42, 41})), solid(rgba(Color::hex(0x12A3B8))));
  }
  return c;
}

Canvas name_edit_mark() {
  Canvas c(44, 44);
  c.fill(circle(22, 22, 20), solid(kCloud), 0.2f);
  icon_pencil(c, 22, 0.75f, kWhiteA);
  return c;
}

std::vector<PixelFrame> sound_button() {
  std::vector<PixelFrame> frames;
  // The loop value is also the frame number: frame 0 is the muted look, frame 1 the sounding one.
  for (int on = 0; on < 2; ++on) {
    Canvas c(96, 96);
    disc_button(c, on ? kBlue : rgba(Color::hex(0x5A6275)));
    c.fill(polygon({26, 40, 38, 40, 52, 26, 52, 70, 38, 56, 26, 56}), solid(kWhiteA));
    if (on) {
      // The rings are centred on the speaker's wide edge at x = 52; the boxes keep only the parts
      // to its right, which turns them into sound waves.
      c.fill(intersect(ring(circle(52, 48, 12), 2.5f), rounded_box(56, 20, 90, 76, 0)), solid(kWhiteA));
      c.fill(intersect(ring(circle(52, 48, 22), 2.5f), rounded_box(58, 10, 96, 86, 0)), solid(kWhiteA));
    } else {
      c.fill(capsule(60, 38, 76, 58, 3), solid(kPink));
      c.fill(capsule(60, 58, 76, 38, 3), solid(kPink));
    }
    frames.push_back(c.frame());
  }
  return frames;
}

// ---- settings ----

Canvas age_backing() {
  Canvas c(200, 140);
  const Sdf box = rounded_box(6, 6, 194, 134, 26);
  c.fill(box, vertical(6, shade(kPanel, 0.3f), 134, shade(kPanel, -0.1f)));
  c.fill(ring(rounded_box(7, 7, 193, 133, 25), 2), solid(kGold), 0.8f);
  return c;
}

Canvas age_arrow() {
  Canvas c(90, 90);
  disc_button(c, kOrange);
  c.fill(polygon({30, 45, 56, 26, 56, 64}), solid(kWhiteA));
  return c;
}

Canvas switch_track() {
  Canvas c(130, 70);
  c.glow(rounded_box(6, 6, 124, 64, 29), {0, 0, 0, 0.45f}, 3, 0, 2);
  c.fill(rounded_box(6, 6, 124, 64, 29), solid(shade(kPanel, -0.3f)));
  return c;
}

// Uses the same canvas size as switch_track, so with both origins centred a state drawn at the
// track's position lines up. Its box is 3 pixels smaller on each side, which leaves the dark track
// visible as a rim.
Canvas switch_state(bool on) {
  Canvas c(130, 70);
  const Rgba track = on ? kMint : rgba(Color::hex(0x5A6275));
  c.fill(rounded_box(9, 9, 121, 61, 26), vertical(9, shade(track, 0.2f), 61, shade(track, -0.2f)));
  // The two knob positions mirror each other about the middle of the canvas, (94 + 36) / 2 = 65.
  const float kx = on ? 94 : 36;
  c.fill(circle(kx, 35, 22), vertical(13, kWhiteA, 57, kCloud));
  c.fill(ring(circle(kx, 35, 22), 1), solid(kInk), 0.25f);
  return c;
}

Canvas paste_mark() {
  Canvas c(100, 100);
  disc_button(c, kBlue);
  c.fill(rounded_box(30, 26, 70, 78, 6), solid(kWhiteA));
  c.fill(rounded_box(40, 20, 60, 32, 4), solid(kGold));
  for (int i = 0; i < 3; ++i) c.fill(capsule(38, 44 + i * 10.f, 62, 44 + i * 10.f, 2), solid(shade(kBlue, -0.1f)));
  return c;
}

}  // namespace

// The button's name becomes part of the sprite's name, as in Sprite_ProfileSection_setting, so
// renaming an entry of ring_buttons() also renames its sprite.
std::string ring_button_sprite(const std::string& button) { return "Sprite_ProfileSection_" + button; }

const std::vector<std::string>& ring_buttons() {
  static const std::vector<std::string> names = {"edit_pic", "statistics", "setting", "Help", "Share", "Facebook", "email"};
  return names;
}

// Draws everything anew on each call and keeps nothing; register_profile_art holds the copy that
// is reused. Every picture but the flags, which bring their own origins, goes through centred.
std::vector<ProfilePicture> draw_profile_art() {
  std::vector<ProfilePicture> out;
  out.push_back(centred(kSpriteWaiting, waiting_mark()));
  out.push_back(centred(kSpriteInitOk, confirm_button()));
  out.push_back(centred(kSpriteHome, home_button()));
  out.push_back(centred(kSpriteHomeCircle, home_circle()));
  out.push_back(centred(kSpriteNumbers, digit_strip()));
  out.push_back(centred("Sprite_profile_2", photo_cap()));
  out.push_back(centred("Sprite_profile_3", photo_glasses()));
  out.push_back(centred("Sprite_profile_4", photo_star()));
  out.push_back(centred(kSpriteGallery, gallery_icon()));
  out.push_back(centred(kSpritePhotoFrame, photo_frame()));
  // Drawing from the shared list of names keeps the pictures and the names in step.
  for (const std::string& b : ring_buttons()) out.push_back(centred(ring_button_sprite(b), ring_button(b)));
  out.push_back(centred(kSpriteNameEdit, name_edit_mark()));
  out.push_back(centred(kSpriteSoundButton, sound_button()));
  out.push_back(centred(kSpriteSettingsAge, age_backing()));
  out.push_back(centred(kSpriteSettingsArrow, age_arrow()));
  out.push_back(centred(kSpriteSettingsSwitch, switch_track()));
  out.push_back(centred(kSpriteSettingsOn, switch_state(true)));
  out.push_back(centred(kSpriteSettingsOff, switch_state(false)));
  out.push_back(centred(kSpritePaste, paste_mark()));
  for (ProfilePicture& f : draw_flags()) out.push_back(std::move(f));
  return out;
}

// The waiting mark stands for the whole set: once it is found, neither the other pictures nor the
// choice sound are registered again. It therefore has to stay in draw_profile_art.
void register_profile_art(Game& game) {
  // Both the start-up screens and the menu register these; the second call has nothing to do.
  if (game.sprites().find(kSpriteWaiting) != kNoSprite) return;
  // The guard and the pictures outlive any one game, so a second game in the same process
  // registers the finished pixels without drawing them again.
  static std::once_flag once;
  static std::vector<ProfilePicture> pictures;
  std::call_once(once, [] { pictures = draw_profile_art(); });
  for (const ProfilePicture& p : pictures) game.sprites().add_pixels(p.name, p.frames, p.xorigin, p.yorigin);
  const SoundEnvelope pluck{0.002, 0.04, 0.5, 0.08};
  game.sound().register_sound(kSoundChoice, synth::concat({synth::tone(880, 0.06, Waveform::sine, pluck, 0.3),
                                                           synth::tone(1320, 0.1, Waveform::sine, pluck, 0.3)}));
}

NumberFont& number_font(Game& game) { return game.registration<NumberFont>(); }

FontId register_number_font(Game& game) {
  // The numbers are drawn with the bold face at the height of the digit strip's glyphs.
  const FontId existing = game.fonts().find("Font_Numbers");
  // A font already registered under this name wins, so repeated calls return the same id instead
  // of adding another.
  return existing != kNoFont ? existing : game.fonts().add("Font_Numbers", 40, FontFace::bold);
}

}  // namespace dd
