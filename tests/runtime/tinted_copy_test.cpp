// A picture drawn frame after frame with the same tint is drawn by the headless renderer from a
// copy with the tint in its pixels. The copy must look like the tinted draw it stands for, and
// must never outlive its tint or its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "runtime/game.h"
#include "tests/support/headless_game.h"
#include "tests/support/pixels.h"

namespace dd {
namespace {

constexpr int kW = 60, kH = 40;

PixelFrame picture(bool blue) {
  PixelFrame f{kW, kH, std::vector<std::uint32_t>(std::size_t(kW) * kH)};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t a = x < 10 ? 0 : 120 + x * 2;  // a clear strip, then more and more opaque
      f.rgba[std::size_t(y) * kW + x] = blue ? 0x2020F000u | a : (200u - x) << 24 | (40u + y * 4) << 16 | 0x3000u | a;
    }
  return f;
}

struct Painter : Instance {
  std::function<void(Draw&)> paint;
  void on_draw() override {
    if (paint) paint(game().draw());
  }
};

int largest_difference(const PixelFrame& a, const PixelFrame& b) {
  return test::largest_channel_difference(a, b, /*with_alpha=*/true);
}

class TintedCopy : public ::testing::Test {
 protected:
  Game game{test::headless_options(100, 80)};
  Painter* painter = nullptr;
  void SetUp() override {
    game.add_room({.name = "Room_t", .width = 100, .height = 80, .background = Color::rgb(90, 10, 60), .setup = {}});
    game.start("Room_t");
    painter = game.create<Painter>(0, 0);
  }
  // The frame after `frames` frames of the sprite drawn with this tint.
  PixelFrame drawn(SpriteId s, Color c, double alpha, int frames) {
    painter->paint = [=](Draw& d) { d.sprite_ext(s, 0, 20, 20, 1, 1, 0, c, alpha); };
    for (int i = 0; i < frames; ++i) game.tick();
    return game.screen_pixels();
  }
};

TEST_F(TintedCopy, LooksLikeTheTintedDrawAndFollowsANewTint) {
  const SpriteId s = game.sprites().add_pixels("Sprite_a", {picture(false)}, 0, 0);
  const Color orange = Color::rgb(255, 160, 40);
  const PixelFrame first = drawn(s, orange, 0.5, 1);
  const PixelFrame steady = drawn(s, orange, 0.5, 60);  // long since drawn from the kept copy
  EXPECT_GT(largest_difference(first, drawn(s, kWhite, 1, 1)), 30) << "the tint shows";
  EXPECT_LE(largest_difference(first, steady), 2);
  // another tint, at once: what a picture never tinted before shows with it
  const SpriteId twin = game.sprites().add_pixels("Sprite_twin", {picture(false)}, 0, 0);
  for (const auto& [c, alpha] : {std::pair{kWhite, 1.0}, std::pair{orange, 0.8}, std::pair{Color::rgb(40, 200, 255), 0.5}}) {
    const PixelFrame now = drawn(s, c, alpha, 1);
    EXPECT_LE(largest_difference(now, drawn(twin, c, alpha, 1)), 2);
    drawn(s, orange, 0.5, 60);
  }
}

TEST_F(TintedCopy, APictureMadeAfterAnotherWasFreedIsNotDrawnFromTheOldCopy) {
  const SpriteId old_one = game.sprites().add_pixels("Sprite_old", {picture(false)}, 0, 0);
  drawn(old_one, kWhite, 0.5, 60);
  game.sprites().remove(old_one);
  const SpriteId new_one = game.sprites().add_pixels("Sprite_new", {picture(true)}, 0, 0);
  const PixelFrame now = drawn(new_one, kWhite, 0.5, 1);
  const std::uint32_t p = now.rgba[std::size_t(30) * now.width + 70];  // inside the opaque part
  EXPECT_GT(int((p >> 8) & 0xFF), int((p >> 24) & 0xFF) + 40) << std::hex << p << ": blue, not the old picture";
}

}  // namespace
}  // namespace dd
