// The demonstration room: pictures made by code, text, gradients, circles, a photo cut to a
// circle, particles and presses. It stands in until the game's own screens are registered.
#include <cmath>
#include <string>

#include "app/app.h"
#include "runtime/circle_cut.h"
#include "runtime/platform/platform.h"

namespace dd::app {
namespace {

// Paints small pictures pixel by pixel, then registers them with two fonts and a room that shows
// them moving, drawn and pressed. The painters return square frames whose pixels are packed by
// rgba, and register_demo_room stores them under names. The room's objects look those names up
// later, so registration has to come before the room starts. One controller owns the particles and
// the typed text and draws the shapes and words, while eight balls bounce about and change picture
// when pressed.
constexpr double kPi = 3.14159265358979323846;

// Red goes in the top byte and alpha in the lowest. Alpha is clamped first so that it cannot spill
// into the colour bytes: 0.5 becomes lround(127.5) = 128, or 0x80.
std::uint32_t rgba(Color c, double a) {
  const auto av = static_cast<std::uint32_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255));
  return (std::uint32_t(c.r) << 24) | (std::uint32_t(c.g) << 16) | (std::uint32_t(c.b) << 8) | av;
}

// A shaded ball with a soft edge.
PixelFrame ball(int size, Color base) {
  PixelFrame p{size, size, std::vector<std::uint32_t>(std::size_t(size) * size)};
  // One pixel less than half the size keeps the soft rim inside the frame: a 72-pixel ball has
  // radius 35.
  const double r = size / 2.0 - 1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The added half measures from the pixel's centre, which keeps the ball symmetric in an
      // even-sized frame.
      const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
      const double d = std::hypot(dx, dy);
      // Coverage falls from 1 to 0 across one pixel at the rim. With r = 35, distance 34.5 is
      // opaque, 35 gives 0.5 and 35.5 is clear.
      const double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
      // The highlight's centre lies up and to the left by 0.35 of the radius on both axes, and its
      // light fades to nothing 1.6 radii away.
      const double light = std::clamp(1.0 - std::hypot(dx + r * 0.35, dy + r * 0.35) / (1.6 * r), 0.0, 1.0);
      p.rgba[std::size_t(y) * size + x] = rgba(merge_color(base, kWhite, light * 0.7), cover);
    }
  return p;
}

// A five-pointed star, antialiased by 4x4 supersampling.
PixelFrame star(int size, Color c) {
  PixelFrame p{size, size, std::vector<std::uint32_t>(std::size_t(size) * size)};
  // R is the reach of the tips and r that of the notches between them: 23 and 10.35 for a 48-pixel
  // star.
  const double R = size / 2.0 - 1, r = R * 0.45;
  auto inside = [&](double x, double y) {
    // The y difference is negated because rows run downwards. Taking off a quarter turn puts angle
    // 0 straight up, so one tip points up.
    const double a = std::atan2(-(y - size / 2.0), x - size / 2.0) - kPi / 2;
    const double d = std::hypot(x - size / 2.0, y - size / 2.0);
    // fmod keeps the sign of its input and the angle can be as low as -1.5 pi, so 10 pi is added
    // to make it positive. That is exactly 25 points of 2 pi / 5, so the star does not turn.
    double t = std::fmod(a + 10 * kPi, 2 * kPi / 5) / (2 * kPi / 5);  // 0..1 within one point
    t = std::abs(t - 0.5) * 2;                                          // 1 at a tip, 0 between
    // Squaring t bends the edges inward: at t = 0.5 the limit is 10.35 + 12.65 * 0.25, about 13.5,
    // not the midpoint.
    return d <= r + (R - r) * t * t;
  };
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      // Alpha is the share of the 16 samples that fell inside, so 8 hits give 0.5.
      p.rgba[std::size_t(y) * size + x] = rgba(c, hits / 16.0);
    }
  return p;
}

