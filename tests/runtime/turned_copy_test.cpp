// Turned copies of pictures in the headless renderer. A picture made from pixels is turned by
// the device itself (only where it lands on the target); a drawable picture is still turned
// by SDL whole. The same pixels drawn both ways must give the same frame, and the device's
// copy of a picture's pixels must follow the picture when it is replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/game.h"
#include "runtime/testing.h"

namespace dd {
namespace {

constexpr int kW = 120, kH = 80;

// Opaque and smooth, different along each axis, so a wrong turn, centre or mirror shows.
PixelFrame gradient(std::uint32_t blue = 0) {
  PixelFrame f{kW, kH, std::vector<std::uint32_t>(std::size_t(kW) * kH)};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t r = 40 + x * 3 / 2, g = 30 + y * 5 / 2, b = blue ? blue : 200 - (x + y) / 2;
      f.rgba[std::size_t(y) * kW + x] = r << 24 | g << 16 | b << 8 | 0xFF;
    }
  return f;
}

struct Painter : Instance {
  std::function<void(Draw&)> paint;
  void on_draw() override {
    if (paint) paint(game().draw());
  }
};

// How far two frames are apart: the mean channel difference and the pixels off by a lot.
struct Difference {
  double mean = 0;
  int far_pixels = 0;
};
Difference compare(const PixelFrame& a, const PixelFrame& b) {
  Difference d;
  long total = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    int most = 0;
    for (int shift = 8; shift < 32; shift += 8) {
      const int diff = std::abs(int((a.rgba[i] >> shift) & 0xFF) - int((b.rgba[i] >> shift) & 0xFF));
      total += diff;
      most = std::max(most, diff);
    }
    if (most > 40) ++d.far_pixels;
  }
  d.mean = double(total) / (3.0 * a.rgba.size());
  return d;
}

class TurnedCopy : public ::testing::Test {
 protected:
  Game game{testing::headless_options(240, 200)};
  Painter* painter = nullptr;
  SpriteId sprite = kNoSprite;
  SurfaceId surface = kNoSurface;
  void SetUp() override {
    game.add_room({.name = "Room_t", .width = 240, .height = 200, .background = kBlack, .setup = {}});
    game.start("Room_t");
    painter = game.create<Painter>(0, 0);
    sprite = game.sprites().add_pixels("Sprite_gradient", {gradient()}, 0, 0);
    // the same pixels in a drawable picture (opaque, so a plain draw copies them exactly)
    painter->paint = [&](Draw& d) {
      if (d.surface_exists(surface)) return;
      surface = d.surface_create(kW, kH);
      d.surface_set_target(surface);
      d.sprite(sprite, 0, 0, 0);
      d.surface_reset_target();
    };
    game.tick();
  }
  PixelFrame frame(const std::function<void(Draw&)>& paint) {
    painter->paint = paint;
    game.tick();
    return game.screen_pixels();
  }
};

