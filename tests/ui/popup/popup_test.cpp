/*
 * Runs popups in a headless game frame by frame and checks where they stand, which presses they
 * take and when their actions run. A test creates a popup, ticks frames until it has slid in, taps
 * relative to its own position, then ticks on to see it leave. The probe classes stand in for game
 * objects and record or supply what a test needs. A second group of tests checks the texts of the
 * information popups and the link that goes with the help popup.
 */
#include <cmath>
#include <functional>
#include <vector>

#include "runtime/config/settings.h"
#include "store/profile.h"
#include "tests/support/ui_game.h"
#include "ui/popup/popup.h"

namespace dd::test {
namespace {

using PopupFramework = UiGame;

// A yes/no popup that records when its actions run.
class AskProbe : public Obj_Popup_ask {
 public:
  // Both pointers may stay null, and then nothing is recorded; the button-radius test creates its
  // popups that way.
  std::vector<int>* events = nullptr;   // outlives the popup
  std::vector<double>* x_when_run = nullptr;
  void on_user(int n) override {
    if (events) events->push_back(n);
    if (x_when_run) x_when_run->push_back(x);
  }
};

class Target : public Instance {
 public:
  void on_draw() override {}
};

// Not an Obj_Popup, so it can only count as one through the ModalPanel interface.
class PanelProbe : public Instance, public ModalPanel {
 public:
  bool active = true;
  bool modal_active() const override { return active; }
};

TEST_F(PopupFramework, SlidesInRestsAndActsOnlyAfterSlidingOut) {
  std::vector<int> events;
  std::vector<double> x_when_run;
  auto* p = g().create<AskProbe>(0, 0, -50);
  p->events = &events;
  p->x_when_run = &x_when_run;
  // The popup is freed once it has slid out, so the loop below looks it up by id instead of using
  // p.
  const InstanceId id = p->id();
  const double panel_w = g().sprites().width(g().sprites().find(kSprPopupMiddle));
  EXPECT_DOUBLE_EQ(p->x, Fitframe_getLeft() - panel_w - 100);
  EXPECT_EQ(Script_Popup_isOn(), 1);  // blocking while it slides in
  // If a frame covers a fifth of the remaining way, 40 frames leave 0.8^40, about 0.00013: 1000
  // pixels shrink to 0.13, within the 0.5 allowed.
  test::tick_frames(g(), 40);
  EXPECT_NEAR(p->x, g().gui_width() / 2, 0.5);
  EXPECT_NEAR(p->y, g().gui_height() / 2, 0.5);
  EXPECT_EQ(Script_Popup_isOn(), 1);  // and while it rests

  // A press beside both buttons does nothing; "no" is 90 left of the middle, radius 50.
  test::tap_gui(g(), p->x, p->button_y);
  EXPECT_EQ(p->exit_, 0);
  test::tap_gui(g(), p->x - 90 - 45, p->button_y);
  EXPECT_EQ(p->exit_, 1);
  EXPECT_EQ(p->exit_option, 1);
  // The press only stores the choice; the action waits until the popup has left.
  EXPECT_TRUE(events.empty());
  int frames = 0;
  while (g().find<AskProbe>(id) && frames < 60) {
    EXPECT_EQ(Script_Popup_isOn(), 1);  // and while it slides out
    test::tick_frames(g(), 1);
    ++frames;
  }
  EXPECT_LT(frames, 60);
  EXPECT_EQ(Script_Popup_isOn(), 0);
  ASSERT_EQ(events, std::vector<int>{1});
  EXPECT_GT(x_when_run[0], g().gui_width() + 480);  // run once it had slid out to the right
}

TEST_F(PopupFramework, WithReducedMotionItAppearsAndLeavesInPlace) {
  // Saved before the popup is created, so the setting already holds on its first frame.
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"reduced_motion", 1}}));
  std::vector<int> events;
  auto* p = g().create<AskProbe>(0, 0, -50);
  p->events = &events;
  const InstanceId id = p->id();
  test::tick_frames(g(), 2);
  EXPECT_DOUBLE_EQ(p->x, g().gui_width() / 2);  // no glide from the left
  EXPECT_DOUBLE_EQ(p->y, g().gui_height() / 2);
  test::tap_gui(g(), p->x - 90 - 45, p->button_y);
  // The popup may already be freed here: it leaves at once, so it is looked up by its id.
  test::tick_frames(g(), 1);
  EXPECT_EQ(g().find<AskProbe>(id), nullptr);  // gone at once, its yes action run
  EXPECT_EQ(events, std::vector<int>{1});
}

