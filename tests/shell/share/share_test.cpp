// The share card: capture, sliding in, tap to share on each platform, tap elsewhere to leave;
// the share button of the result popups, which opens the card over a finished match; the
// screenshot saver's numbering.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "art/match/match_art.h"
#include "art/notify/notify_art.h"
#include "match/screen/match_screen.h"
#include "online/match/online_match.h"
#include "runtime/files/save_folder.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "tests/support/headless_game.h"
#include "shell/menu/menu.h"
#include "shell/share/share.h"
#include "tests/support/frames.h"
#include "tests/support/temp_dir.h"
#include "ui/popup/popup.h"
#include "ui/popup/share_button.h"
#include "tests/support/recording_native.h"

namespace dd {
namespace {

namespace fs = std::filesystem;
using test::run_frames;
using test::TempDir;

// Something to capture: a red square in the room.
class Obj_Scenery : public Instance {
 public:
  void on_draw() override {
    // Four equal corner colours give one flat red from (100, 100) to (300, 300), so a test can
    // compare a pixel inside exactly, with no tolerance.
    game().draw().rectangle_color(100, 100, 300, 300, Color::hex(0xFF0000), Color::hex(0xFF0000),
                                  Color::hex(0xFF0000), Color::hex(0xFF0000), false);
  }
};

// A headless game whose native calls are recorded instead of carried out. Nothing answers by
// itself: a test sets return values before the tap that asks for them, and delivers later events
// by hand.
struct ShareGame {
  TempDir dir;
  TempDir outside{"dd-share-out"};
  std::unique_ptr<Game> game;
  // Borrowed: the game owns the layer once set_native has taken it, so this pointer must not be
  // used after the game is gone.
  test::RecordingNativeLayer* native = nullptr;
  std::vector<std::string> messages;

