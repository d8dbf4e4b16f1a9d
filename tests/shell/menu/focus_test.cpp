// The keyboard focus over the menu: Tab walks every button in reading order, Enter presses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "online/contacts/contacts_file.h"
#include "profile/panel/panel.h"
#include "tests/support/headless_game.h"
#include "shell/menu/menu.h"
#include "shell/menu/social.h"
#include "tests/support/menu_game.h"
#include "tests/support/temp_dir.h"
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

// Presses Tab until the ring stands on `label`; false when a whole round does not reach it.
// `said` gets what the last Tab said to the screen reader.
bool focus_on(Game& g, const std::string& label, std::vector<std::string>* said = nullptr) {
  for (int n = 0; n < 60; ++n) {
    if (g.first<Obj_keyboard_focus>()->focused == label) return true;
    g.input().push_key_tap(kKeyTab);
    g.tick();  // the press moves the ring and says where it is
    if (said) *said = g.frame_announcements();
    g.tick();
  }
  return false;
}

TEST(MenuFocus, TabReachesEveryButtonOfTheMenuInReadingOrderAndEnterPressesIt) {
  MenuGame m;
  m.write_profile({{"name", "Ana"}, {"age", 30}, {"chat", 0}, {"sound", 1}, {"notifications", 1}});
  enter_menu(m);
  Game& g = m.game();
  // The panel's round buttons row by row (sound and the top three, statistics and help, share
  // and e-mail), the name, then the four mode buttons and the visibility switch beside the
  // last; then round again. The photo takes no press before sign-in, so it is not in the ring yet.
  const std::vector<std::string> order = {"sound", "pic",   "Facebook", "setting",    "statistics",    "Help",
                                          "Share", "email", "name",     "vs Friends", "vs CPU",        "Local Friends",
                                          "Online Players", "visible"};
  std::vector<std::string> expected = order;
  expected.push_back("sound");
  EXPECT_EQ(walk(g, int(expected.size())), expected);
  walk(g, 10);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) g.save_screenshot(std::string(dir) + "/focus_ring_menu.png");
  ASSERT_EQ(g.first<Obj_keyboard_focus>()->focused, "vs CPU");
  tap_key(g, kKeyEnter);
  ASSERT_TRUE(m.run_until([&] { return g.exists<Obj_vsCPUSection_Controller>(); }, 5));
  // With the section open the mode buttons are gone from the walk; its own items are in it.
  m.run_until([] { return false; }, 40);
  std::vector<std::string> in_section = walk(g, 30);
  EXPECT_EQ(std::count(in_section.begin(), in_section.end(), "vs CPU"), 0);
  EXPECT_GT(std::count(in_section.begin(), in_section.end(), "Close"), 0);
  // The twenty stages in their four rows of five, in order.
  const auto first = std::find(in_section.begin(), in_section.end(), "Stage 1");
  ASSERT_LE(first + 20, in_section.end());
  for (int n = 0; n < 20; ++n) EXPECT_EQ(first[n], "Stage " + std::to_string(n + 1));
  ASSERT_TRUE(focus_on(g, "Stage 2"));
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) g.save_screenshot(std::string(dir) + "/focus_ring_stage.png");
  std::vector<std::string> said;
  ASSERT_TRUE(focus_on(g, "Stage 1", &said));
  EXPECT_EQ(said, std::vector<std::string>{"Stage 1, Easy, next to play"});
  // Enter on the stage to play starts its match, as a tap does.
  tap_key(g, kKeyEnter);
  EXPECT_TRUE(m.run_until([&] { return g.room() == kRoomGame; }, 10));
}

// The browser hands Tab on to the page from the ring's last button (Shift+Tab from its first);
// before the ring stands anywhere, and in between, the ring takes it.
TEST(MenuFocus, TabIsTheRingsUntilItsLastButtonAndShiftTabUntilItsFirst) {
  MenuGame m;
  m.write_profile({{"name", "Ana"}, {"age", 30}});
  enter_menu(m);
  Game& g = m.game();
  EXPECT_TRUE(keyboard_focus_takes_tab(g, false));
  EXPECT_TRUE(keyboard_focus_takes_tab(g, true));
  const std::vector<FocusTarget> all = g.first<Obj_keyboard_focus>()->targets();
  ASSERT_GT(all.size(), 2u);
  ASSERT_TRUE(focus_on(g, all.front().label));
  EXPECT_TRUE(keyboard_focus_takes_tab(g, false));
  EXPECT_FALSE(keyboard_focus_takes_tab(g, true));
  ASSERT_TRUE(focus_on(g, all[1].label));
  EXPECT_TRUE(keyboard_focus_takes_tab(g, false));
  EXPECT_TRUE(keyboard_focus_takes_tab(g, true));
  ASSERT_TRUE(focus_on(g, all.back().label));
  EXPECT_FALSE(keyboard_focus_takes_tab(g, false));
  EXPECT_TRUE(keyboard_focus_takes_tab(g, true));
  // The page's focus left the game: the ring leaves its button, and the next Tab is the ring's.
  clear_keyboard_focus(g);
  EXPECT_FALSE(keyboard_focus_shown(g));
  EXPECT_TRUE(keyboard_focus_takes_tab(g, false));
}

