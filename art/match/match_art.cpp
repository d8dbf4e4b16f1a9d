// The game screen's art, drawn by code: every shape is a distance function whose edge is
// antialiased over one pixel, composited in premultiplied colour.
//
// Index
//   Canvas and distance functions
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

#include "match/core/board_geometry.h"
#include "runtime/sound/sound.h"

namespace dd {
namespace {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;  // straight (not premultiplied) colour
};

Color rgb_color(std::uint32_t hex) { return Color::hex(hex); }

Rgba rgb(std::uint32_t hex, float a = 1) {
  return {((hex >> 16) & 0xFF) / 255.f, ((hex >> 8) & 0xFF) / 255.f, (hex & 0xFF) / 255.f, a};
}
Rgba mix(Rgba a, Rgba b, float t) {
  t = std::clamp(t, 0.f, 1.f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Rgba lighten(Rgba c, float t) { return mix(c, Rgba{1, 1, 1, c.a}, t); }
Rgba darken(Rgba c, float t) { return mix(c, Rgba{0, 0, 0, c.a}, t); }

using Sdf = std::function<float(float x, float y)>;
using Shade = std::function<Rgba(float x, float y)>;

float sd_circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }
float sd_round_rect(float x, float y, float x0, float y0, float x1, float y1, float r) {
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const float hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  const float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
  return std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) - r;
}
float sd_segment(float x, float y, float ax, float ay, float bx, float by, float r) {
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float h = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.f, 1.f);
  return std::hypot(px - dx * h, py - dy * h) - r;
}

/// A pixel rectangle [x0, x1) x [y0, y1) that a shape lies within, to skip the rest.
struct Area {
  int x0 = 0, y0 = 0, x1 = 1 << 20, y1 = 1 << 20;
  static Area around(float cx, float cy, float r) {
    return {int(cx - r) - 2, int(cy - r) - 2, int(cx + r) + 3, int(cy + r) + 3};
  }
};

class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(std::size_t(w) * h) {}
  int width() const { return w_; }
  int height() const { return h_; }

  /// Paints shade over the pixels inside sdf (coverage from the distance, one-pixel edge).
  void fill(const Sdf& sdf, const Shade& shade, float opacity = 1, Area area = {}) {
    for (int j = std::max(0, area.y0); j < std::min(h_, area.y1); ++j)
      for (int i = std::max(0, area.x0); i < std::min(w_, area.x1); ++i) {
        const float x = i + 0.5f, y = j + 0.5f;
        const float cov = std::clamp(0.5f - sdf(x, y), 0.f, 1.f);
        if (cov <= 0) continue;
        Rgba c = shade(x, y);
        over(px_[std::size_t(j) * w_ + i], c, c.a * cov * opacity);
      }
  }
  void fill(const Sdf& sdf, Rgba color, float opacity = 1, Area area = {}) {
    fill(sdf, [color](float, float) { return color; }, opacity, area);
  }
  /// A soft glow: opacity falls from the shape's edge over `radius` pixels.
  void glow(const Sdf& sdf, Rgba color, float radius, float opacity) {
    for (int j = 0; j < h_; ++j)
      for (int i = 0; i < w_; ++i) {
        const float d = sdf(i + 0.5f, j + 0.5f);
        if (d >= radius) continue;
        const float t = d <= 0 ? 1.f : 1.f - d / radius;
        over(px_[std::size_t(j) * w_ + i], color, color.a * t * t * opacity);
      }
  }
  /// Makes the pixels inside sdf see-through.
  void cut(const Sdf& sdf) {
    for (int j = 0; j < h_; ++j)
      for (int i = 0; i < w_; ++i) {
        const float keep = std::clamp(sdf(i + 0.5f, j + 0.5f) + 0.5f, 0.f, 1.f);
        Px& p = px_[std::size_t(j) * w_ + i];
        p.r *= keep;
        p.g *= keep;
        p.b *= keep;
        p.a *= keep;
      }
  }
  PixelFrame frame() const {
    PixelFrame f;
    f.width = w_;
    f.height = h_;
    f.rgba.resize(px_.size());
    for (std::size_t k = 0; k < px_.size(); ++k) {
      const Px& p = px_[k];
      auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
      const float a = p.a;
      const float inv = a > 1e-6f ? 1.f / a : 0.f;
      f.rgba[k] = (byte(p.r * inv) << 24) | (byte(p.g * inv) << 16) | (byte(p.b * inv) << 8) | byte(a);
    }
    return f;
  }

 private:
  struct Px {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
  };
  static void over(Px& p, Rgba c, float a) {
    p.r = c.r * a + p.r * (1 - a);
    p.g = c.g * a + p.g * (1 - a);
    p.b = c.b * a + p.b * (1 - a);
    p.a = a + p.a * (1 - a);
  }
  int w_, h_;
  std::vector<Px> px_;
};