TEST_F(TurnedCopy, APictureTurnedByTheDeviceMatchesTheSameTurnedBySDL) {
  struct Case {
    const char* what;
    double x, y, xscale, yscale, angle;
  };
  const Case cases[] = {
      {"a little, about its corner", 60, 50, 1, 1, 3},
      {"a quarter and more", 150, 40, 1, 1, 105},
      {"backwards, mirrored", 70, 120, -1, 1, -37},
      {"upside down and mirrored", 120, 100, 1, -1, 200},
      {"enlarged", 40, 30, 1.5, 1.5, 20},
      {"shrunk unevenly", 100, 90, 0.6, 1.3, -60},
      {"mostly off the left and bottom", -60, 170, 1.4, 1.4, 10},
      {"mostly off the right and top", 200, -40, 1, 1, -50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelFrame by_device =
        frame([&](Draw& d) { d.sprite_ext(sprite, 0, c.x, c.y, c.xscale, c.yscale, c.angle, kWhite, 1); });
    const PixelFrame by_sdl =
        frame([&](Draw& d) { d.surface_draw_ext(surface, c.x, c.y, c.xscale, c.yscale, c.angle, kWhite, 1); });
    const PixelFrame empty = frame(nullptr);
    // the copy is really there in both, and the two agree but for the picture's edge pixels
    ASSERT_GT(compare(by_sdl, empty).mean, 3);
    const Difference d = compare(by_device, by_sdl);
    EXPECT_LT(d.mean, 0.05 * compare(by_sdl, empty).mean);
    EXPECT_LT(d.far_pixels, 2 * (kW + kH) * std::max(std::abs(c.xscale), std::abs(c.yscale)) + 8);
  }
}

TEST_F(TurnedCopy, TintAndAlphaApplyToTheTurnedPicture) {
  const auto tinted = [&](Draw& d) { d.sprite_ext(sprite, 0, 100, 60, 1, 1, 30, Color::rgb(255, 128, 0), 0.5); };
  const PixelFrame by_device = frame(tinted);
  const PixelFrame by_sdl = frame([&](Draw& d) { d.surface_draw_ext(surface, 100, 60, 1, 1, 30, Color::rgb(255, 128, 0), 0.5); });
  const Difference d = compare(by_device, by_sdl);
  EXPECT_LT(d.mean, 0.05 * compare(by_sdl, frame(nullptr)).mean);
  EXPECT_LT(d.far_pixels, 2 * (kW + kH));
}

TEST_F(TurnedCopy, APictureMadeAfterAnotherWasFreedIsTurnedWithItsOwnPixels) {
  const auto turned = [&](SpriteId s) {
    return frame([&, s](Draw& d) { d.sprite_ext(s, 0, 120, 100, 1, 1, 45, kWhite, 1); });
  };
  const auto centre_blue = [](const PixelFrame& f) { return int((f.rgba[std::size_t(100) * f.width + 120] >> 8) & 0xFF); };
  const SpriteId first = game.sprites().add_pixels("Sprite_first", {gradient()}, kW / 2, kH / 2);
  EXPECT_GT(centre_blue(turned(first)), 100);
  // the device hands the freed picture's number to the next one
  game.sprites().remove(first);
  const SpriteId second = game.sprites().add_pixels("Sprite_second", {gradient(1)}, kW / 2, kH / 2);
  EXPECT_LE(centre_blue(turned(second)), 2);
}

TEST_F(TurnedCopy, ATurnedPictureReachesAllOfAWindowThatGrew) {
  // a small turned copy first, then the window doubles (the room is shown twice as large) and
  // a big one reaches well past the old window's pixels
  frame([&](Draw& d) { d.sprite_ext(sprite, 0, 10, 10, 0.2, 0.2, 5, kWhite, 1); });
  game.set_window_size(480, 400);
  game.tick();
  const PixelFrame by_device = frame([&](Draw& d) { d.sprite_ext(sprite, 0, 60, 50, 1.2, 1.2, 12, kWhite, 1); });
  ASSERT_EQ(by_device.width, 480);
  const PixelFrame by_sdl = frame([&](Draw& d) { d.surface_draw_ext(surface, 60, 50, 1.2, 1.2, 12, kWhite, 1); });
  const PixelFrame empty = frame(nullptr);
  const auto lit = [](const PixelFrame& f, int x, int y) { return (f.rgba[std::size_t(y) * f.width + x] >> 8) != 0; };
  EXPECT_TRUE(lit(by_sdl, 300, 250));  // past the old 240 x 200 pixels
  EXPECT_TRUE(lit(by_device, 300, 250));
  const Difference d = compare(by_device, by_sdl);
  EXPECT_LT(d.mean, 0.05 * compare(by_sdl, empty).mean);
  EXPECT_LT(d.far_pixels, 2 * (kW + kH) * 3);
}

}  // namespace
}  // namespace dd
