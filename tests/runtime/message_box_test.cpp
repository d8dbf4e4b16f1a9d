// The message box on screen: it stays until OK (or Enter / Escape), queues, takes the input
// from the instances behind it and answers through the platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/game.h"
#include "runtime/message_box.h"
#include "runtime/platform/platform.h"
#include "tests/support/headless_game.h"

namespace dd {
namespace {

// Covers the whole room; counts everything input would give it.
struct Behind : Instance {
  // The first three count events delivered to the instance; the step_ counters count steps in
  // which polling the input state showed something. A press that slips past the box is thus
  // noticed whichever way a game reads its input.
  int pressed = 0, released = 0, global_pressed = 0, step_saw_press = 0, step_saw_key = 0, step_saw_held = 0;
  void on_create() override {
    // An 8 x 8 block of opaque white, scaled by 1000 to 8000 x 8000 from the room's corner at 0,
    // 0. That is larger than the 720 x 1280 and 1280 x 720 rooms used here, so a tap anywhere in
    // them lands on this instance unless the box takes it.
    PixelFrame f{8, 8, std::vector<std::uint32_t>(64, 0xFFFFFFFFu)};
    sprite_index = game().sprites().add_pixels("Sprite_behind", {f}, 0, 0);
    image_xscale = 1000;
    image_yscale = 1000;
    // Hidden instances still receive presses: the last tap of
    // InputWhileOpenNeverReachesTheInstancesBehind counts on that.
    visible = false;
  }
  void on_pressed() override { ++pressed; }
  void on_released() override { ++released; }
  void on_global_pressed() override { ++global_pressed; }
  void on_step() override {
    Input& in = game().input();
    if (in.pointer_pressed()) ++step_saw_press;
    if (in.pointer_held()) ++step_saw_held;
    if (in.key_pressed(kKeyEnter) || in.key_pressed('a')) ++step_saw_key;
  }
};

// With automatic acknowledgement off, a message has to open the box. The test for games that opt
// in uses the plain headless options instead and expects no box.
GameOptions shown_options(int w, int h) {
  GameOptions o = test::headless_options(w, h);
  o.auto_acknowledge_messages = false;
  return o;
}

// The setup callback stores the new instance through the caller's pointer, so that variable must
// still exist when the room is set up. Passing nothing still creates the instance, only without
// reporting it.
void start_room(Game& g, Behind** behind = nullptr) {
  g.add_room({.name = "Room_box", .width = g.window_width(), .height = g.window_height(),
              .setup = [behind](Game& game) {
                Behind* b = game.create<Behind>(0, 0);
                if (behind) *behind = b;
              }});
  g.start("Room_box");
}

// In GUI coordinates, as the tap helpers expect. Callers tick with the box open first, so that the
// layout belongs to the box on screen, and keep the result if they need the spot after it closes.
std::pair<double, double> ok_centre(Game& g) {
  const MessageBoxLayout l = g.message_box().layout();
  return {(l.ok_x1 + l.ok_x2) / 2, (l.ok_y1 + l.ok_y2) / 2};
}

// Scales a GUI position to a screen pixel: with a 360 x 640 GUI on a 720 x 1280 screen, gx 180
// becomes x 360. The shift drops the alpha byte, leaving 0xRRGGBB. Both coordinates must be below
// the GUI size, or the index leaves its row or the picture.
std::uint32_t pixel_at_gui(Game& g, double gx, double gy) {
  const PixelFrame p = g.screen_pixels();
  const int x = int(gx / g.gui_width() * p.width), y = int(gy / g.gui_height() * p.height);
  return p.rgba[std::size_t(y) * p.width + x] >> 8;
}

struct Screen {
  // Ends up in the test's name and in the screenshot's file name, so it must differ between cases
  // and hold only letters, digits and underscores.
  const char* name;
  int w, h;
  double gui_w, gui_h;  // 0: the screen layer follows the window
  const char* text;
};
// Names the case in test listings (the default prints the raw bytes).
void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }

class MessageBoxOnScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(MessageBoxOnScreen, StaysUntilOkAndAnswersThroughThePlatform) {
  const Screen& s = GetParam();
  Game g(shown_options(s.w, s.h));
  start_room(g);
  g.set_gui_size(s.gui_w, s.gui_h);
  // Colour and alignment are set to values the box does not leave behind by chance: its text is
  // centred, so a leaked alignment would fail the check below.
  g.draw().set_color(kRed);
  g.draw().set_halign(HAlign::right);
  const std::int64_t id = g.platform().show_message(s.text);
  // Ten frames without input show that the box does not close by itself.
  test::tick_frames(g, 10);

  const DrawnText* t = g.drawn().find_text(s.text);
  ASSERT_NE(t, nullptr) << g.drawn().all_text();
  EXPECT_EQ(t->layer, Layer::gui);
  EXPECT_EQ(t->font_name, MessageBoxPresenter::kFontName);
  EXPECT_EQ(t->halign, HAlign::center);
  EXPECT_TRUE(g.drawn().has_text("OK"));
  EXPECT_TRUE(g.platform().poll_messages().empty()) << "nothing is answered before the player acts";
  EXPECT_EQ(g.draw().color(), kRed) << "the game's drawing state is left as it was";
  EXPECT_EQ(g.draw().halign(), HAlign::right);

