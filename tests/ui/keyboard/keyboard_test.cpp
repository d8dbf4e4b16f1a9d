#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "art/match/match_art.h"
#include "art/profile/profile_art.h"
#include "runtime/game.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "tests/support/headless_game.h"
#include "ui/keyboard/keyboard.h"
#include "tests/support/recording_native.h"

namespace dd {
namespace {

// Records the user events it is told, with the keyboard's text at that moment.
class Target : public Instance {
 public:
  // An id, not a pointer: once the keyboard is gone the lookup gives null and the event is stored
  // with "<gone>".
  InstanceId keyboard = kNoone;
  std::vector<std::pair<int, std::string>> told;
  void on_user(int n) override {
    const auto* k = game().find<Obj_keyboard>(keyboard);
    told.emplace_back(n, k ? k->text : "<gone>");
  }
  void on_draw() override {}
  int count(int n) const {
    int c = 0;
    for (const auto& t : told) c += t.first == n;
    return c;
  }
};

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = std::make_unique<Game>(test::headless_options());
    register_match_art(*game_);
    register_profile_art(*game_);
    game_->add_room({.name = "Room_kb", .setup = {}});
    game_->start("Room_kb");
    game_->make_current();
  }
  Game& g() { return *game_; }
  // A keyboard whose change target is user event 1 of a target, finish user event 2.
  Obj_keyboard* open() {
    target_ = g().create<Target>(0, 0);
    auto* k = g().create<Obj_keyboard>(0, 0);
    k->change_obj = k->finish_obj = target_->id();
    k->change_numb = 1;
    k->finish_numb = 2;
    target_->keyboard = k->id();
    return k;
  }
  void frame() { g().tick(); }
  std::unique_ptr<Game> game_;
  Target* target_ = nullptr;
};

TEST_F(Keyboard, DesktopTypingBackspaceAndEnter) {
  Obj_keyboard* k = open();
  const InstanceId kid = k->id();
  test::type_text(g(), "a");
  test::type_text(g(), "b");
  test::tap_key(g(), kKeyBackspace);
  test::type_text(g(), "c");
  ASSERT_TRUE(g().exists(kid));
  EXPECT_EQ(k->text, "ac");
  EXPECT_EQ(target_->count(1), 4);  // once per key
  const std::vector<std::string> seen = {target_->told[0].second, target_->told[1].second, target_->told[2].second,
                                         target_->told[3].second};
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab", "a", "ac"}));
  EXPECT_EQ(target_->count(2), 0);
  test::tap_key(g(), kKeyEnter);
  EXPECT_FALSE(g().exists(kid));
  EXPECT_EQ(target_->count(2), 1);
  EXPECT_EQ(target_->told.back().second, "ac");  // the finish handler can still read the text
  EXPECT_EQ(target_->count(1), 4);  // Enter added nothing
  EXPECT_EQ(g().input().text_input_starts(), 0);  // no system keyboard off phones
}

TEST_F(Keyboard, EveryKeyOfAFrameCountsInTheOrderItCame) {
  Obj_keyboard* k = open();
  const InstanceId kid = k->id();
  test::type_text(g(), "hello world");
  ASSERT_EQ(k->text, "hello world");
  Input& in = g().input();
  // Five Backspaces 12 ms apart all land in one frame.
  for (int i = 0; i < 5; ++i) {
    in.push_key_down(kKeyBackspace);
    in.push_key_up(kKeyBackspace);
  }
  frame();
  EXPECT_EQ(k->text, "hello ");
  // Keys and text mixed in one frame are taken in order.
  in.push_key_down(kKeyBackspace);
  in.push_key_up(kKeyBackspace);
  in.push_text("X");
  for (int i = 0; i < 2; ++i) {
    in.push_key_down(kKeyBackspace);
    in.push_key_up(kKeyBackspace);
  }
  in.push_text("yz");
  frame();
  EXPECT_EQ(k->text, "hellyz");
  // Text typed just before Enter in the same frame is part of what is finished.
  in.push_text("!");
  in.push_key_down(kKeyEnter);
  frame();
  EXPECT_FALSE(g().exists(kid));
  EXPECT_EQ(target_->count(2), 1);
  EXPECT_EQ(target_->told.back().second, "hellyz!");
}

