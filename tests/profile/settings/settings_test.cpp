/*
 * Drives the settings popup in a headless game and checks what its controls show, what they store
 * in the profile file and what opens when it closes. A test saves a profile first and opens the
 * popup after, because the controls take their starting values from the file. Results are read
 * back from two places: the live control and the profile loaded afresh. Log lines are collected as
 * well, so a refused press can be recognised by its message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "art/match/match_art.h"
#include "art/profile/profile_art.h"
#include "profile/settings/settings.h"
#include "runtime/files/save_folder.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "tests/support/headless_game.h"
#include "store/profile.h"
#include "tests/support/startup_game.h"
#include "ui/focus/focus.h"
#include "tests/support/recording_native.h"

namespace dd::test {
namespace {

class Settings : public ::testing::Test {
 protected:
  // Builds the game in order: options with the data folder, art, room, start. Assigning game_ also
  // replaces an earlier game, which lets a test call SetUp() again for a fresh one; dir_ and log_
  // carry over.
  void SetUp() override {
    GameOptions o = test::headless_options();
    o.data_dir = dir_.path();
    game_ = std::make_unique<Game>(o);
    register_match_art(*game_);
    register_profile_art(*game_);
    game_->add_room({.name = "Room_settings", .setup = {}});
    game_->start("Room_settings");
    game_->make_current();
    game_->platform().set_log_sink([this](const std::string& line) { log_.push_back(line); });
  }
  Game& g() { return *game_; }
  Obj_Popup_Settings* open() {
    auto* p = g().create<Obj_Popup_Settings>(0, 0, -100);
    test::tick_frames(g(), 45);  // slid in
    return p;
  }
  template <class T>
  T* control() {
    // Finds the first live T, so leftovers of an earlier popup must be destroyed before a new one
    // is opened.
    return g().first<T>();
  }
  void tap(const Instance& i) { test::tap_gui(g(), i.x, i.y); }
  // Reads the profile from the save folder anew. A profile that fails to load becomes an empty
  // map, so value(key, -1) then gives -1, which no stored setting in these tests uses.
  ProtectedMap file() { return load_profile(g()).value_or(ProtectedMap{}); }
  int messages(const std::string& text) const {
    int n = 0;
    for (const auto& l : log_) n += l.find(text) != std::string::npos;
    return n;
  }

  // Members are destroyed in reverse order, so the folder outlives the game that was given its
  // path.
  TempDir dir_;
  std::unique_ptr<Game> game_;
  std::vector<std::string> log_;
};

// Ages stay within 3 to 99, and chat changes by itself on the step between 17 and 18. From 16,
// three presses give 17, 18 and 19: chat goes on at 18 and stays on. From 20 with chat off, 19 and
// 18 leave it off, and 99 with chat off shows that being over eighteen alone does not turn it on.
TEST_F(Settings, AgeButtonsClampAndSwitchChatWhenCrossingEighteen) {
  struct Case {
    const char* name;
    int age, chat;
    std::vector<char> presses;  // '+' more, '-' less
    int age_after, chat_after;
  };
  const Case cases[] = {
      {"17, more", 17, 0, {'+'}, 18, 1},
      {"18, less", 18, 1, {'-'}, 17, 0},
      {"99, more", 99, 0, {'+'}, 99, 0},
      {"3, less", 3, 0, {'-'}, 3, 0},
      {"20 chat off, down to 17", 20, 0, {'-', '-', '-'}, 17, 0},
      {"19 chat on, more", 19, 1, {'+'}, 20, 1},
      {"16, up to 19", 16, 0, {'+', '+', '+'}, 19, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", c.age}, {"chat", c.chat}, {"sound", 1}, {"notifications", 1}}));
    auto* popup = open();
    for (char p : c.presses) tap(p == '+' ? static_cast<Instance&>(*control<Obj_Settings_age_add>())
                                          : static_cast<Instance&>(*control<Obj_Settings_age_less>()));
    EXPECT_EQ(control<Obj_Settings_age>()->age, c.age_after) << c.name;
    EXPECT_EQ(control<Obj_Settings_onOff_chat>()->on, c.chat_after) << c.name;
    EXPECT_EQ(file().value("age", -1), c.age_after) << c.name;
    EXPECT_EQ(file().value("chat", -1), c.chat_after) << c.name;
    // Clears the stage for the next case: first the controls by id, then the popup. Leftover
    // controls would be what control<T>() finds next time.
    for (InstanceId id : popup->child) g().destroy(id);
    popup->child.clear();
    g().destroy_all<Obj_Popup>();
    test::tick_frames(g(), 1);
    g().destroy_all<Obj_Popup>();  // the confirmation its destruction opened
    test::tick_frames(g(), 1);
  }
}

// At 16 the press is refused: the switch and the file stay at 0 and one message is logged. Two
// presses on the age button then give 17 and 18, which turns chat on, and from there a press turns
// it off without a second message.
TEST_F(Settings, UnderEighteenCannotSwitchChatOn) {
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", 16}, {"chat", 0}, {"sound", 1}, {"notifications", 1}}));
  open();
  auto* chat = control<Obj_Settings_onOff_chat>();
  tap(*chat);
  EXPECT_EQ(chat->on, 0);
  EXPECT_EQ(file().value("chat", -1), 0);
  EXPECT_EQ(messages(kUnder18ChatText), 1);
  // at 18 it switches freely
  tap(*control<Obj_Settings_age_add>());
  tap(*control<Obj_Settings_age_add>());
  EXPECT_EQ(chat->on, 1);
  tap(*chat);
  EXPECT_EQ(chat->on, 0);
  EXPECT_EQ(file().value("chat", -1), 0);
  EXPECT_EQ(messages(kUnder18ChatText), 1);
}

// A profile with just a name gets the missing settings stored on opening, beside the name it had.
// A file that cannot be loaded is different: the controls fall back to their own starting values,
// so chat shows 1 here and not the stored default 0, and the file's bytes stay as they were.
TEST_F(Settings, AFreshProfileGainsTheDefaultsAndADamagedOneIsLeftAlone) {
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"name", "Rita"}}));
  open();
  const ProtectedMap f = file();
  EXPECT_EQ(f.value("age", -1), 15);
  EXPECT_EQ(f.value("notifications", -1), 1);
  EXPECT_EQ(f.value("sound", -1), 1);
  EXPECT_EQ(f.value("chat", -1), 0);
  EXPECT_EQ(f.value("name", ""), "Rita");
  EXPECT_EQ(control<Obj_Settings_onOff_chat>()->on, 0);
  EXPECT_EQ(control<Obj_Settings_onOff_notifications>()->on, 1);

  g().destroy_all<Obj_Popup>();
  g().destroy_all<Obj_Settings_age>();
  g().destroy_all<Obj_Settings_onOff_parent>();
  g().destroy_all<Obj_Settings_age_button>();
  ASSERT_TRUE(g().save_folder().write_text(kProfileFile, "DDMAP1 00\n{}"));
  open();
  EXPECT_EQ(control<Obj_Settings_age>()->age, 15);
  EXPECT_EQ(control<Obj_Settings_onOff_chat>()->on, 1);  // switches start on
  tap(*control<Obj_Settings_age_add>());
  // The press on the age button would normally save; comparing the raw text shows it did not write
  // over the damaged file.
  EXPECT_EQ(*g().save_folder().read_text(kProfileFile), "DDMAP1 00\n{}");  // nothing stored
}

// Walks the whole way out: 30 is lowered to 29, OK closes the popup, the question shows 29, no
// reopens the settings with 29, OK asks again and yes ends it.
TEST_F(Settings, ClosingAsksForTheAgeAndNoBringsTheSettingsBack) {
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", 30}}));
  auto* popup = open();
  // The id is kept because the pointer must not be used once the instance is gone; exists(id) can
  // still be asked then.
  const InstanceId pid = popup->id();
  tap(*control<Obj_Settings_age_less>());
  test::tap_gui(g(), popup->x, popup->button_y);  // OK
  ASSERT_TRUE(run_until(g(), [&] { return !g().exists(pid); }, 120));
  EXPECT_FALSE(g().exists<Obj_Settings_age>());  // the controls go with the popup
  auto* ask = g().first<Obj_Popup_Settings_confimation>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->age, 29);
  test::tick_frames(g(), 45);
  EXPECT_TRUE(g().drawn().has_text("29"));
  EXPECT_TRUE(g().drawn().has_text("is your age?"));
  const InstanceId aid = ask->id();
  // The two answers stand 90 units either side of the centre: no on the left, yes on the right.
  test::tap_gui(g(), ask->x - 90, ask->button_y);  // no
  ASSERT_TRUE(run_until(g(), [&] { return !g().exists(aid); }, 120));
  auto* again = g().first<Obj_Popup_Settings>();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(control<Obj_Settings_age>()->age, 29);
  // yes closes for good
  test::tick_frames(g(), 45);
  test::tap_gui(g(), again->x, again->button_y);
  ASSERT_TRUE(run_until(g(), [&] { return g().exists<Obj_Popup_Settings_confimation>(); }, 120));
  auto* ask2 = g().first<Obj_Popup_Settings_confimation>();
  test::tick_frames(g(), 45);
  test::tap_gui(g(), ask2->x + 90, ask2->button_y);
  ASSERT_TRUE(run_until(g(), [&] { return !g().exists<Obj_Popup>(); }, 120));
}

TEST_F(Settings, EverySwitchIsPressedOnItsOwnAndTheOkButtonStandsBelowThem) {
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", 30}, {"chat", 0}, {"sound", 1}, {"notifications", 1},
                                             {"piece_marks", 0}, {"high_contrast", 1}, {"reduced_motion", 0}}));
  auto* popup = open();
  struct Case {
    const char* key;
    Obj_Settings_onOff_parent* control;
  };
  const Case cases[] = {{"chat", control<Obj_Settings_onOff_chat>()},
                        {"notifications", control<Obj_Settings_onOff_notifications>()},
                        {"sound", control<Obj_Settings_onOff_sound>()},
                        {"piece_marks", control<Obj_Settings_onOff_marks>()},
                        {"high_contrast", control<Obj_Settings_onOff_contrast>()},
                        {"reduced_motion", control<Obj_Settings_onOff_motion>()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_NE(c.control, nullptr);
    // Switches start at 0 or 1, and 1 - before is the other value. A missing key would read as -1
    // and ask for 2, which a switch storing 0 or 1 cannot give.
    const int before = file().value(c.key, -1);
    tap(*c.control);
    test::tick_frames(g(), 2);
    EXPECT_EQ(file().value(c.key, -1), 1 - before);
    EXPECT_EQ(popup->exit_, 0);  // the press did not reach the OK button
    EXPECT_GT(popup->button_y - 70, c.control->y + g().sprites().yorigin(c.control->sprite_index));
  }
  EXPECT_EQ(Script_sound_isOn(g()), 0);
  test::tap_gui(g(), popup->x, popup->button_y);
  EXPECT_EQ(popup->exit_, 1);
}

// Files written before the accessibility switches lack their keys: the switches show the
// defaults (reduced motion as the system asks) and opening the popup does not store them, so
// a later change of the system's wish is still followed.
TEST_F(Settings, AFileWithoutTheAccessKeysShowsTheirDefaultsAndKeepsThemUnset) {
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", 30}, {"chat", 0}, {"sound", 1}, {"notifications", 1}}));
  g().settings().system_reduced_motion = true;
  open();
  EXPECT_EQ(control<Obj_Settings_onOff_marks>()->on, 0);
  EXPECT_EQ(control<Obj_Settings_onOff_contrast>()->on, 0);
  EXPECT_EQ(control<Obj_Settings_onOff_motion>()->on, 1);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) g().save_screenshot(std::string(dir) + "/settings_popup.png");
  EXPECT_FALSE(file().contains("reduced_motion"));
  EXPECT_FALSE(file().contains("piece_marks"));
  // The switch shows 1 from the system's wish, so one press stores 0: from here the file holds the
  // player's own choice.
  tap(*control<Obj_Settings_onOff_motion>());
  test::tick_frames(g(), 2);
  EXPECT_EQ(file().value("reduced_motion", -1), 0);
  EXPECT_EQ(file().value("age", -1), 30);  // the rest of the file is kept
}

// Tab walks the popup's buttons in reading order and wraps; Shift+Tab walks back; Enter and
// Space press the button under the ring as a finger would.
TEST_F(Settings, TabReachesEveryButtonInReadingOrderAndEnterPressesIt) {
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", 30}, {"chat", 0}, {"sound", 1}, {"notifications", 1}}));
  place_keyboard_focus(g());
  open();
  auto* focus = g().first<Obj_keyboard_focus>();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->focused, "");  // no ring until the keyboard is used
  const std::vector<std::string> order = {"Younger", "Older", "chat", "Notifications", "Sound",
                                          "Piece marks", "High contrast", "Reduced motion", "OK"};
  std::vector<std::string> seen;
  // One press more than there are names: nine go through the list and the tenth must be back at
  // Younger.
  for (std::size_t n = 0; n <= order.size(); ++n) {
    test::tap_key(g(), kKeyTab);
    seen.push_back(focus->focused);
  }
  std::vector<std::string> expected = order;
  expected.push_back("Younger");  // wraps round
  EXPECT_EQ(seen, expected);
  // Shift stays down until push_key_up below, so the four Tabs step back from Younger: OK, Reduced
  // motion, High contrast, Piece marks.
  g().input().push_key_down(kKeyLeftShift);
  test::tap_key(g(), kKeyTab);
  EXPECT_EQ(focus->focused, "OK");
  test::tap_key(g(), kKeyTab);
  EXPECT_EQ(focus->focused, "Reduced motion");
  test::tap_key(g(), kKeyTab);
  test::tap_key(g(), kKeyTab);
  g().input().push_key_up(kKeyLeftShift);
  ASSERT_EQ(focus->focused, "Piece marks");
  // The profile has no piece_marks key, so the switch starts at 0: Enter stores 1 and Space stores
  // 0 again.
  test::tap_key(g(), kKeyEnter);
  test::tick_frames(g(), 2);
  EXPECT_EQ(file().value("piece_marks", -1), 1);
  test::tap_key(g(), kKeySpace);
  test::tick_frames(g(), 2);
  EXPECT_EQ(file().value("piece_marks", -1), 0);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) g().save_screenshot(std::string(dir) + "/focus_ring_settings.png");
  // Tab past the last switch to OK, and Enter closes the popup.
  test::tap_key(g(), kKeyTab);
  test::tap_key(g(), kKeyTab);
  test::tap_key(g(), kKeyTab);
  ASSERT_EQ(focus->focused, "OK");
  test::tap_key(g(), kKeyEnter);
  test::tick_frames(g(), 2);
  EXPECT_EQ(g().first<Obj_Popup_Settings>()->exit_, 1);
}

// A browser shows desktop notifications only once the player has allowed them, and asks only
// from a press: the settings' OK with notifications on, or the switch turned on, asks.
TEST_F(Settings, LeavingNotificationsOnAsksToAllowThem) {
  struct Case {
    const char* name;
    int notifications;  // in the profile when the popup opens
    bool press_switch;  // the notifications switch is pressed once before OK
    int asks;
  };
  // The count is over the whole visit. Switched on, OK gives 2: one from turning the switch on and
  // one from OK with notifications on. Switching off asks nothing, and OK then finds them off, so
  // 0.
  const Case cases[] = {{"on, OK", 1, false, 1}, {"off, OK", 0, false, 0}, {"switched on, OK", 0, true, 2},
                        {"switched off, OK", 1, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto native = std::make_unique<test::RecordingNativeLayer>();
    // Ownership moves into the game on the next line, so the reference is taken first to read the
    // recorded calls later.
    test::RecordingNativeLayer& calls = *native;
    g().set_native(std::move(native));
    ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", 30}, {"chat", 0}, {"sound", 0}, {"notifications", c.notifications}}));
    auto* popup = open();
    if (c.press_switch) {
      tap(*control<Obj_Settings_onOff_notifications>());
      test::tick_frames(g(), 2);
    }
    const InstanceId pid = popup->id();
    test::tap_gui(g(), popup->x, popup->button_y);
    ASSERT_TRUE(run_until(g(), [&] { return !g().exists(pid); }, 120));
    EXPECT_EQ(calls.calls_named("desktop_notification_permission_ask").size(), static_cast<std::size_t>(c.asks));
  }
}

TEST_F(Settings, SoundSwitchFollowsTheProfileSoundSwitch) {
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", 30}, {"sound", 1}}));
  auto* s = g().create<Obj_Settings_onOff_sound>(300, 300);
  EXPECT_EQ(s->on, 1);
  s->press();
  EXPECT_EQ(Script_sound_isOn(g()), 0);
  s->press();
  EXPECT_EQ(Script_sound_isOn(g()), 1);
}

}  // namespace
}  // namespace dd::test