// ---- board, pieces, mark, hint ----

constexpr float kHoleRadius = 41;

template <class Fn>
void for_each_hole(Fn fn) {
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r)
      fn(float(Script_Droplane_getRowX(c, kBoardImageWidth / 2.0, kBoardImageWidth)),
         float(Script_Droplane_getArrowY(r, kBoardImageHeight / 2.0, kBoardImageHeight)));
}

float hole_x(int c) { return float(Script_Droplane_getRowX(c, kBoardImageWidth / 2.0, kBoardImageWidth)); }
float hole_y(int r) { return float(Script_Droplane_getArrowY(r, kBoardImageHeight / 2.0, kBoardImageHeight)); }

// The holes lie on a grid, so the nearest one is the nearest column's and row's.
float nearest_hole(float x, float y) {
  const float dx = hole_x(1) - hole_x(0), dy = hole_y(0) - hole_y(1);
  const int c = std::clamp(int(std::lround((x - hole_x(0)) / dx)), 0, kColumns - 1);
  const int r = std::clamp(int(std::lround((hole_y(0) - y) / dy)), 0, kRows - 1);
  return sd_circle(x, y, hole_x(c), hole_y(r), kHoleRadius);
}

}  // namespace

PixelFrame make_board_picture() {
  const float W = kBoardImageWidth, H = kBoardImageHeight;
  Canvas c(kBoardImageWidth, kBoardImageHeight);
  const Rgba light = rgb(palette::kBoardLight), face = rgb(palette::kBoard), dark = rgb(palette::kBoardDark);
  auto body = [=](float x, float y) { return sd_round_rect(x, y, 2, 2, W - 2, H - 2, 34); };
  c.fill(body, [=](float x, float y) {
    const float t = y / H;
    return t < 0.5f ? mix(light, face, t * 2) : mix(face, darken(face, 0.18f), (t - 0.5f) * 2);
  });
  // A lighter bevel along the top and a darker one along the bottom of the frame.
  c.fill([=](float x, float y) { return std::max(body(x, y), -(body(x, y) + 5)); },
         [=](float x, float y) { return mix(lighten(light, 0.35f), dark, std::clamp((y / H - 0.3f) * 2.5f, 0.f, 1.f)); }, 0.8f);
  // The foot of the board below the last row.
  const float foot = float(Script_Droplane_getArrowY(0, H / 2, H)) + kHoleRadius + 14;
  c.fill([=](float x, float y) { return std::max(body(x, y) + 5, foot - y); }, dark, 0.55f);
  // Each hole sits in a shaded socket: darker lower-right, lighter upper-left.
  for_each_hole([&](float hx, float hy) {
    c.fill([=](float x, float y) { return sd_circle(x, y, hx, hy, kHoleRadius + 5); },
           [=](float x, float y) {
             const float t = ((x - hx) + (y - hy)) / (2 * (kHoleRadius + 5)) * 0.5f + 0.5f;
             return mix(lighten(face, 0.25f), darken(face, 0.35f), t);
           },
           1, Area::around(hx, hy, kHoleRadius + 5));
  });
  c.cut([](float x, float y) { return nearest_hole(x, y); });
  // A faint inner shadow inside each hole, on the board's own edge.
  for_each_hole([&](float hx, float hy) {
    c.fill([=](float x, float y) { return std::max(sd_circle(x, y, hx, hy, kHoleRadius), -sd_circle(x, y, hx, hy, kHoleRadius - 1.5f)); },
           darken(dark, 0.4f), 0.9f, Area::around(hx, hy, kHoleRadius));
  });
  return c.frame();
}