// A "photo": sky, sun and hills.
PixelFrame photo(int size) {
  PixelFrame p{size, size, std::vector<std::uint32_t>(std::size_t(size) * size)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Working in fractions of the size lets the same scene fill a frame of any size.
      const double fy = double(y) / size, fx = double(x) / size;
      Color c = merge_color(Color::hex(0x1366A9), Color::hex(0x9FD8FF), fy);
      if (std::hypot(fx - 0.7, fy - 0.3) < 0.12) c = Color::hex(0xFFE066);
      // The hills' top edge waves between 0.57 and 0.73 of the height. The sun ends at 0.42, so
      // the two do not meet.
      if (fy > 0.65 + 0.08 * std::sin(fx * 9)) c = merge_color(Color::hex(0x2E8B57), Color::hex(0x145A32), fy);
      p.rgba[std::size_t(y) * size + x] = rgba(c, 1);
    }
  return p;
}

struct Obj_demo_ball : Instance {
  int presses = 0;
  void on_create() override {
    sprite_index = game().sprites().find("Sprite_demo_ball");
    // The sprite's two pictures are the two ball colours, so the animation is held still and
    // on_pressed picks the picture.
    image_speed = 0;
    speed = 3 + game().random(4);
    direction = game().random(360);
  }
  void on_step() override {
    // Bounce off the room's edges.
    if (x < 40 || x > game().room_width() - 40) set_hvspeed(-hspeed(), vspeed());
    // The limits apply to the ball's centre, where the sprite has its origin. At the top, 260
    // turns the ball back before its centre reaches the 240-high title band.
    if (y < 260 || y > game().room_height() - 40) set_hvspeed(hspeed(), -vspeed());
  }
  void on_pressed() override {
    ++presses;
    // Odd presses show the second picture and even ones the first.
    image_index = presses % 2;
    game().debug_log("demo: ball pressed " + std::to_string(presses) + " times");
  }
};

// Its press count is separate from the balls' own counts and is the one on_draw_gui shows.
struct Obj_demo_controller : Instance {
  ParticleSystemId system = kNoParticles;
  ParticleTypeId sparkle = kNoParticles, stars = kNoParticles;
  SpriteId cut = kNoSprite;
  int presses = 0;
  std::string typed;

  void on_create() override {
    Particles& p = game().particles();
    system = p.system_create(-10);
    ParticleType t;
    t.shape = ParticleShape::disk;
    t.life_min = 30;
    t.life_max = 60;
    t.size_min = 0.15;
    t.size_max = 0.4;
    t.size_incr = -0.004;
    t.speed_min = 1;
    t.speed_max = 4;
    t.direction_min = 0;
    t.direction_max = 360;
    t.gravity = 0.08;
    t.color_start = kYellow;
    t.color_mid = kOrange;
    t.color_end = kRed;
    t.alpha_start = 1;
    t.alpha_mid = 0.8;
    t.alpha_end = 0;
    sparkle = p.type_create(t);
    // The same description is reused for the stars, so life, speed, direction, gravity and fading
    // carry over from the sparkles. A change to those above alters both types.
    t.sprite = game().sprites().find("Sprite_demo_star");
    t.size_min = 0.4;
    t.size_max = 0.8;
    t.orientation_max = 360;
    t.orientation_incr = 4;
    t.color_start = t.color_mid = t.color_end = kWhite;
    stars = p.type_create(t);
    // The cut is made once here and kept, and on_draw skips it when the result is kNoSprite.
    cut = cut_to_circle(game(), game().sprites().find("Sprite_demo_photo"), 160, 160, 80, 80, 256);
    // Text typed before this object existed is dropped, so it does not turn up in the typed line.
    game().input().keyboard_string().clear();
  }

  void on_step() override {
    // Two bursts run on their own beats: 12 sparkles at a random spot every 10 frames and 3 stars
    // from a fixed one every 25. Both fall together on multiples of 50.
    if (game().frame() % 10 == 0)
      game().particles().emit(system, 120 + game().random(480), 700 + game().random(300), sparkle, 12);
    if (game().frame() % 25 == 0) game().particles().emit(system, 360, 1100, stars, 3);
    // This is a reference to the input's own buffer. Emptying it after the copy keeps the same
    // characters from being added again in the next step.
    std::string& buffer = game().input().keyboard_string();
    if (!buffer.empty()) {
      typed += buffer;
      buffer.clear();
    }
    if (game().input().key_pressed(kKeyBackspace) && !typed.empty()) typed.pop_back();
    // F1 shows a message box; its answer comes back through the platform.
    if (game().input().key_pressed(kKeyF1))
      game().platform().show_message("This is a message box. It stays on top of every screen until OK is pressed.");
    for (const MessageAnswer& a : game().platform().poll_messages())
      game().debug_log("demo: message " + std::to_string(a.id) + (a.acknowledged ? " acknowledged" : " closed"));
  }