  explicit ShareGame(PlatformName platform, int window_w = 0, int window_h = 0) {
    GameOptions options = test::headless_options();
    options.data_dir = dir.str();
    // A width of 0 keeps the default headless window, and the height is then ignored too.
    if (window_w > 0) {
      options.window_width = window_w;
      options.window_height = window_h;
    }
    game = std::make_unique<Game>(options);
    game->platform().set_name(platform);
    // The sink holds this struct's address, so a ShareGame has to stay where it was built.
    game->platform().set_log_sink([this](const std::string& l) { messages.push_back(l); });
    auto n = std::make_unique<test::RecordingNativeLayer>();
    // Both platforms' outside folders lead into a temporary folder, so the tests can look at the
    // files that a share really writes.
    n->set_return("android_external_path", outside.str());
    n->set_return("ios_path", outside.str());
    // The plain pointer has to be taken before the move, which leaves n empty.
    native = n.get();
    game->set_native(std::move(n));
    register_match_art(*game);
    register_notify_art(*game);
    game->add_room({.name = "Room_Finished", .setup = [](Game& g) { g.create<Obj_Scenery>(0, 0); }});
    game->start("Room_Finished");
    run_frames(*game, 1);
  }
  Game& g() { return *game; }
  // Makes a card in its starting place without a popup as its opener. The capture is taken only at
  // the next tick, so a test can still look at the card before it. The game owns the card; the
  // pointer is good only until the card is destroyed.
  Obj_SharePictureImage_Parent* card() {
    auto* c = game->create<Obj_SharePictureImage_Parent>(360, 0);
    c->y = c->pos_y_exit;  // below the room, out of the capture
    return c;
  }
};

TEST(ShareCard, CapturesTheScreenAtItsFirstDrawAndSlidesIn) {
  ShareGame s(PlatformName::android);
  Game& g = s.g();
  auto* c = s.card();
  EXPECT_EQ(c->pos_y_exit, g.room_height() + 50);
  EXPECT_EQ(c->additionPath, "/Droplane Didizu/Screen.png");
  EXPECT_EQ(c->Sprite, kNoSprite);
  g.tick();
  ASSERT_NE(c->Sprite, kNoSprite);
  // The request is cleared by the same tick that takes the capture, so later frames do not take it
  // again while the card is in view.
  EXPECT_EQ(c->saveScreen, 0);
  EXPECT_TRUE(g.save_folder().exists(kShareCaptureFile));
  // The capture shows the room without the card: the red square at (200, 200).
  const PixelFrame shot = g.sprites().pixels(c->Sprite, 0);
  // Pixels are stored row by row, so (200, 200) is at 200 * width + 200; in a shot 720 wide that
  // is 144200. Shifting by 8 drops the alpha byte: 0xFF0000FF becomes 0xFF0000.
  EXPECT_EQ(shot.rgba[200 * shot.width + 200] >> 8, 0xFF0000u);
  run_frames(g, 120);
  EXPECT_NEAR(c->y, c->pos_y, 1);
}

// Upright, wide and square windows give captures of different shapes, so both the width and the
// height get a chance to be the side that limits the scale.
TEST(ShareCard, TheCaptureKeepsItsShapeCentredInTheCard) {
  const struct {
    int w, h;
  } windows[] = {{720, 1280}, {1280, 800}, {1000, 1000}};
  for (const auto& win : windows) {
    SCOPED_TRACE(std::to_string(win.w) + " x " + std::to_string(win.h));
    ShareGame s(PlatformName::desktop, win.w, win.h);
    Game& g = s.g();
    auto* c = s.card();
    run_frames(g, 120);
    Sprites& sp = g.sprites();
    ASSERT_NE(c->Sprite, kNoSprite);
    // Looks in the last frame's draw list for the capture, to measure the scale and place really
    // used rather than fields of the card.
    const DrawnSprite* shot = nullptr;
    for (const DrawnSprite& d : g.drawn().sprites)
      if (d.sprite == c->Sprite) shot = &d;
    ASSERT_NE(shot, nullptr);
    EXPECT_DOUBLE_EQ(shot->xscale, shot->yscale);
    // The card keeps a border of 60 on each side, hence 120 less in both directions.
    const double inner_w = sp.width(c->sprite_index) - 120, inner_h = sp.height(c->sprite_index) - 120;
    const double w = sp.width(c->Sprite) * shot->xscale, h = sp.height(c->Sprite) * shot->yscale;
    EXPECT_LE(w, inner_w + 1e-6);
    EXPECT_LE(h, inner_h + 1e-6);
    // The scale has to be the smaller of the two ratios. If the inner area were 480 by 600, a 1280
    // by 800 capture would have ratios 0.375 and 0.75; 0.375 gives 480 by 300, which touches the
    // sides and leaves room above and below.
    EXPECT_TRUE(std::abs(w - inner_w) < 1e-6 || std::abs(h - inner_h) < 1e-6);  // as large as fits
    // The card's position is that of its sprite origin, so the origin is taken off to reach the
    // top left corner before the border is added.
    const double inner_left = c->x - sp.xorigin(c->sprite_index) + 60, inner_top = c->y - sp.yorigin(c->sprite_index) + 60;
    EXPECT_NEAR(shot->x + w / 2, inner_left + inner_w / 2, 1e-6);
    EXPECT_NEAR(shot->y + h / 2, inner_top + inner_h / 2, 1e-6);
  }
}

TEST(ShareCard, StandsStillAndIgnoresTapsWhileAPopupIsOpen) {
  ShareGame s(PlatformName::android);
  Game& g = s.g();
  auto* c = s.card();
  // The capture is taken before the popup opens, so only the sliding and the taps are left for the
  // popup to hold up.
  g.tick();
  g.create<Obj_Popup>(0, 0);
  const double y = c->y;
  run_frames(g, 10);
  EXPECT_EQ(c->y, y);
  test::tap_room(g, 360, 1260);
  // Sharing and dismissing both set State to 1, so 0 shows that the tap did neither.
  EXPECT_EQ(c->State, 0);
  EXPECT_TRUE(s.native->calls_named("share_check_permission").empty());
}

TEST(ShareCard, ATapElsewhereDismissesItWithoutSharing) {
  ShareGame s(PlatformName::android);
  Game& g = s.g();
  auto* c = s.card();
  // The id is kept because the card is destroyed during this test; afterwards c may no longer be
  // read, but the id can still be looked up.
  const InstanceId id = c->id();
  run_frames(g, 100);
  test::tap_room(g, 360, 1200);  // below the card, far from it
  EXPECT_EQ(c->State, 1);
  ASSERT_TRUE(test::run_until(g, [&] { return !g.exists(id); }, 200));
  // Not even the permission question may be asked, since a player who only closes the card has not
  // chosen to share.
  EXPECT_TRUE(s.native->calls_named("share_check_permission").empty());
  EXPECT_TRUE(s.native->calls_named("share_image_android").empty());
}

TEST(ShareCard, OnAndroidWithPermissionATapSharesTheCapture) {
  ShareGame s(PlatformName::android);
  Game& g = s.g();
  // The permission is looked up during the tap, so the answer has to be in place before it.
  s.native->set_return("share_check_permission", true);
  auto* c = s.card();
  run_frames(g, 100);
  test::press_room(g, 360, 500);
  const auto shared = s.native->calls_named("share_image_android");
  ASSERT_EQ(shared.size(), 1u);
  // This is the outside folder followed by the card's additionPath. The test does not create the
  // subfolder, so the tap has to make it as well as the file.
  const fs::path path = s.outside.path() / "Droplane Didizu" / "Screen.png";
  EXPECT_EQ(shared[0].args, (nlohmann::json{"Droplane Didizu", path.string()}));
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(c->State, 1);
}

// With no answer set for share_check_permission the card has to ask for permission. The reply
// comes later as an event, and only a granted one leads to a share.
TEST(ShareCard, OnAndroidWithoutPermissionARefusalSharesNothingAndAGrantShares) {
  for (bool granted : {false, true}) {
    ShareGame s(PlatformName::android);
    Game& g = s.g();
    auto* c = s.card();
    run_frames(g, 100);
    test::press_room(g, 360, 500);
    EXPECT_EQ(s.native->calls_named("share_get_permission").size(), 1u);
    EXPECT_EQ(c->permission_called, 1);
    EXPECT_EQ(c->State, 1);  // already leaving
    // The reply has to arrive while the card is still sliding out: the card is what waits for it,
    // and c is read again below.
    s.native->deliver({{"type", "ShareImage"}, {"event", "permission"}, {"success", granted}});
    g.tick();
    // The wait ends on a refusal as well as on a grant.
    EXPECT_EQ(c->permission_called, 0);
    EXPECT_EQ(s.native->calls_named("share_image_android").size(), granted ? 1u : 0u);
  }
}

TEST(ShareCard, OnIosATapWritesThePictureIntoTheAppFolderAndShares) {
  ShareGame s(PlatformName::ios);
  Game& g = s.g();
  s.card();
  run_frames(g, 100);
  const fs::path path = s.outside.path() / "Droplane Didizu" / "Screen.png";
  // A file stream does not create folders, so the folder has to exist before the old file can be
  // written.
  fs::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the three old bytes are on disk
  // before the tap.
  std::ofstream(path) << "old";
  test::press_room(g, 360, 500);
  const auto shared = s.native->calls_named("share_image_ios");
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].args[0], path.string());
  EXPECT_GT(fs::file_size(path), 100u);  // the old file was replaced by the capture
}

