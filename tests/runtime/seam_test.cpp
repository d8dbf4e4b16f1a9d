// The runtime reaches its platform only through its interfaces: this binary links no SDL,
// libcurl, FreeType or D-Bus, only the recording platform, and runs the engine's frame tests as
// well as these.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/game.h"
#include "tests/support/headless_game.h"
#include "tests/runtime/null_host.h"

namespace dd {
namespace {

struct Painter : Instance {
  bool into_surface = false;
  void on_draw() override {
    Draw& d = game().draw();
    d.rectangle(10, 10, 50, 50, false);
    if (!into_surface) return;
    const SurfaceId s = d.surface_create(16, 16);
    d.surface_set_target(s);
    d.circle(8, 8, 4, false);
    d.surface_reset_target();
    d.surface_draw(s, 0, 0);
    d.surface_free(s);
  }
  void on_draw_gui() override { game().draw().text(20, 20, "Hi"); }
};

class Seam : public ::testing::Test {
 protected:
  Game game{test::headless_options(64, 64)};
  test::RecordingDevice& device = static_cast<test::NullHost&>(game.host()).recorder();
  void SetUp() override {
    game.add_room({.name = "Room_a", .setup = {}});
    game.start("Room_a");
  }
  // The calls of one frame, from its first target change.
  std::vector<std::string> frame_calls() {
    device.clear_calls();
    game.tick();
    return device.calls;
  }
};

TEST_F(Seam, FramesAlternateBetweenTwoPicturesAndTheFinishedOneIsReadBack) {
  game.create<Painter>(0, 0);
  const auto first = frame_calls();
  const auto second = frame_calls();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // Each frame starts by making its picture the target and clearing it; the two frames use
  // different pictures.
  EXPECT_EQ(first[0].rfind("target ", 0), 0u) << first[0];
  EXPECT_EQ(first[1], "clear");
  EXPECT_NE(first[0], second[0]);
  // The rectangle arrives as two triangles, the text as glyph copies.
  EXPECT_NE(std::find(first.begin(), first.end(), "geometry 6"), first.end());
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const std::string& c) { return c.rfind("copy ", 0) == 0; }));
  // A screenshot reads the picture the last frame finished, not the one being drawn next.
  device.clear_calls();
  const PixelFrame px = game.screen_pixels();
  EXPECT_EQ(px.width, 64);
  ASSERT_FALSE(device.calls.empty());
  const std::string read_of_second = "read " + second[0].substr(std::string("target ").size());
  EXPECT_NE(std::find(device.calls.begin(), device.calls.end(), read_of_second), device.calls.end())
      << "read-back did not use the last finished picture";
}

TEST_F(Seam, DrawingIntoASurfaceTargetsItAndReturnsToTheFramePicture) {
  game.create<Painter>(0, 0)->into_surface = true;
  const auto calls = frame_calls();
  const std::string frame_target = calls.at(0);
  // After the surface's picture is made: target it, clear it, come back; then target it for
  // the circle and return to the frame's picture before the surface is drawn there.
  auto made = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("picture ", 0) == 0; });
  ASSERT_NE(made, calls.end());
  const std::string surface_target = "target " + made->substr(std::string("picture ").size());
  auto in = std::find(made, calls.end(), surface_target);
  ASSERT_NE(in, calls.end());
  auto circle = std::find_if(in, calls.end(), [](const std::string& c) { return c.rfind("geometry ", 0) == 0; });
  ASSERT_NE(circle, calls.end());
  auto back = std::find(circle, calls.end(), frame_target);
  ASSERT_NE(back, calls.end());
  EXPECT_NE(std::find(back, calls.end(), "copy " + made->substr(std::string("picture ").size())), calls.end())
      << "the surface was not drawn onto the frame picture";
}

TEST_F(Seam, AnEmptySurfaceGetsOnePixelAndFreeingItFreesItsPicture) {
  // A size of zero pixels is lifted to one: the device is always asked for a real picture.
  const std::size_t before = device.live();
  const SurfaceId s = game.draw().surface_create(0, 0);
  ASSERT_TRUE(game.draw().surface_exists(s));
  EXPECT_EQ(game.draw().surface_width(s), 1);
  game.draw().surface_free(s);
  EXPECT_EQ(device.live(), before);
}

struct Asker : Instance {
  HttpHandle asked = 0;
  std::vector<HttpResult> heard;
  void on_create() override { asked = game().http_send({"GET", "http://127.0.0.1:9/ask", {}, "", 5}); }
  void on_http(const HttpResult& r) override { heard.push_back(r); }
};

TEST_F(Seam, RequestsGoToThePlatformsClientAndItsRepliesReachTheInstances) {
  test::platform_calls().clear();
  Asker* asker = game.create<Asker>(0, 0);
  EXPECT_EQ(test::platform_calls(), std::vector<std::string>{"send GET http://127.0.0.1:9/ask"});
  game.tick();
  ASSERT_EQ(asker->heard.size(), 1u);
  EXPECT_EQ(asker->heard[0].handle, asker->asked);
  EXPECT_EQ(asker->heard[0].body, test::null_reply_body("http://127.0.0.1:9/ask"));
}

struct Writer : Instance {
  std::string line;
  void on_draw_gui() override { game().draw().text(4, 4, line); }
};

TEST_F(Seam, TextTheBakedFaceLacksIsShapedByThePlatform) {
  auto shaped = [] {
    std::vector<std::string> out;
    for (const std::string& c : test::platform_calls())
      if (c.rfind("shape ", 0) == 0) out.push_back(c.substr(6));
    return out;
  };
  Writer* w = game.create<Writer>(0, 0);
  test::platform_calls().clear();
  w->line = "Hi";
  frame_calls();
  EXPECT_TRUE(shaped().empty()) << "text the baked glyphs cover is drawn without the shaper";
  w->line = "Hi 日本";
  frame_calls();
  const auto lines = shaped();
  EXPECT_NE(std::find(lines.begin(), lines.end(), w->line), lines.end()) << "the line went elsewhere";
  // The picture drawn is made of the platform's glyphs, not the baked face's.
  const auto& calls = test::platform_calls();
  for (const char* glyph : {"render 26085", "render 26412"})  // U+65E5, U+672C
    EXPECT_NE(std::find(calls.begin(), calls.end(), glyph), calls.end()) << glyph;
}

}  // namespace
}  // namespace dd
