// The share card: capture, sliding in, tap to share on each platform, tap elsewhere to leave;
// the screenshot saver's numbering.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "art/match/match_art.h"
#include "art/notify/notify_art.h"
#include "runtime/files/save_folder.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "runtime/testing.h"
#include "shell/share/share.h"
#include "tests/support/frames.h"
#include "tests/support/temp_dir.h"
#include "ui/popup/popup.h"

namespace dd {
namespace {

namespace fs = std::filesystem;
using test::run_frames;
using test::TempDir;

// Something to capture: a red square in the room.
class Obj_Scenery : public Instance {
 public:
  void on_draw() override {
    game().draw().rectangle_color(100, 100, 300, 300, Color::hex(0xFF0000), Color::hex(0xFF0000),
                                  Color::hex(0xFF0000), Color::hex(0xFF0000), false);
  }
};

struct ShareGame {
  TempDir dir;
  TempDir outside{"dd-share-out"};
  std::unique_ptr<Game> game;
  RecordingNativeLayer* native = nullptr;
  std::vector<std::string> messages;

  explicit ShareGame(PlatformName platform) {
    GameOptions options = testing::headless_options();
    options.data_dir = dir.str();
    game = std::make_unique<Game>(options);
    game->platform().set_name(platform);
    game->platform().set_log_sink([this](const std::string& l) { messages.push_back(l); });
    auto n = std::make_unique<RecordingNativeLayer>();
    n->set_return("android_external_path", outside.str());
    n->set_return("ios_path", outside.str());
    native = n.get();
    game->set_native(std::move(n));
    register_match_art(*game);
    register_notify_art(*game);
    game->add_room({.name = "Room_Finished", .setup = [](Game& g) { g.create<Obj_Scenery>(0, 0); }});
    game->start("Room_Finished");
    run_frames(*game, 1);
  }
  Game& g() { return *game; }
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
  EXPECT_EQ(c->saveScreen, 0);
  EXPECT_TRUE(g.save_folder().exists(kShareCaptureFile));
  // The capture shows the room without the card: the red square at (200, 200).
  const PixelFrame shot = g.sprites().pixels(c->Sprite, 0);
  EXPECT_EQ(shot.rgba[200 * shot.width + 200] >> 8, 0xFF0000u);
  run_frames(g, 120);
  EXPECT_NEAR(c->y, c->pos_y, 1);
}

TEST(ShareCard, StandsStillAndIgnoresTapsWhileAPopupIsOpen) {
  ShareGame s(PlatformName::android);
  Game& g = s.g();
  auto* c = s.card();
  g.tick();
  g.create<Obj_Popup>(0, 0);
  const double y = c->y;
  run_frames(g, 10);
  EXPECT_EQ(c->y, y);
  testing::tap_room(g, 360, 1260);
  EXPECT_EQ(c->State, 0);
  EXPECT_TRUE(s.native->calls_named("share_check_permission").empty());
}

TEST(ShareCard, ATapElsewhereDismissesItWithoutSharing) {
  ShareGame s(PlatformName::android);
  Game& g = s.g();
  auto* c = s.card();
  const InstanceId id = c->id();
  run_frames(g, 100);
  testing::tap_room(g, 360, 1200);  // below the card, far from it
  EXPECT_EQ(c->State, 1);
  ASSERT_TRUE(test::run_until(g, [&] { return !g.exists(id); }, 200));
  EXPECT_TRUE(s.native->calls_named("share_check_permission").empty());
  EXPECT_TRUE(s.native->calls_named("share_image_android").empty());
}

TEST(ShareCard, OnAndroidWithPermissionATapSharesTheCapture) {
  ShareGame s(PlatformName::android);
  Game& g = s.g();
  s.native->set_return("share_check_permission", true);
  auto* c = s.card();
  run_frames(g, 100);
  testing::press_room(g, 360, 500);
  const auto shared = s.native->calls_named("share_image_android");
  ASSERT_EQ(shared.size(), 1u);
  const fs::path path = s.outside.path() / "Droplane Didizu" / "Screen.png";
  EXPECT_EQ(shared[0].args, (nlohmann::json{"Droplane Didizu", path.string()}));
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(c->State, 1);
}

TEST(ShareCard, OnAndroidWithoutPermissionARefusalSharesNothingAndAGrantShares) {
  for (bool granted : {false, true}) {
    ShareGame s(PlatformName::android);
    Game& g = s.g();
    auto* c = s.card();
    run_frames(g, 100);
    testing::press_room(g, 360, 500);
    EXPECT_EQ(s.native->calls_named("share_get_permission").size(), 1u);
    EXPECT_EQ(c->permission_called, 1);
    EXPECT_EQ(c->State, 1);  // already leaving
    s.native->deliver({{"type", "ShareImage"}, {"event", "permission"}, {"success", granted}});
    g.tick();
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
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "old";
  testing::press_room(g, 360, 500);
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
  testing::press_room(g, 360, 500);
  const auto saved = s.native->calls_named("picture_save");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].args[0], c->localPath);
  s.native->deliver({{"type", "Share"}, {"event", "picture"}, {"success", true}, {"path", "/home/ana/Pictures/x 1.png"}});
  g.tick();
  bool said = false;
  for (const std::string& m : s.messages) said = said || m.find("Picture saved to\n/home/ana/Pictures/x 1.png") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST(ShareCard, ASecondCaptureReplacesTheFirst) {
  ShareGame s(PlatformName::android);
  Game& g = s.g();
  s.card();
  g.tick();
  const auto first = fs::last_write_time(g.save_folder().root() / kShareCaptureFile);
  g.destroy_all<Obj_SharePictureImage_Parent>();
  g.tick();
  s.card();
  g.tick();
  EXPECT_TRUE(g.save_folder().exists(kShareCaptureFile));
  EXPECT_GE(fs::last_write_time(g.save_folder().root() / kShareCaptureFile), first);
  EXPECT_EQ(g.save_folder().list().size(), 1u);  // one capture file, not two
}

TEST(Screenshots, EveryKeyPressSavesTheNextFreeNumberAndNoFileIsReplaced) {
  ShareGame s(PlatformName::desktop);
  Game& g = s.g();
  ASSERT_TRUE(g.save_folder().write_text("ipad_1.png", "mine"));
  g.create<Obj_Screenshoot>(0, 0);
  run_frames(g, 3);
  EXPECT_FALSE(g.save_folder().exists("ipad_0.png"));  // no key, no picture
  testing::tap_key(g, 'a');
  testing::tap_key(g, kKeyEnter);
  EXPECT_TRUE(g.save_folder().exists("ipad_0.png"));
  EXPECT_EQ(g.save_folder().read_text("ipad_1.png"), "mine");
  EXPECT_TRUE(g.save_folder().exists("ipad_2.png"));
  EXPECT_EQ(g.first<Obj_Screenshoot>()->count, 3);
}

}  // namespace
}  // namespace dd