  // The panel and its button lie on the screen layer, the button inside the panel, even for a
  // text that needs many lines.
  const MessageBoxLayout l = g.message_box().layout();
  EXPECT_GE(l.panel_x1, 0);
  EXPECT_GE(l.panel_y1, 0);
  EXPECT_LE(l.panel_x2, g.gui_width());
  EXPECT_LE(l.panel_y2, g.gui_height());
  EXPECT_GT(l.ok_y1, l.text_y);
  EXPECT_LT(l.ok_y2, l.panel_y2);
  // The picture shows it: the panel's colour beside the text, the button's colour on OK's left.
  EXPECT_EQ(pixel_at_gui(g, l.panel_x1 + (l.ok_x1 - l.panel_x1) / 2, (l.ok_y1 + l.ok_y2) / 2), 0x2B3163u);
  // Sampled one button height in from the left edge, to stay off the label in the middle. A button
  // from x 200 to 400 that is 60 high is read at x 260, while its centre is at 300.
  EXPECT_EQ(pixel_at_gui(g, l.ok_x1 + (l.ok_y2 - l.ok_y1), (l.ok_y1 + l.ok_y2) / 2), 0x34C77Bu);

  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR"))
    g.save_screenshot(std::string(dir) + "/message_box_" + s.name + ".png");

  const auto [ox, oy] = ok_centre(g);
  test::tap_gui(g, ox, oy);
  const auto answers = g.platform().poll_messages();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, id);
  EXPECT_TRUE(answers[0].acknowledged);
  EXPECT_FALSE(g.message_box().open());
  // The box closed during the tap, so this tick draws a frame that starts without it.
  g.tick();
  EXPECT_EQ(g.drawn().find_text(s.text), nullptr) << "the box is gone after OK";
}

// The cases vary window shape, a GUI half the window's size, and text length. The lambda ends each
// test's name with the case's name, such as "/portrait", instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MessageBoxOnScreen,
    ::testing::Values(
        Screen{"portrait", 720, 1280, 0, 0, "A new version of the game is available. Please update it."},
        Screen{"landscape", 1280, 720, 0, 0, "A new version of the game is available. Please update it."},
        Screen{"small_gui", 720, 1280, 360, 640, "Chat is turned off for players under 18."},
        Screen{"long_text", 1280, 720, 0, 0,
               "This is a long notice. It keeps going for many lines so that it cannot fit the "
               "screen at its normal size, and the box has to draw it smaller to keep the OK "
               "button on the screen. It keeps going for many lines so that it cannot fit the "
               "screen at its normal size, and the box has to draw it smaller to keep the OK "
               "button on the screen. It keeps going for many lines so that it cannot fit the "
               "screen at its normal size, and the box has to draw it smaller to keep the OK "
               "button on the screen. The end."}),
    [](const ::testing::TestParamInfo<Screen>& i) { return std::string(i.param.name); });

TEST(MessageBox, QueuedMessagesAreShownOneAfterAnother) {
  Game g(shown_options(720, 1280));
  start_room(g);
  const auto first = g.platform().show_message("first notice");
  const auto second = g.platform().show_message("second notice");
  g.tick();
  EXPECT_TRUE(g.drawn().has_text("first notice"));
  EXPECT_FALSE(g.drawn().has_text("second notice")) << "one box at a time";
  // The count includes the box on screen: one shown and one queued make two.
  EXPECT_EQ(g.message_box().waiting(), 2u);

  test::tap_key(g, kKeyEnter);
  EXPECT_TRUE(g.drawn().has_text("second notice"));
  EXPECT_FALSE(g.drawn().has_text("first notice"));
  test::tap_key(g, kKeyEscape);
  EXPECT_FALSE(g.message_box().open());

  // Nothing was polled between the two keys, so both answers are still held, in the order the
  // messages were shown.
  const auto answers = g.platform().poll_messages();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].id, first);
  EXPECT_EQ(answers[1].id, second);
}

TEST(MessageBox, InputWhileOpenNeverReachesTheInstancesBehind) {
  Game g(shown_options(720, 1280));
  Behind* b = nullptr;
  start_room(g, &b);
  ASSERT_NE(b, nullptr);
  // Seeded with text so that both a cleared string and an added character would show.
  g.input().keyboard_string() = "kept";
  g.platform().show_message("notice");
  g.tick();

  // A tap away from OK, a press on OK released elsewhere, typing: the box stays, nobody behind
  // hears of it.
  test::tap_gui(g, 20, 20);
  const auto [ox, oy] = ok_centre(g);
  test::press_gui(g, ox, oy);
  test::release_gui(g, 20, 20);
  test::type_text(g, "a");
  test::tap_key(g, 'a');
  EXPECT_TRUE(g.message_box().open());
  // The counters only grow, so a sum of zero means each one is zero.
  EXPECT_EQ(b->pressed + b->released + b->global_pressed + b->step_saw_press + b->step_saw_held + b->step_saw_key, 0);
  EXPECT_EQ(g.input().keyboard_string(), "kept");
  EXPECT_TRUE(g.platform().poll_messages().empty());

  // The press that closes the box is the box's too; the next one reaches the room again.
  test::tap_gui(g, ox, oy);
  EXPECT_FALSE(g.message_box().open());
  EXPECT_EQ(b->pressed + b->released, 0);
  // The same spot as the tap on OK. With the box gone it hits the instance, and a count of exactly
  // one shows that the earlier taps were not delivered late.
  test::tap_gui(g, ox, oy);
  EXPECT_EQ(b->pressed, 1);
  EXPECT_EQ(b->released, 1);
  test::type_text(g, "b");
  EXPECT_EQ(g.input().keyboard_string(), "keptb");
}

TEST(MessageBox, GamesThatOptInAnswerAtOnceAndShowNothing) {
  Game g(test::headless_options());
  start_room(g);
  const auto id = g.platform().show_message("silent notice");
  g.tick();
  EXPECT_FALSE(g.message_box().open());
  EXPECT_FALSE(g.drawn().has_text("silent notice"));
  // The answer arrives by the same poll as one given by a player, so a game waiting for this id
  // can go on.
  const auto answers = g.platform().poll_messages();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, id);
}

}  // namespace
}  // namespace dd