TEST(ShareCard, OnADesktopATapSavesThePictureAndSaysWhere) {
  ShareGame s(PlatformName::desktop);
  Game& g = s.g();
  auto* c = s.card();
  run_frames(g, 100);
  test::press_room(g, 360, 500);
  const auto saved = s.native->calls_named("picture_save");
  ASSERT_EQ(saved.size(), 1u);
  // On a desktop the native layer is handed the capture in the game's own folder and picks the
  // target itself; the path shown to the player comes only from its answer.
  EXPECT_EQ(saved[0].args[0], c->localPath);
  s.native->deliver({{"type", "Share"}, {"event", "picture"}, {"success", true}, {"path", "/home/ana/Pictures/x 1.png"}});
  g.tick();
  bool said = false;
  // The text is searched for inside each log line, because the log puts its own words in front of
  // the message.
  for (const std::string& m : s.messages) said = said || m.find("Picture saved to\n/home/ana/Pictures/x 1.png") != std::string::npos;
  EXPECT_TRUE(said);
}

// What the player is told once the picture has been handed on: where it went on a desktop, the
// download's name in the browser, nothing when the browser's share sheet shows itself.
TEST(ShareCard, SaysWhereThePictureWent) {
  struct Case {
    const char* name;
    nlohmann::json answer;
    const char* said;  // nullptr: nothing
  };
  // The "how" field picks the wording: absent means saved, "download" means downloaded, "share"
  // means silence even without a path. The last two answers are malformed: a success with no path,
  // and a "yes" that is not the boolean true, both count as failures.
  const std::vector<Case> cases = {
      {"saved", {{"success", true}, {"path", "/home/ana/Pictures/x 1.png"}}, "Picture saved to\n/home/ana/Pictures/x 1.png"},
      {"downloaded", {{"success", true}, {"how", "download"}, {"path", "Droplane Didizu.png"}}, "Picture downloaded as\nDroplane Didizu.png"},
      {"share sheet", {{"success", true}, {"how", "share"}}, nullptr},
      {"failed", {{"success", false}}, "The picture could not be saved"},
      {"saved without a path", {{"success", true}}, "The picture could not be saved"},
      {"success not a boolean", {{"success", "yes"}, {"path", "/x.png"}}, "The picture could not be saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShareGame s(PlatformName::browser);
    Game& g = s.g();
    s.card();
    run_frames(g, 100);
    test::press_room(g, 360, 500);
    ASSERT_EQ(s.native->calls_named("picture_save").size(), 1u);
    nlohmann::json answer = c.answer;
    // Type and event are the same for every answer, so the table holds only what differs.
    answer["type"] = "Share";
    answer["event"] = "picture";
    s.native->deliver(answer);
    // Drops the lines logged by the setup and the tap. The answer is handled in the next tick, so
    // whatever is logged from here on comes from it.
    s.messages.clear();
    g.tick();
    std::vector<std::string> boxes;
    // A message box shows up in the log as a line that starts with "PLAT: message"; rfind with
    // position 0 matches only at the start.
    for (const std::string& line : s.messages)
      if (line.rfind("PLAT: message", 0) == 0) boxes.push_back(line);
    if (c.said) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(c.said), std::string::npos) << boxes[0];
    } else {
      // The streamed boxes[0] is evaluated only when the check fails, and then there is at least
      // one box.
      EXPECT_TRUE(boxes.empty()) << boxes[0];
    }
  }
}

