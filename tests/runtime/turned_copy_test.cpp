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
#include "runtime/desktop/turned_copy.h"
#include "tests/support/headless_game.h"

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

// The same with clear parts: the left third, and a corner cut off along a diagonal.
PixelFrame gradient_with_holes() {
  PixelFrame f = gradient();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (x < kW / 3 || x - kW / 2 > y) f.rgba[std::size_t(y) * kW + x] = 0;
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
  Game game{test::headless_options(240, 200)};
  Painter* painter = nullptr;
  SpriteId sprite = kNoSprite;
  SurfaceId surface = kNoSurface;
  void SetUp() override {
    game.add_room({.name = "Room_t", .width = 240, .height = 200, .background = kBlack, .setup = {}});
    game.start("Room_t");
    painter = game.create<Painter>(0, 0);
    use(gradient());
  }
  // The picture as a sprite, and the same pixels in a drawable picture (opaque or wholly clear
  // pixels only, so a plain draw into a clear surface copies them exactly).
  void use(const PixelFrame& pixels) {
    sprite = game.sprites().add_pixels("Sprite_gradient", {pixels}, 0, 0);
    painter->paint = [&](Draw& d) {
      if (d.surface_exists(surface)) d.surface_free(surface);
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
      {"a quarter and more", 150, 150, 1, 1, 105},
      {"backwards, mirrored", 70, 120, -1, 1, -37},
      {"upside down and mirrored", 120, 100, 1, -1, 200},
      {"enlarged", 40, 30, 1.5, 1.5, 20},
      {"shrunk unevenly", 100, 90, 0.6, 1.3, -60},
      {"mostly off the left and bottom", -60, 170, 1.4, 1.4, 10},
      {"mostly off the right and top", 200, -40, 1, 1, -50},
  };
  for (bool holes : {false, true}) {
    if (holes) use(gradient_with_holes());
    // the clear parts add edges inside the picture: a column and a diagonal
    const double edges = 2 * (kW + kH) + (holes ? kH + 1.5 * kH : 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (holes ? ", with clear parts" : ""));
      const PixelFrame by_device =
          frame([&](Draw& d) { d.sprite_ext(sprite, 0, c.x, c.y, c.xscale, c.yscale, c.angle, kWhite, 1); });
      const PixelFrame by_sdl =
          frame([&](Draw& d) { d.surface_draw_ext(surface, c.x, c.y, c.xscale, c.yscale, c.angle, kWhite, 1); });
      const PixelFrame empty = frame(nullptr);
      // the copy is really there in both, and the two agree but for the picture's edge pixels
      ASSERT_GT(compare(by_sdl, empty).mean, 2);
      const Difference d = compare(by_device, by_sdl);
      EXPECT_LT(d.mean, (holes ? 0.1 : 0.05) * compare(by_sdl, empty).mean);
      EXPECT_LT(d.far_pixels, edges * std::max(std::abs(c.xscale), std::abs(c.yscale)) + 8);
    }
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

TEST(TurnedCopySampling, SkippingTheClearPartsChangesNoPixelThatShows) {
  // a disc with a hole and a clear band, as the skipping sees it and with nothing skipped
  constexpr int w = 90, h = 70;
  std::vector<std::uint32_t> pixels(std::size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - 45, dy = y - 35, r2 = dx * dx + dy * dy;
      if (r2 < 33 * 33 && r2 > 8 * 8 && (y < 30 || y > 33))
        pixels[std::size_t(y) * w + x] = 0xFF000000u | std::uint32_t(x * 2) << 16 | std::uint32_t(y * 3) << 8 | 0x40;
    }
  const sdl::TurnedPicture skipping = sdl::turned_picture(pixels, w, h);
  sdl::TurnedPicture whole = skipping;
  whole.first.assign(h, 0);
  whole.end.assign(h, w);
  const sdl::TurnedCopy copies[] = {
      {RectI{0, 0, w, h}, RectF{10, 20, w, h}, 7, PointF{45, 35}, kFlipNone},
      {RectI{0, 0, w, h}, RectF{-20, 5, 1.7f * w, 1.3f * h}, -80, PointF{10, 60}, kFlipHorizontal},
      {RectI{10, 5, 60, 50}, RectF{30, 30, 60, 50}, 33, PointF{0, 0}, kFlipVertical},
  };
  for (const sdl::TurnedCopy& c : copies) {
    const RectI box = sdl::turned_copy_box(c, 160, 120);
    ASSERT_GT(box.w * box.h, 0);
    std::vector<std::uint32_t> a(std::size_t(box.w) * box.h), b(a.size());
    sdl::paint_turned_copy(skipping, c, box, a.data());
    sdl::paint_turned_copy(whole, c, box, b.data());
    int shown = 0, differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const bool seen = (b[i] >> 24) != 0;
      shown += seen;
      differ += seen ? a[i] != b[i] : (a[i] >> 24) != 0;
    }
    EXPECT_GT(shown, 500);
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace
}  // namespace dd