TEST_F(PopupFramework, YesIsTheWiderCircleRightOfTheMiddle) {
  struct Case {
    double dx;
    int exit, option;
  };
  // Offsets are from the panel's middle. Yes is centred at +90 and takes a press 65 away but not
  // 75; no is centred at -90 and takes 40 but not 55. Option 0 is also the value without a press,
  // so exit tells a yes from a miss.
  for (const Case& c : {Case{90 + 65, 1, 0}, Case{90 + 75, 0, 0}, Case{-90 - 55, 0, 0}, Case{-90 + 40, 1, 1}}) {
    auto* p = g().create<AskProbe>(0, 0, -50);
    test::tick_frames(g(), 40);
    test::tap_gui(g(), p->x + c.dx, p->button_y);
    EXPECT_EQ(p->exit_, c.exit) << c.dx;
    EXPECT_EQ(p->exit_option, c.option) << c.dx;
    p->destroy();
    test::tick_frames(g(), 1);
  }
}

TEST_F(PopupFramework, ASmallPanelStartsOffTheLeftEdgeAndLaysOutFromItsOwnSize) {
  auto* p = g().create<Obj_Popup_contact>(0, 0, -50);
  test::tick_frames(g(), 1);
  const SpriteId small = g().sprites().find(kSprPopupSmall);
  const double w = g().sprites().width(small), h = g().sprites().height(small);
  EXPECT_EQ(p->background, small);
  // Timer 0 put it back to its start for the small panel, then one slide step ran.
  const double start = Fitframe_getLeft() - w - 100;
  // One step covers a fifth of the way: from -600 to a middle of 360 it is 960 / 5 = 192, giving
  // -408.
  EXPECT_NEAR(p->x, start + (g().gui_width() / 2 - start) / 5, 1e-9);
  EXPECT_LT(p->x + w / 2, 0);
  // Offsets count from the panel's edges. With h = 600 and y = 640, top is 340, the title sits at
  // 440 and the button at 765.
  const double top = p->y - h / 2;
  EXPECT_NEAR(p->title_y, top + 100, 1e-9);
  EXPECT_NEAR(p->button_y, top + h - 175, 1e-9);
}

TEST_F(PopupFramework, AnActiveModalPanelCountsAsAPopup) {
  auto* panel = g().create<PanelProbe>(0, 0, 0);
  EXPECT_EQ(Script_Popup_isOn(), 1);
  // No frame runs between the two checks, so the answer must follow the panel's present state.
  panel->active = false;
  EXPECT_EQ(Script_Popup_isOn(), 0);
}

TEST_F(PopupFramework, TheWaitingIndicatorHoldsTheClockOnlyWhileSoundIsOn) {
  for (int sound_on : {1, 0}) {
    ASSERT_TRUE(save_profile(g(), ProtectedMap{{"sound", sound_on}}));
    auto* w = g().create<Obj_Popup_wait>(0, 0, 0);
    EXPECT_EQ(w->depth, -100);
    const SoundHandle h = w->sound;
    EXPECT_EQ(h != kNoSound, sound_on == 1);
    if (sound_on) {
      EXPECT_TRUE(g().sound().is_playing(h));
    }
    test::tick_frames(g(), 16);
    maybe_screenshot("Obj_Popup_wait");
    // 16 frames bring the phase to 1.6, or 0.1 a frame, so the angle is about 9.996 degrees.
    EXPECT_NEAR(w->image_angle, 10 * std::sin(1.6), 1e-6);  // rocks by 10 x sin of its phase
    w->destroy();
    if (sound_on) {
      // Checked before the next tick: destroy() itself must silence the sound.
      EXPECT_FALSE(g().sound().is_playing(h));
    }
    test::tick_frames(g(), 1);
  }
}