TEST(ShareCard, ASecondCaptureReplacesTheFirst) {
  ShareGame s(PlatformName::android);
  Game& g = s.g();
  s.card();
  g.tick();
  const auto first = fs::last_write_time(g.save_folder().root() / kShareCaptureFile);
  g.destroy_all<Obj_SharePictureImage_Parent>();
  // Gives the destroyed card a frame to go before the next one is made.
  g.tick();
  s.card();
  g.tick();
  EXPECT_TRUE(g.save_folder().exists(kShareCaptureFile));
  // Equal times are allowed, since both captures can fall within one step of the file clock.
  EXPECT_GE(fs::last_write_time(g.save_folder().root() / kShareCaptureFile), first);
  EXPECT_EQ(g.save_folder().list().size(), 1u);  // one capture file, not two
}

// ---- the share button of the result popups ----

// A friend match on the device, the desktop's own native layer saving into a pictures folder
// of the test's.
struct FinishedMatch {
  TempDir dir;
  TempDir pictures{"dd-share-pictures"};
  std::unique_ptr<Game> game;
  std::vector<std::string> messages;

  FinishedMatch() {
    GameOptions options = test::headless_options();
    options.data_dir = dir.str();
    game = std::make_unique<Game>(options);
    game->platform().set_name(PlatformName::desktop);
    game->platform().set_log_sink([this](const std::string& l) { messages.push_back(l); });
    // The cast to a reference throws if the game has another native layer, so a test can never go
    // on and save into the real pictures folder.
    dynamic_cast<DesktopNativeLayer&>(game->native()).set_pictures_folder(pictures.path());
    register_match_art(*game);
    register_notify_art(*game);
    register_match_screen(*game);
    install_share_card(*game);
    game->start(kRoomGame);
    run_frames(*game, 5);
  }
  Game& g() { return *game; }
  Obj_Droplane_controller& controller() { return *droplane_controller(*game); }
  // Plays a vertical four in column 3 for the starter; the result popup comes to rest.
  Obj_Popup_guess_result* play_to_a_win() {
    // The starter has moves 1, 3, 5 and 7, all in column 3. The other side gets only three pieces
    // into column 4, so no four exists before the last move.
    for (int column : {3, 4, 3, 4, 3, 4, 3}) {
      controller().Scr_Droplane_move(column);
      run_frames(*game, 40);  // a drop lasts 35 frames
    }
    run_frames(*game, 40);
    return game->first<Obj_Popup_guess_result>();
  }
  // The button's centre follows from where the popup is now, so the popup has to be at rest on the
  // screen. Popups are tapped in GUI coordinates, the card in room coordinates.
  void press_share(const Obj_Popup_system& popup) {
    const auto [bx, by] = PopupShareButton::centre(popup);
    test::tap_gui(*game, bx, by);
  }
  std::vector<fs::path> saved_pictures() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& e : fs::recursive_directory_iterator(pictures.path(), ec))
      if (e.is_regular_file()) out.push_back(e.path());
    return out;
  }
  // Searches everything logged since the game was made, as the list is not cleared between steps.
  bool said(const std::string& text) const {
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.find(text) != std::string::npos; });
  }
};