  void on_global_pressed() override {
    ++presses;
    game().debug_log("demo: press at " + std::to_string(std::lround(game().mouse_x())) + " " +
                     std::to_string(std::lround(game().mouse_y())));
    game().particles().emit(system, game().mouse_x(), game().mouse_y(), sparkle, 30);
  }

  void on_draw() override {
    Draw& d = game().draw();
    const double w = game().room_width();
    d.set_alpha(1);
    d.rectangle_color(0, 0, w, 240, Color::hex(0x232749), Color::hex(0xB81F61), Color::hex(0x492749),
                      Color::hex(0x1366A9), false);
    d.set_font(game().fonts().find("Font_demo_title"));
    d.set_halign(HAlign::center);
    d.set_valign(VAlign::middle);
    d.set_color(kWhite);
    d.text(w / 2, 90, "Droplane Didizu");
    d.set_font(game().fonts().find("Font_demo_text"));
    d.set_color(kYellow);
    d.text(w / 2, 170, "runtime demonstration");
    // Circles: filled, outlined, two-coloured, and a pie made as a triangle fan.
    d.set_color(Color::hex(0x00FFFF));
    d.circle(120, 400, 60, false);
    d.set_color(kWhite);
    d.circle(280, 400, 60, true);
    d.circle_color(440, 400, 60, kYellow, Color::hex(0xB81F61), false);
    d.primitive_begin(Primitive::triangle_fan);
    d.vertex_color(600, 400, kWhite, 1);
    // 21 rim points, 13.5 degrees apart, follow the centre vertex and span 270 degrees. Since y is
    // subtracted, the pie runs anticlockwise from the right, over the top, to the bottom, leaving
    // the lower right quarter open.
    for (int k = 0; k <= 20; ++k) {
      const double a = k * 270.0 / 20 * kPi / 180;
      d.vertex_color(600 + 60 * std::cos(a), 400 - 60 * std::sin(a), merge_color(kRed, kBlue, k / 20.0), 1);
    }
    d.primitive_end();
    if (cut != kNoSprite) d.sprite(cut, 0, w / 2, 580);
    // Alignment is state on the shared Draw, so the centring used above is undone for whatever
    // draws next.
    d.set_halign(HAlign::left);
    d.set_valign(VAlign::top);
  }

  void on_draw_gui() override {
    Draw& d = game().draw();
    d.set_font(game().fonts().find("Font_demo_text"));
    d.set_color(kWhite);
    d.set_halign(HAlign::left);
    d.set_valign(VAlign::bottom);
    d.text(20, game().gui_height() - 60, "frame " + std::to_string(game().frame()) + "  presses " +
                                             std::to_string(presses));
    d.text(20, game().gui_height() - 20, "typed: " + typed);
    d.set_valign(VAlign::top);
  }
};

}  // namespace

void register_demo_room(Game& game) {
  Sprites& s = game.sprites();
  // The order of the frames matters: image_index 0 is the first colour and 1 the second. The
  // origins here are half of each picture's size, so positions mean centres.
  s.add_pixels("Sprite_demo_ball", {ball(72, Color::hex(0xB81F61)), ball(72, Color::hex(0xFFD21F))}, 36, 36);
  s.add_pixels("Sprite_demo_star", {star(48, kWhite)}, 24, 24);
  s.add_pixels("Sprite_demo_photo", {photo(128)}, 64, 64);
  game.fonts().add("Font_demo_title", 56, FontFace::bold);
  game.fonts().add("Font_demo_text", 28);
  game.add_room({.name = kDemoRoom,
                 .width = 720,
                 .height = 1280,
                 .background = Color::hex(0x101428),
                 .clear_background = true,
                 .setup = [](Game& g) {
                   g.create<Obj_demo_controller>(0, 0);
                   // Balls start with x from 100 to 620 and y from 800 to 1150, inside the bounce
                   // limits. One placed outside them would have its speed reversed at its first
                   // step.
                   for (int i = 0; i < 8; ++i)
                     g.create<Obj_demo_ball>(100 + g.random(520), 800 + g.random(350), i % 3);
                 }});
}

}  // namespace dd::app