PixelFrame make_piece_picture(std::uint32_t base_hex) {
  const float S = kPieceImageSize, m = S / 2, r = S / 2 - 2;
  Canvas c(kPieceImageSize, kPieceImageSize);
  const Rgba base = rgb(base_hex);
  c.fill([=](float x, float y) { return sd_circle(x, y, m, m, r); }, darken(base, 0.35f));
  c.fill([=](float x, float y) { return sd_circle(x, y, m, m, r - 3); },
         [=](float x, float y) {
           const float t = std::clamp(((x - m) + (y - m)) / (2 * r) + 0.5f, 0.f, 1.f);
           return mix(lighten(base, 0.25f), darken(base, 0.15f), t);
         });
  // The groove of a real counter, and its raised middle.
  c.fill([=](float x, float y) { return std::abs(sd_circle(x, y, m, m, r * 0.68f)) - 2.2f; }, darken(base, 0.28f));
  c.fill([=](float x, float y) { return std::abs(sd_circle(x, y, m + 1, m + 1, r * 0.68f + 2)) - 1.2f; },
         lighten(base, 0.35f), 0.7f);
  // A soft highlight up and to the left.
  c.glow([=](float x, float y) { return std::hypot((x - m * 0.72f) * 1.0f, (y - m * 0.58f) * 1.6f) - 6; },
         Rgba{1, 1, 1, 1}, 16, 0.45f);
  c.cut([=](float x, float y) { return -sd_circle(x, y, m, m, r); });
  return c.frame();
}