TEST(ShareFromTheResult, ATapOnTheCardOverAWonFriendMatchSavesThePictureAndThePopupComesBack) {
  FinishedMatch m;
  Game& g = m.g();
  Obj_Popup_guess_result* popup = m.play_to_a_win();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(g.drawn().sprite_count(kSprButtonShare) > 0);
  const double rest_x = popup->x;

  m.press_share(*popup);
  auto* card = g.first<Obj_ShareImage_V>();
  ASSERT_NE(card, nullptr);
  // The opener sets this card apart from one that meets an unrelated popup and stands still: here
  // the card slides in while its own popup makes room.
  EXPECT_EQ(card->opener, popup->id());
  ASSERT_NE(card->Sprite, kNoSprite);  // captured at its first draw
  // The capture is the screen as the player saw it: the popup's message over the board.
  EXPECT_EQ(g.sprites().width(card->Sprite), g.window_width());

  // The card slides in although the result popup is still open; the popup stands aside.
  run_frames(g, 120);
  EXPECT_TRUE(g.exists(popup->id()));
  EXPECT_NEAR(card->y, card->pos_y, 2);
  // The popup's x is its middle, so half the background's width is added to reach the right edge:
  // a background 600 wide needs an x below -300.
  EXPECT_LT(popup->x + g.sprites().width(popup->background) / 2.0, 0);  // wholly off the screen

  // The card's y is its top edge, so half its height leads to the middle of the card.
  test::tap_room(g, card->x, card->y + kShareCardHeight / 2.0);
  const std::vector<fs::path> saved = m.saved_pictures();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].filename(), "Droplane Didizu 1.png");
  EXPECT_EQ(read_whole_file(saved[0]), read_whole_file(card->localPath));  // the capture itself
  EXPECT_TRUE(m.said("Picture saved to\n" + saved[0].string()));
  EXPECT_EQ(card->State, 1);

  // The card leaves, the popup glides back to where it rested and its OK plays on.
  ASSERT_TRUE(test::run_until(g, [&] { return !g.exists<Obj_SharePictureImage_Parent>(); }, 120));
  run_frames(g, 40);
  EXPECT_NEAR(popup->x, rest_x, 2);
  test::tap_gui(g, popup->x, popup->button_y);
  ASSERT_TRUE(test::run_until(g, [&] { return !g.exists<Obj_Popup>(); }, 60));
  // The flag is 1 while the finished board stands, so 0 shows that OK has started the next round.
  EXPECT_EQ(m.controller().finished, 0);
  EXPECT_EQ(m.controller().playerStarter, "Guess");
}

