// The window resized in every room of start-up and the menu: the view takes the window's shape
// at once (a room unit as wide as it is tall), the whole room stays in view, and the room after
// it is fitted to the new size too.
#include <cstdlib>
#include <string>
#include <utility>

#include "tests/support/server_process.h"
#include "tests/support/startup_game.h"
#include "ui/popup/popup.h"
#include "ui/view_scaling.h"

namespace dd::test {
namespace {

void expect_fitted(Game& g, int w, int h) {
  SCOPED_TRACE(g.room() + " at " + std::to_string(w) + "x" + std::to_string(h));
  EXPECT_NEAR(Fitframe_getWidth() / Fitframe_getHeight(), double(w) / h, 1e-6) << "stretched";
  EXPECT_NEAR(g.gui_width() / g.gui_height(), double(w) / h, 1e-6);
  // Letterboxed: the whole room shows; in landscape with margins at the sides.
  EXPECT_LE(Fitframe_getLeft(), 0.5);
  EXPECT_GE(Fitframe_getRight(), g.room_width() - 0.5);
  if (w > h) {
    EXPECT_LT(Fitframe_getLeft(), -1) << "no side margins";
  }
  // A popup that stands in the middle of the screen layer stays there.
  for (auto* p : g.all<Obj_Popup_system>()) {
    if (p->exit_ == 1) continue;  // leaving
    EXPECT_NEAR(p->goX, g.gui_width() / 2, 1) << p->object_name();
    EXPECT_NEAR(p->goY, g.gui_height() / 2, 1) << p->object_name();
  }
}

TEST(WindowResize, EveryRoomFollowsEachSizeChangeAtOnce) {
  test::ServerProcess server;
  TempDir save;
  auto game = make_game(save.path(), server.base_url());
  Game& g = *game;
  g.start(kRoomStart);
  const std::pair<int, int> sizes[] = {{1280, 720}, {600, 1300}, {900, 900}, {720, 1280}};
  int shot = 0;
  auto resize_here = [&] {
    for (const auto& [w, h] : sizes) {
      g.set_window_size(w, h);
      g.tick();
      expect_fitted(g, w, h);
      if (const char* dir = std::getenv("DD_SCREENSHOT_DIR"); dir && (w == 1280 || w == 600))
        g.save_screenshot(std::string(dir) + "/resized_" + std::to_string(++shot) + "_" + g.room() + "_" +
                          std::to_string(w) + "x" + std::to_string(h) + ".png");
    }
  };
  resize_here();  // the start screen
  ASSERT_TRUE(run_until(g, [&] { return g.room() == kRoomFirstTimeOpen; }));
  run_frames(g, 20);
  resize_here();
  // A size set in one room holds in the next, for the popups made as it starts too.
  g.set_window_size(1280, 720);
  g.tick();
  g.room_goto(kRoomMenu);
  ASSERT_TRUE(run_until(g, [&] { return g.room() == kRoomMenu; }, 30));
  run_frames(g, 40);
  expect_fitted(g, 1280, 720);
  ASSERT_TRUE(g.exists<Obj_Popup_system>()) << "a new player's menu opens the settings";
  resize_here();
  // After the glide the popup is drawn in the middle of the window.
  run_frames(g, 40);
  for (auto* p : g.all<Obj_Popup_system>()) {
    EXPECT_NEAR(p->x, g.gui_width() / 2, 2) << p->object_name();
  }
}

}  // namespace
}  // namespace dd::test