namespace {

PixelFrame make_win_mark() {
  const float W = kWinImageWidth, H = 52, m = H / 2;
  Canvas c(kWinImageWidth, 52);
  auto capsule = [=](float x, float y) { return sd_segment(x, y, m, m, W - m, m, m - 6); };
  c.glow([=](float x, float y) { return std::abs(capsule(x, y)) - 1.5f; }, rgb(palette::kCloud), 5, 0.6f);
  c.fill([=](float x, float y) { return std::abs(capsule(x, y)) - 2.2f; }, rgb(palette::kCloud));
  return c.frame();
}

PixelFrame make_hint() {
  Canvas c(56, 56);
  auto arrow = [](float x, float y) {
    return std::min({sd_segment(x, y, 28, 10, 28, 36, 5), sd_segment(x, y, 14, 28, 28, 44, 5),
                     sd_segment(x, y, 42, 28, 28, 44, 5)});
  };
  c.glow(arrow, rgb(palette::kCloud), 6, 0.35f);
  c.fill(arrow, rgb(palette::kCloud));
  return c.frame();
}

// ---- avatars and photos ----

PixelFrame make_photo(std::uint32_t back, std::uint32_t figure, bool hidden) {
  const float S = 128, m = S / 2;
  Canvas c(128, 128);
  auto disc = [=](float x, float y) { return sd_circle(x, y, m, m, m - 1); };
  c.fill(disc, [=](float x, float y) { return mix(lighten(rgb(back), 0.2f), darken(rgb(back), 0.2f), y / S); });
  const Rgba fig = rgb(figure);
  c.fill([=](float x, float y) { return std::max(sd_circle(x, y, m, 48, 21), disc(x, y)); }, fig);
  c.fill([=](float x, float y) { return std::max(sd_round_rect(x, y, 24, 80, 104, 150, 38), disc(x, y)); }, fig);
  if (hidden) {
    // A padlock over the figure: the photo is kept from view.
    const Rgba lock = rgb(palette::kNight);
    c.fill([=](float x, float y) { return std::abs(sd_circle(x, y, m, 70, 11)) - 3; }, lock);
    c.fill([=](float x, float y) { return sd_round_rect(x, y, m - 18, 72, m + 18, 100, 5); }, lock);
  }
  return c.frame();
}

PixelFrame make_cpu_face(std::uint32_t eye) {
  Canvas c(110, 110);
  const Rgba shell = rgb(palette::kCloud), night = rgb(palette::kNight), lit = rgb(eye);
  c.fill([](float x, float y) { return sd_segment(x, y, 55, 10, 55, 24, 3); }, shell);
  c.fill([](float x, float y) { return sd_circle(x, y, 55, 10, 6); }, lit);
  c.fill([](float x, float y) { return sd_round_rect(x, y, 18, 24, 92, 92, 18); },
         [=](float x, float y) { return mix(shell, darken(shell, 0.2f), y / 110); });
  c.fill([](float x, float y) { return sd_round_rect(x, y, 26, 36, 84, 72, 12); }, night);
  c.glow([](float x, float y) { return std::min(sd_circle(x, y, 42, 54, 6), sd_circle(x, y, 68, 54, 6)); }, lit, 6, 0.6f);
  c.fill([](float x, float y) { return std::min(sd_circle(x, y, 42, 54, 6), sd_circle(x, y, 68, 54, 6)); }, lit);
  c.fill([](float x, float y) { return sd_segment(x, y, 44, 82, 66, 82, 2.5f); }, darken(shell, 0.45f));
  return c.frame();
}

std::vector<PixelFrame> make_player_frame(int frames) {
  std::vector<PixelFrame> out;
  const float m = 75;
  for (int f = 0; f < frames; ++f) {
    Canvas c(150, 150);
    const float pulse = float(std::sin(std::numbers::pi * f / frames));
    if (pulse > 0.01f) c.glow([=](float x, float y) { return std::abs(sd_circle(x, y, m, m, 66)) - 3; },
                              rgb(palette::kGold), 8, 0.9f * pulse);
    c.fill([=](float x, float y) { return std::abs(sd_circle(x, y, m, m, 64)) - 4; },
           mix(rgb(palette::kCloud), rgb(palette::kGold), pulse));
    c.fill([=](float x, float y) { return std::abs(sd_circle(x, y, m, m, 59.5f)) - 0.8f; }, rgb(palette::kNight), 0.6f);
    out.push_back(c.frame());
  }
  return out;
}

// ---- popups and card pictures ----

PixelFrame make_panel(int w, int h) {
  Canvas c(w, h);
  const float W = w, H = h;
  auto body = [=](float x, float y) { return sd_round_rect(x, y, 14, 10, W - 14, H - 18, 38); };
  c.glow([=](float x, float y) { return body(x, y - 6); }, Rgba{0, 0, 0, 1}, 12, 0.45f);
  const Rgba panel = rgb(palette::kPanel);
  c.fill(body, [=](float x, float y) { return mix(lighten(panel, 0.08f), darken(panel, 0.12f), y / H); });
  c.fill([=](float x, float y) { return std::abs(body(x, y) + 3) - 2.5f; }, rgb(palette::kPanelEdge));
  // A quiet band behind the title.
  c.fill([=](float x, float y) { return std::max(body(x, y) + 10, std::abs(y - 110) - 44); }, lighten(panel, 0.06f));
  return c.frame();
}

PixelFrame make_button(std::uint32_t color, bool ok) {
  Canvas c(120, 120);
  const Rgba base = rgb(color), white = rgb(palette::kCloud);
  c.glow([](float x, float y) { return sd_circle(x, y, 60, 63, 52); }, Rgba{0, 0, 0, 1}, 6, 0.4f);
  c.fill([](float x, float y) { return sd_circle(x, y, 60, 60, 54); }, darken(base, 0.3f));
  c.fill([](float x, float y) { return sd_circle(x, y, 60, 58, 50); },
         [=](float x, float y) { return mix(lighten(base, 0.2f), base, y / 120); });
  if (ok) {
    c.fill([](float x, float y) { return std::min(sd_segment(x, y, 38, 60, 53, 75, 6), sd_segment(x, y, 53, 75, 83, 44, 6)); },
           white);
  } else {
    c.fill([](float x, float y) { return std::min(sd_segment(x, y, 42, 40, 78, 76, 6), sd_segment(x, y, 78, 40, 42, 76, 6)); },
           white);
  }
  return c.frame();
}

PixelFrame make_wait_moment() {
  Canvas c(320, 110);
  c.fill([](float x, float y) { return sd_round_rect(x, y, 4, 4, 316, 106, 40); }, rgb(palette::kPanel));
  c.fill([](float x, float y) { return std::abs(sd_round_rect(x, y, 4, 4, 316, 106, 40)) - 2; }, rgb(palette::kPanelEdge));
  for (int k = 0; k < 3; ++k) {
    const float cx = 130 + 30.f * k;
    c.fill([=](float x, float y) { return sd_circle(x, y, cx, 76, 7); }, k == 1 ? rgb(palette::kGold) : rgb(palette::kCloud));
  }
  return c.frame();
}

PixelFrame make_wait_clock() {
  Canvas c(140, 140);
  const Rgba face = rgb(palette::kCloud), night = rgb(palette::kNight);
  c.fill([](float x, float y) { return sd_circle(x, y, 70, 70, 62); }, rgb(palette::kGold));
  c.fill([](float x, float y) { return sd_circle(x, y, 70, 70, 54); }, face);
  for (int k = 0; k < 12; ++k) {
    const float a = float(k * std::numbers::pi / 6);
    const float x0 = 70 + 44 * std::cos(a), y0 = 70 + 44 * std::sin(a);
    const float x1 = 70 + 50 * std::cos(a), y1 = 70 + 50 * std::sin(a);
    c.fill([=](float x, float y) { return sd_segment(x, y, x0, y0, x1, y1, 1.6f); }, night);
  }
  c.fill([](float x, float y) { return std::min(sd_segment(x, y, 70, 70, 70, 32, 3.5f), sd_segment(x, y, 70, 70, 96, 80, 3.5f)); },
         night);
  c.fill([](float x, float y) { return sd_circle(x, y, 70, 70, 5); }, rgb(palette::kCoral));
  return c.frame();
}

PixelFrame make_ring_white() {
  Canvas c(140, 140);
  c.fill([](float x, float y) { return std::abs(sd_circle(x, y, 70, 70, 64)) - 4; }, rgb(palette::kCloud));
  return c.frame();
}

PixelFrame make_ranking_badge() {
  Canvas c(150, 56);
  const Rgba gold = rgb(palette::kGold);
  c.fill([](float x, float y) { return sd_round_rect(x, y, 3, 3, 147, 53, 26); }, darken(gold, 0.35f));
  c.fill([](float x, float y) { return sd_round_rect(x, y, 6, 6, 144, 50, 22); },
         [=](float x, float y) { return mix(lighten(gold, 0.1f), darken(gold, 0.12f), y / 56); });
  return c.frame();
}

PixelFrame make_pixel() {
  PixelFrame f;
  f.width = f.height = 1;
  f.rgba = {0xFFFFFFFFu};
  return f;
}

void add_centred(Sprites& sprites, const std::string& name, const PixelFrame& frame) {
  sprites.add_pixels(name, {frame}, frame.width / 2.0, frame.height / 2.0);
}

// The "wait a moment" label: the pill with its text drawn on it by the game's own text path.
void register_wait_moment(Game& game) {
  Sprites& s = game.sprites();
  const PixelFrame pill = make_wait_moment();
  add_centred(s, "Spr_waitMoment", pill);
  Draw& d = game.draw();
  const SurfaceId surface = d.surface_create(pill.width, pill.height);
  if (!d.surface_set_target(surface)) {
    d.surface_free(surface);
    return;
  }
  const FontId old_font = d.font();
  const HAlign old_h = d.halign();
  const VAlign old_v = d.valign();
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
  const PixelFrame labelled = d.surface_pixels(surface);
  d.surface_free(surface);
  if (labelled.width == pill.width) add_centred(s, "Spr_waitMoment", labelled);
}

}  // namespace