// Signed in with two contacts: the ring reaches the name and the photo in the panel, the
// visibility switch beside "Online Players" and the contacts below it; Enter on the photo
// brings its choices into the ring, and the gallery's list brings its rows.
TEST(MenuFocus, TabReachesTheNameThePhotoTheSwitchTheContactsAndThePhotoChoices) {
  MenuGame m;
  Game& g = m.game();
  for (int i = 1; i <= 2; ++i)
    contacts_meet(g.save_folder(), "c" + std::to_string(i), {{"name", "Player" + std::to_string(i)}, {"ranking", 1000}},
                  "m" + std::to_string(i));
  m.write_profile({{"name", "Ana"}, {"age", 30}, {"chat", 0}, {"sound", 1}, {"notifications", 1}});
  enter_menu(m);
  tell_signed_in(g, false);
  m.run_until([] { return false; }, 20);  // the contact tiles take presses from their first timer on
  std::vector<std::string> round = walk(g, 17);
  // The photo's centre stands in the second row of round buttons.
  const std::vector<std::string> expected = {"sound", "pic", "Facebook", "setting", "statistics", "photo", "Help", "Share",
                                             "email", "name", "vs Friends", "vs CPU", "Local Friends", "Online Players",
                                             "visible", "contact c2", "contact c1"};
  EXPECT_EQ(round, expected);
  // What a screen reader hears as the ring moves: the labels, or more where a label says little.
  std::vector<std::string> said;
  ASSERT_TRUE(focus_on(g, "name", &said));
  EXPECT_EQ(said, std::vector<std::string>{"Name: Ana, edit"});
  ASSERT_TRUE(focus_on(g, "visible", &said));
  EXPECT_EQ(said, std::vector<std::string>{"Visible to other players: on"});
  ASSERT_TRUE(focus_on(g, "contact c1", &said));
  EXPECT_EQ(said, std::vector<std::string>{"Player1, waiting"});
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) g.save_screenshot(std::string(dir) + "/focus_ring_contact.png");
  // Enter on a contact opens its popup, as a tap does.
  tap_key(g, kKeyEnter);
  ASSERT_TRUE(m.run_until([&] { return g.exists<Obj_ContactsSection_popup_play>(); }, 5));
  g.destroy_all<Obj_Popup>();
  m.run_until([] { return false; }, 2);

  // The photo's choices glide in; once there, the ring reads them top to bottom.
  test::TempDir pictures("dd-focus-pictures");
  for (const char* name : {"beach.png", "cat.png"}) std::ofstream(pictures.path() / name) << "x";
  ::setenv("DROPLANE_PICTURES_DIR", pictures.str().c_str(), 1);
  ASSERT_TRUE(focus_on(g, "photo"));
  tap_key(g, kKeyEnter);
  m.run_until([] { return false; }, 60);
  round = walk(g, 40);
  EXPECT_NE(std::find(round.begin(), round.end(), "picture 1"), round.end());
  EXPECT_NE(std::find(round.begin(), round.end(), "gallery"), round.end());
  ASSERT_TRUE(focus_on(g, "gallery"));
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) g.save_screenshot(std::string(dir) + "/focus_ring_gallery_choice.png");
  tap_key(g, kKeyEnter);
  ASSERT_TRUE(m.run_until([&] {
    auto* list = g.first<Obj_Gallery_desktop>();
    return list && std::abs(list->x - list->goX) < 2;
  }, 120));
  // The gallery is a popup: only its rows and its OK are in the ring then.
  EXPECT_EQ(walk(g, 3), (std::vector<std::string>{"beach.png", "cat.png", "OK"}));
  ::unsetenv("DROPLANE_PICTURES_DIR");
}

}  // namespace
}  // namespace dd::test