TEST_F(Keyboard, InTheBrowserTextWithoutAKeyIsTypedAndThePageFieldIsAskedFor) {
  g().platform().set_name(PlatformName::browser);
  Obj_keyboard* k = open();
  const InstanceId kid = k->id();
  EXPECT_EQ(k->keyboardVirtual_enable, 0);  // typed as on a desktop, not replayed from a buffer
  EXPECT_TRUE(g().input().text_input_active());
  // An input method or a phone's keyboard hands over whole words with no key going down.
  g().input().push_text("李小");
  frame();
  g().input().push_text("😀");
  frame();
  EXPECT_EQ(k->text, "李小😀");
  frame();  // nothing new: nothing is added again
  EXPECT_EQ(k->text, "李小😀");
  g().input().push_key_tap(kKeyBackspace);
  frame();
  EXPECT_EQ(k->text, "李小");
  EXPECT_EQ(target_->count(1), 3);
  test::tap_key(g(), kKeyEnter);
  EXPECT_FALSE(g().exists(kid));
  EXPECT_EQ(g().input().text_input_stops(), 1);
  EXPECT_FALSE(g().input().text_input_active());
}

TEST_F(Keyboard, DestroyingTheKeyboardTellsTheFinishTargetOnce) {
  Obj_keyboard* k = open();
  k->destroy();
  // No Enter was pressed, so the finish event must come from the removal itself. Counting after a
  // full frame catches a second event, whether sent by destroy() or during the tick.
  frame();
  EXPECT_EQ(target_->count(2), 1);
}

struct PhoneCase {
  const char* name;
  PlatformName platform;
};
// Names the case in test listings (the default prints the raw bytes).
void PrintTo(const PhoneCase& c, std::ostream* os) { *os << c.name; }

// Reuses the fixture's SetUp() and open(); WithParamInterface adds GetParam() without bringing in
// a second testing::Test base.
class PhoneKeyboard : public Keyboard, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(PhoneKeyboard, BufferIsReplayedOneCharacterPerFrameAndDoneEndsTyping) {
  g().platform().set_name(GetParam().platform);
  Obj_keyboard* k = open();
  const InstanceId kid = k->id();
  // Checked before any frame has run: creating the keyboard under a phone's name is enough to open
  // the system keyboard.
  EXPECT_EQ(k->keyboardVirtual_enable, 1);
  EXPECT_TRUE(g().input().text_input_active());
  g().input().push_text("h");
  frame();
  g().input().push_text("i");
  frame();
  EXPECT_EQ(k->text, "hi");
  EXPECT_EQ(k->ios_tap, 1);
  // three characters arrive at once: only one is taken per frame
  g().input().push_text("xyz");
  frame();
  // The character taken is the last of the three: "hi" becomes "hiz", and x and y never reach the
  // text.
  EXPECT_EQ(k->text, "hiz");
  frame();
  EXPECT_EQ(k->text, "hiz");  // the buffer did not change again
  g().input().push_key_tap(kKeyBackspace);  // the runtime cuts the buffer's last character
  frame();
  EXPECT_EQ(k->text, "hi");
  // One event each for h, i, z and the backspace; the frame with an unchanged buffer sent none.
  EXPECT_EQ(target_->count(1), 4);
  ASSERT_TRUE(g().exists(kid));
  // Done: iOS reports key code 10; Android repeats the key with a new last character.
  if (GetParam().platform == PlatformName::ios) {
    g().input().push_key_down(kKeyLineFeed);
    frame();
  } else {
    g().input().push_text("\n");  // a line feed: the compared buffer stays the same
    frame();
  }
  EXPECT_FALSE(g().exists(kid));
  EXPECT_EQ(target_->count(2), 1);
  EXPECT_EQ(g().input().text_input_stops(), 1);
}

TEST_P(PhoneKeyboard, ClosingTheSystemKeyboardEndsTypingOnlyAfterTenFrames) {
  g().platform().set_name(GetParam().platform);
  Obj_keyboard* k = open();
  const InstanceId kid = k->id();
  frame();
  g().input().dismiss_text_input();
  // The exact frame is left open: the keyboard must survive 8 frames after the dismissal and be
  // gone after 10, so leaving on the 9th or the 10th passes.
  for (int i = 0; i < 8; ++i) frame();
  EXPECT_TRUE(g().exists(kid));
  frame();
  frame();
  EXPECT_FALSE(g().exists(kid));
  EXPECT_EQ(target_->count(2), 1);
}

// Runs each TEST_P above once per phone. The case name becomes the test's suffix, so it must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Phones, PhoneKeyboard,
                         ::testing::Values(PhoneCase{"Android", PlatformName::android}, PhoneCase{"iOS", PlatformName::ios}),
                         [](const auto& info) { return std::string(info.param.name); });

// The creator of a text box: counts its callback and reads the popup's text then.
class Creator : public Instance {
 public:
  InstanceId popup = kNoone;
  std::vector<std::string> texts;
  void on_user(int n) override {
    if (n != 0) return;
    // A dynamic_cast of null is null, so one check covers both a popup that is gone and an
    // instance of another type.
    auto* p = dynamic_cast<Obj_Popup_textBox*>(game().find(popup));
    texts.push_back(p ? p->text : "<gone>");
  }
  void on_draw() override {}
};