TEST(ShareFromTheResult, ATapElsewhereDismissesTheCardAndDoesNotPressThePopupBehindIt) {
  FinishedMatch m;
  Game& g = m.g();
  Obj_Popup_guess_result* popup = m.play_to_a_win();
  ASSERT_NE(popup, nullptr);
  m.press_share(*popup);
  run_frames(g, 60);
  auto* card = g.first<Obj_ShareImage_V>();
  ASSERT_NE(card, nullptr);
  // Below the card, at the bottom of the board.
  test::tap_room(g, card->x, g.room_height() - 60);
  EXPECT_EQ(card->State, 1);
  ASSERT_TRUE(test::run_until(g, [&] { return !g.exists<Obj_SharePictureImage_Parent>(); }, 120));
  EXPECT_TRUE(m.saved_pictures().empty());
  // The tap that closes the card must not also count as a press on the popup, which would make it
  // leave.
  EXPECT_EQ(popup->exit_, 0);
  EXPECT_EQ(m.controller().finished, 1);  // the finished board stays until OK
  // The share button opens a new card once the popup is back.
  run_frames(g, 40);
  m.press_share(*popup);
  EXPECT_EQ(g.count<Obj_SharePictureImage_Parent>(), 1);
}

// Every result popup offers the button; without a share card plugged in it is not drawn.
TEST(ShareFromTheResult, EveryResultPopupOffersTheShareButton) {
  struct Case {
    const char* name;
    // The openers return different popup types, which all convert to this common base pointer.
    std::function<Obj_Popup_system*(Game&)> open;
  };
  const std::vector<Case> cases = {
      {"friend win", [](Game& g) { return g.create<Obj_Popup_winner_vsGuess>(0, 0); }},
      {"friend loss", [](Game& g) { return g.create<Obj_Popup_losser_vsGuess>(0, 0); }},
      {"friend draw", [](Game& g) { return g.create<Obj_Popup_draw_vsGuess>(0, 0); }},
      {"CPU win", [](Game& g) { return g.create<Obj_Popup_winner_vsCPU>(0, 0); }},
      {"CPU try again", [](Game& g) { return g.create<Obj_Popup_tryAgain_vsCPU>(0, 0, -100); }},
      {"online win", [](Game& g) { return g.create<Obj_Popup_winner_vsOnline>(0, 0); }},
      {"online loss", [](Game& g) { return g.create<Obj_Popup_loss_vsOnline>(0, 0); }},
      {"online draw", [](Game& g) { return g.create<Obj_Popup_draw_vsOnline>(0, 0); }},
  };
  for (const Case& c : cases) {
    for (bool plugged : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (plugged ? "" : ", no share card"));
      // The popups are created directly in the plain room, so no match has to be played to reach
      // each result.
      ShareGame s(PlatformName::desktop);
      Game& g = s.g();
      if (plugged) install_share_card(g);
      Obj_Popup_system* popup = c.open(g);
      run_frames(g, 40);
      EXPECT_EQ(g.drawn().sprite_count(kSprButtonShare) > 0, plugged);
      // The centre is worked out from the popup alone, so the same spot is tapped whether or not a
      // button is drawn there.
      const auto [bx, by] = PopupShareButton::centre(*popup);
      test::tap_gui(g, bx, by);
      EXPECT_EQ(popup->exit_, 0);  // the popup's own buttons took no press
      auto* card = g.first<Obj_SharePictureImage_Parent>();
      ASSERT_EQ(card != nullptr, plugged);
      if (card) {
        EXPECT_EQ(card->opener, popup->id());
      }
    }
  }
}

TEST(Screenshots, EveryKeyPressSavesTheNextFreeNumberAndNoFileIsReplaced) {
  ShareGame s(PlatformName::desktop);
  Game& g = s.g();
  // Takes number 1 in advance, so the second picture has to skip it.
  ASSERT_TRUE(g.save_folder().write_text("ipad_1.png", "mine"));
  g.create<Obj_Screenshoot>(0, 0);
  run_frames(g, 3);
  EXPECT_FALSE(g.save_folder().exists("ipad_0.png"));  // no key, no picture
  test::tap_key(g, 'a');
  test::tap_key(g, kKeyEnter);
  EXPECT_TRUE(g.save_folder().exists("ipad_0.png"));
  EXPECT_EQ(g.save_folder().read_text("ipad_1.png"), "mine");
  EXPECT_TRUE(g.save_folder().exists("ipad_2.png"));
  // The count is the next number to try: the first press saves 0, the second finds 1 taken and
  // saves 2, which leaves 3 although only two pictures were made.
  EXPECT_EQ(g.first<Obj_Screenshoot>()->count, 3);
}

}  // namespace
}  // namespace dd