TEST_F(PopupFramework, GuiPressTestsUseTheScreenLayer) {
  auto* target = g().create<Target>(200, 300, 0);
  target->sprite_index = g().sprites().find(kSprButtonOk);  // 120 x 120, centred
  struct Case {
    double dx, dy;
    int box, within_30;
  };
  // The box reaches 60 from the centre. (50, 50) is inside it but 70.7 away, beyond the radius of
  // 30; (20, -20) is 28.3 away and passes both.
  for (const Case& c : {Case{0, 0, 1, 1}, Case{50, 50, 1, 0}, Case{70, 0, 0, 0}, Case{20, -20, 1, 1}}) {
    test::press_gui(g(), target->x + c.dx, target->y + c.dy);
    EXPECT_EQ(Scr_isPressed_gui(*target), c.box) << c.dx << "," << c.dy;
    EXPECT_EQ(Scr_isPressed_gui_ext(*target, 30), c.within_30) << c.dx << "," << c.dy;
    test::release_gui(g(), target->x + c.dx, target->y + c.dy);
    EXPECT_EQ(Scr_isPressed_gui(*target), 0);  // a held or released pointer is no press
  }
}

}  // namespace
}  // namespace dd::test

namespace dd::test {
namespace {

using InformationPopups = UiGame;

TEST_F(InformationPopups, ShowTheirTexts) {
  Settings s = g().settings();
  s.contact_email = "team@droplane.example";
  g().set_settings(s);
  struct Case {
    // A function, not a ready popup, so that one case's popup is gone before the next opens.
    std::function<Obj_Popup_ok*()> open;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {[&] { return g().create<Obj_Popup_help_menu>(0, 0, -50); },
       {"Droplane Didizu", "-- Main Features --", "Learn to Play"}},
      {[&] { return g().create<Obj_Popup_contact>(0, 0, -50); }, {"Contact", "e-mail:", "team@droplane.example"}},
      {[&] { return g().create<Obj_Popup_vsFriendsLocal>(0, 0, -50); },
       {"vs Friends", "local", "2 friends playing\non same device"}},
  };
  for (const Case& c : cases) {
    Obj_Popup_ok* p = c.open();
    test::tick_frames(g(), 40);
    maybe_screenshot(p->object_name());
    for (const std::string& t : c.texts) EXPECT_TRUE(g().drawn().has_text(t)) << t << "\n" << g().drawn().all_text();
    p->destroy();
    test::tick_frames(g(), 1);
  }
}

TEST_F(InformationPopups, TheLearnLinkTravelsWithTheHelpPopupAndBlinks) {
  auto* help = g().create<Obj_Popup_help_menu>(0, 0, -50);
  auto* link = g().find<Obj_message_help_menu_learn>(help->link);
  ASSERT_NE(link, nullptr);
  EXPECT_LT(link->depth, help->depth);
  test::tick_frames(g(), 1);
  EXPECT_DOUBLE_EQ(link->x, help->x);
  const DrawnText* t = g().drawn().find_text("Learn to Play");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->color, kAqua);
  // Sampled at frames 1, 31 and 61: aqua, white, aqua again.
  test::tick_frames(g(), 30);
  EXPECT_EQ(g().drawn().find_text("Learn to Play")->color, kWhite);
  test::tick_frames(g(), 30);
  EXPECT_EQ(g().drawn().find_text("Learn to Play")->color, kAqua);
  test::tap_gui(g(), help->x, help->button_y);
  for (int i = 0; i < 60 && g().exists<Obj_Popup>(); ++i) test::tick_frames(g(), 1);
  EXPECT_FALSE(g().exists<Obj_Popup>());
  EXPECT_FALSE(g().exists<Obj_message_help_menu_learn>());
}

}  // namespace
}  // namespace dd::test