void register_match_art(Game& game) {
  Sprites& s = game.sprites();
  s.add_pixels("Sprite_pixel", {make_pixel()}, 0, 0);
  add_centred(s, "Sprite_Droplane_board", make_board_picture());
  add_centred(s, "Sprite_Droplane_piece_P1", make_piece_picture(palette::kCoral));
  add_centred(s, "Sprite_Droplane_piece_P2", make_piece_picture(palette::kGold));
  add_centred(s, "Sprite_Droplane_Win", make_win_mark());
  add_centred(s, "Sprite_Droplane_hint", make_hint());

  const SpriteId frame = s.add_pixels("Sprite_Player_frame", make_player_frame(24), 75, 75);
  s.set_bbox(frame, BBox{15, 15, 135, 135});  // the photo fills the ring's inside
  add_centred(s, "Sprite_profile_default", make_photo(0x4A5290, 0xA9B2E8, false));
  add_centred(s, "Sprite_profile_hidden", make_photo(0x3B3F5C, 0x8A8FA8, true));
  add_centred(s, "Sprite_profile_own", make_photo(0x1FA99B, palette::kCloud, false));
  add_centred(s, "Sprite_profile_1", make_photo(0x1FA99B, palette::kCloud, false));
  add_centred(s, "Sprite_profile_guess", make_photo(0xE0A12E, palette::kCloud, false));
  const std::uint32_t level_colors[4] = {0x33A0CB, 0xFA3F6D, 0xE4AB2D, 0xFA3F40};
  for (int level = 1; level <= 4; ++level)
    add_centred(s, "Sprite_cpu_level_" + std::to_string(level), make_cpu_face(level_colors[level - 1]));

  add_centred(s, "Spr_Popup_background_middle", make_panel(600, 840));
  add_centred(s, "Spr_Popup_background_small", make_panel(560, 460));
  add_centred(s, "Spr_Popup_background_long", make_panel(600, 1000));
  add_centred(s, "Spr_Popup_button_ok", make_button(palette::kMint, true));
  add_centred(s, "Spr_Popup_button_no", make_button(palette::kRose, false));
  add_centred(s, "Spr_waitClock", make_wait_clock());
  add_centred(s, "Sprite_profileRing_white", make_ring_white());
  add_centred(s, "Sprite_ranking", make_ranking_badge());

  Fonts& f = game.fonts();
  f.add("Font_texts_20", 24, FontFace::regular);
  f.add("Font_texts_30", 34, FontFace::bold);
  f.add("Font_texts_50", 48, FontFace::bold);
  f.add("Font_numbers", 40, FontFace::bold);
  f.add("Font_player_name", 28, FontFace::bold);

  register_wait_moment(game);

  SoundSystem& snd = game.sound();
  SoundEnvelope quick{0.003, 0.03, 0.5, 0.05};
  snd.register_sound("Sound_click", synth::tone(1320, 0.04, Waveform::square, {0.001, 0.01, 0.3, 0.02}, 0.18));
  snd.register_sound("Sound_drop", synth::chirp(320, 760, 0.2, Waveform::triangle, quick, 0.32));
  snd.register_sound("Sound_land", synth::mix({synth::noise(0.12, {0.001, 0.04, 0.2, 0.06}, 0.3, 0.85, 7),
                                               synth::tone(120, 0.16, Waveform::sine, {0.001, 0.05, 0.3, 0.08}, 0.45)}));
  snd.register_sound("Sound_clock", synth::concat({synth::tone(1500, 0.025, Waveform::square, {0.001, 0.01, 0.2, 0.01}, 0.15),
                                                   synth::silence(0.475),
                                                   synth::tone(1000, 0.025, Waveform::square, {0.001, 0.01, 0.2, 0.01}, 0.15),
                                                   synth::silence(0.475)}));
}

}  // namespace dd