TEST_F(Keyboard, TextBoxOwnsItsKeyboardAndRunsTheCallbackOnce) {
  auto* creator = g().create<Creator>(0, 0);
  auto* box = g().create<Obj_Popup_textBox>(0, 0);
  box->title = "Name:";
  box->callback_obj = creator->id();
  box->callback_numb = 0;
  creator->popup = box->id();
  const InstanceId kid = box->myKeyboard_input;
  ASSERT_TRUE(g().exists(kid));
  test::tick_frames(g(), 20);
  test::type_text(g(), "o");
  test::type_text(g(), "k");
  EXPECT_EQ(box->text, "ok");
  test::tick_frames(g(), 2);
  EXPECT_TRUE(g().drawn().has_text("ok|") || g().drawn().has_text("ok"));
  box->destroy();
  frame();
  EXPECT_FALSE(g().exists(kid));
  EXPECT_EQ(creator->texts.size(), 1u);
  frame();
  EXPECT_EQ(creator->texts.size(), 1u);
}

TEST_F(Keyboard, TheTextBoxCursorShowsForSixFramesAndHidesForFifteen) {
  auto* box = g().create<Obj_Popup_textBox>(0, 0);
  std::string pattern;
  for (int i = 0; i < 43; ++i) {
    frame();
    pattern += box->character.empty() ? '.' : '|';
  }
  // One cycle is 6 + 15 = 21 frames; 43 frames hold two full cycles and the first frame of a
  // third, which shows that the blink repeats.
  EXPECT_EQ(pattern, "||||||...............||||||...............|");
}

TEST_F(Keyboard, EnterInATextBoxMakesThePopupLeaveAndCallBack) {
  auto* creator = g().create<Creator>(0, 0);
  auto* box = g().create<Obj_Popup_textBox>(0, 0);
  box->callback_obj = creator->id();
  creator->popup = box->id();
  const InstanceId bid = box->id();
  test::tick_frames(g(), 20);
  test::type_text(g(), "z");
  test::tap_key(g(), kKeyEnter);
  EXPECT_EQ(box->exit_, 1);
  for (int i = 0; i < 200 && g().exists(bid); ++i) frame();
  EXPECT_FALSE(g().exists(bid));
  ASSERT_EQ(creator->texts.size(), 1u);
}

TEST_F(Keyboard, FriendCodePasteKeepsTheLastFourCharactersInUpperCase) {
  struct Case {
    const char* clipboard;
    const char* shown;
  };
  const Case cases[] = {
      {"xyzabcd", "ABCD"},
      {"Play Droplane Didizu with me, my code is: k7q2", "K7Q2"},
      {"ab", "AB"},
      {"", ""},
  };
  for (const Case& c : cases) {
    g().platform().set_clipboard_text(c.clipboard);
    auto* box = g().create<Obj_Popup_textBox_code>(0, 0);
    box->title = "Code:";
    test::tick_frames(g(), 30);  // slid in
    test::tap_gui(g(), box->x + kPasteDx, box->y + kPasteDy);
    EXPECT_EQ(box->text, c.shown) << c.clipboard;
    test::tick_frames(g(), 35);  // the change step a second later keeps the code
    EXPECT_EQ(box->text, c.shown) << c.clipboard;
    if (*c.shown) {
      EXPECT_TRUE(g().drawn().find_text(c.shown) != nullptr) << c.clipboard;
    }
    // A screenshot when DD_SCREENSHOT_DIR names a folder (for looking at the box).
    if (const char* dir = std::getenv("DD_SCREENSHOT_DIR"); dir && std::string(c.shown) == "ABCD")
      g().save_screenshot(std::string(dir) + "/friend_code_box.png");
    test::type_text(g(), "x");
    EXPECT_EQ(box->text, std::string(c.shown) + "X") << "typing goes on from the code";
    box->destroy();
    frame();
  }
}

TEST_F(Keyboard, FriendCodeOnPhonesPastesFromTheNativeClipboard) {
  g().platform().set_name(PlatformName::android);
  auto native = std::make_unique<test::RecordingNativeLayer>();
  native->set_return("paste_text", "Code: ab9z");
  test::RecordingNativeLayer* rec = native.get();
  g().set_native(std::move(native));
  g().platform().set_clipboard_text("WRONG");
  auto* box = g().create<Obj_Popup_textBox_code>(0, 0);
  test::tick_frames(g(), 30);
  test::tap_gui(g(), box->x + kPasteDx, box->y + kPasteDy);
  EXPECT_EQ(box->text, "AB9Z");
  EXPECT_EQ(rec->calls_named("paste_text").size(), 1u);
}

}  // namespace
}  // namespace dd
