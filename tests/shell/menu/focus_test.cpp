// The keyboard focus over the menu: Tab walks every button in reading order, Enter presses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/headless_game.h"
#include "shell/menu/menu.h"
#include "tests/support/menu_game.h"
#include "ui/focus/focus.h"

namespace dd::test {
namespace {

void enter_menu(MenuGame& m) {
  m.game().start(kRoomMenu);
  place_keyboard_focus(m.game());
  m.run_until([&] {
    auto* b = m.game().first<Obj_ButtonsSection_vsCPU>();
    return b && std::abs(b->x - b->x_in) < 1;
  }, 120);
  m.run_until([] { return false; }, 30);  // the profile panel has faded in
}

std::vector<std::string> walk(Game& g, int presses) {
  std::vector<std::string> seen;
  for (int n = 0; n < presses; ++n) {
    tap_key(g, kKeyTab);
    seen.push_back(g.first<Obj_keyboard_focus>()->focused);
  }
  return seen;
}

TEST(MenuFocus, TabReachesEveryButtonOfTheMenuInReadingOrderAndEnterPressesIt) {
  MenuGame m;
  m.write_profile({{"name", "Ana"}, {"age", 30}, {"chat", 0}, {"sound", 1}, {"notifications", 1}});
  enter_menu(m);
  Game& g = m.game();
  // The panel's round buttons row by row (sound and the top three, statistics and help, share
  // and e-mail), then the four mode buttons; then round again.
  const std::vector<std::string> order = {"sound", "pic",   "Facebook",   "setting",       "statistics",    "Help",
                                          "Share", "email", "vs Friends", "vs CPU", "Local Friends", "Online Players"};
  std::vector<std::string> expected = order;
  expected.push_back("sound");
  EXPECT_EQ(walk(g, int(expected.size())), expected);
  walk(g, 9);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) g.save_screenshot(std::string(dir) + "/focus_ring_menu.png");
  ASSERT_EQ(g.first<Obj_keyboard_focus>()->focused, "vs CPU");
  tap_key(g, kKeyEnter);
  ASSERT_TRUE(m.run_until([&] { return g.exists<Obj_vsCPUSection_Controller>(); }, 5));
  // With the section open the mode buttons are gone from the walk; its own items are in it.
  m.run_until([] { return false; }, 40);
  std::vector<std::string> in_section = walk(g, 12);
  EXPECT_EQ(std::count(in_section.begin(), in_section.end(), "vs CPU"), 0);
  EXPECT_GT(std::count(in_section.begin(), in_section.end(), "Close"), 0);
}

}  // namespace
}  // namespace dd::test
