// The handler of every notice and the in-game banner.
#include <cmath>

#include "store/profile.h"
#include "runtime/files/protected_map.h"
#include "runtime/files/save_folder.h"
#include "tests/online/notify/notify_fixture.h"
#include "match/screen/match_choice.h"
#include "online/match/match_context.h"

namespace dd::test {
namespace {

// Hands notice payloads to Script_Notifications_inGame in a game made anew for each test, and
// checks what follows: a banner, a call to listening objects, an opened match, a desktop
// notification or nothing. Time passes only as frames, 30 to the second, so positions and states
// can be checked at exact moments. The chosen match is left in online_match_choice, or in
// match_choice for a CPU match, and is read there after the room has changed. A room change needs
// a tick to take effect, so a tick stands between many notices and their checks.
constexpr const char* kKeyA = "MatchAAA";
constexpr const char* kKeyB = "MatchBBB";
constexpr const char* kKeyC = "MatchCCC";

// Searching backwards from position 0 can only match at the very start of the line, which makes
// this a prefix test.
int count_log(Game& g, const std::string& start) {
  int n = 0;
  for (const std::string& line : g.frame_log())
    if (line.rfind(start, 0) == 0) ++n;
  return n;
}

TEST(Banner, SlidesInWithNameAndMessageThenCompressesToItsPhoto) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  Script_Notifications_inGame(g, notice(kKeyA, "Ana", "u1"));
  auto list = banners(g);
  ASSERT_EQ(list.size(), 1u);
  Obj_inAppNotifications& b = *list[0];
  EXPECT_EQ(b.context, kKeyA);
  EXPECT_EQ(b.nickname, "Ana");
  EXPECT_EQ(b.uid, "u1");
  EXPECT_EQ(b.message, "Your turn");
  EXPECT_EQ(b.state, "appear");
  EXPECT_DOUBLE_EQ(b.x, -b.banner_width());  // just left of the view
  EXPECT_DOUBLE_EQ(b.y, 200);

  run_frames(g, 1);  // a screen reader hears who and what
  EXPECT_EQ(g.frame_announcements(), std::vector<std::string>{"Ana: Your turn"});
  run_frames(g, 29);
  // x is the banner's left edge, so 0 means fully in view. The tolerance leaves room for a glide
  // that nears its goal without landing on it exactly.
  EXPECT_NEAR(b.x, 0, 1);  // glided in to the view's left edge
  EXPECT_TRUE(g.drawn().has_text("Ana"));
  EXPECT_TRUE(g.drawn().has_text("Your turn"));

  // With the 30 frames already run this makes 90. Folding starts at 60, so 30 frames remain for
  // the slide to the folded place.
  run_frames(g, 60);  // 2 seconds after creation it compresses
  EXPECT_EQ(b.state, "compress");
  // Folded, the banner keeps its last 130 units in view.
  EXPECT_NEAR(b.x, -b.banner_width() + 130, 1);
}

TEST(Banner, ASecondNoticeForTheMatchBringsItBackWithTheNewMessage) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  Script_Notifications_inGame(g, notice(kKeyA, "Ana", "u1"));
  // 80 frames are past the fold at 60, so the second notice meets a compressed banner.
  run_frames(g, 80);
  ASSERT_EQ(banners(g)[0]->state, "compress");
  Script_Notifications_inGame(g, notice(kKeyA, "Ana", "u1", true));
  auto list = banners(g);
  // Still one banner: a notice for a match that already has one reuses it instead of stacking
  // another.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->state, "re-appear");
  EXPECT_EQ(list[0]->message, "New message");
  // Read before any frame runs, so these are the values the notice itself has set.
  EXPECT_EQ(list[0]->goto_x, 0);
  EXPECT_EQ(list[0]->alarm[0], 150);  // 5 seconds
  // The alarm counts down by one each frame: after 149 frames it has not fired yet, and the 150th
  // folds the banner. Testing both sides fixes the exact frame.
  run_frames(g, 149);
  EXPECT_EQ(list[0]->state, "re-appear");
  run_frames(g, 1);
  EXPECT_EQ(list[0]->state, "compress");
}

TEST(Banner, ThreeMatchesStackNewestOnTopAndClosingTheMiddleMovesTheLowestUp) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  // The key serves as the nickname too, since only the places matter here.
  for (const char* key : {kKeyA, kKeyB, kKeyC}) Script_Notifications_inGame(g, notice(key, key, "u1"));
  run_frames(g, 30);
  auto list = banners(g);
  ASSERT_EQ(list.size(), 3u);
  // The list is in order of creation, so the last entry is the newest banner. Each new one pushes
  // the older ones down by one height, which leaves the first at 200 + 2h.
  const double h = list[0]->banner_height();
  EXPECT_NEAR(list[2]->y, 200, 0.5);  // the newest on top
  EXPECT_NEAR(list[1]->y, 200 + h, 0.5);
  EXPECT_NEAR(list[0]->y, 200 + 2 * h, 0.5);

  // The close picture (right of the left part) of the middle banner only closes it.
  Obj_inAppNotifications* middle = list[1];
  // The id is kept because the pointer must not be used once the banner is gone; asking the game
  // whether the id exists stays valid.
  const InstanceId middle_id = middle->id();
  test::tap_room(g, middle->x + 280, middle->y);
  EXPECT_EQ(g.room(), "Room_Menu_test");
  ASSERT_TRUE(run_until(g, [&] { return !g.exists(middle_id); }, 60));
  run_frames(g, 30);
  // Fetched again, since the old list still holds the pointer of the closed banner.
  list = banners(g);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->context, kKeyA);
  EXPECT_NEAR(list[0]->y, 200 + h, 0.5);  // the lowest moved up one place
  EXPECT_NEAR(list[1]->y, 200, 0.5);
}

TEST(Banner, APressOnItsLeftPartOpensTheMatch) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  Script_Notifications_inGame(g, notice(kKeyB, "Bo", "u2"));
  run_frames(g, 30);
  Obj_inAppNotifications* b = banners(g)[0];
  // 100 from the left edge is well short of the close picture, which the other tests hit at 280.
  test::press_room(g, b->x + 100, b->y);
  EXPECT_EQ(g.room(), kRoomGameOnline);
  EXPECT_EQ(online_match_choice(g).context, kKeyB);
}

TEST(Banner, OneTapOpensTheMatchWhetherSlidingRestingOrFolded) {
  // Frames after the notice: sliding in, resting, folding (sliding left), folded.
  const struct {
    // The state alone does not tell sliding from resting, so the frame count picks the moment: at
    // 63 the fold is 3 frames old and still moving, at 110 it is over.
    int frames;
    const char* state;
  } kMoments[] = {{4, "appear"}, {30, "appear"}, {63, "compress"}, {110, "compress"}};
  for (const auto& m : kMoments) {
    SCOPED_TRACE(m.frames);
    // Each moment needs a game of its own, because the tap leaves the menu room.
    TempDir dir;
    auto ng = make_notice_game(dir.path());
    Game& g = *ng;
    Script_Notifications_inGame(g, notice(kKeyB, "Bo", "u2"));
    run_frames(g, m.frames);
    Obj_inAppNotifications* b = banners(g)[0];
    ASSERT_EQ(b->state, m.state);
    // A point of the banner that lies in the room and off the close picture.
    const double px = b->x + 20 > 5 ? b->x + 20 : 20;
    // A resting banner with x near 0 gives 20. One partly outside, say at x = -300, would give
    // -280, outside the room, so 20 is used instead. This check makes sure that the banner really
    // covers the point, or the tap would prove nothing.
    ASSERT_TRUE(b->point_in_mask(px, b->y));
    test::tap_room(g, px, b->y);
    EXPECT_EQ(g.room(), kRoomGameOnline);
    EXPECT_EQ(online_match_choice(g).context, kKeyB);
  }
}

TEST(Banner, TheCloseOfAFoldedBannerOnlyClosesIt) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  Script_Notifications_inGame(g, notice(kKeyB, "Bo", "u2"));
  run_frames(g, 110);
  Obj_inAppNotifications* b = banners(g)[0];
  ASSERT_EQ(b->state, "compress");
  const InstanceId id = b->id();
  // The close picture moves along with the banner, so its offset of 280 from x holds when folded
  // too.
  test::tap_room(g, b->x + 280, b->y);
  EXPECT_EQ(g.room(), "Room_Menu_test");
  EXPECT_TRUE(run_until(g, [&] { return !g.exists(id); }, 60));
}

TEST(Notices, ATappedNoticeOpensItsMatchAtOnceWithoutABanner) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  // A pressed value of 0 counts as not tapped, so the room must stay as it is.
  Script_Notifications_inGame(g, R"({"context":"MatchAAA","pressed":0})");
  g.tick();
  EXPECT_EQ(g.room(), "Room_Menu_test");
  // Here the flag is a text and not a number, and it has to count as a tap all the same.
  Script_Notifications_inGame(g, R"({"context":"MatchAAA","pressed":"1","player":"Ana","uid":"u1"})");
  g.tick();
  EXPECT_EQ(g.room(), kRoomGameOnline);
  EXPECT_EQ(online_match_choice(g).context, kKeyA);
  EXPECT_TRUE(banners(g).empty());
}

TEST(Notices, ANoticeForTheMatchOnScreenShowsNoBanner) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), PlatformName::desktop, kRoomGameOnline);
  Game& g = *ng;
  // The game was started directly in the match room, so no choice was made on the way and the
  // match on screen has to be set by hand.
  online_match_choice(g).context = kKeyA;
  Script_Notifications_inGame(g, notice(kKeyA, "Ana", "u1"));
  EXPECT_TRUE(banners(g).empty());
  Script_Notifications_inGame(g, notice(kKeyB, "Bo", "u2"));  // another match does
  EXPECT_EQ(banners(g).size(), 1u);
}

// Stands for a contact tile: hears of the notices of every match.
class Obj_MatchWatcher : public Instance, public MatchNoticeListener {
 public:
  // Keeps order and repeats, so a test can compare exactly what was heard.
  std::vector<std::string> heard;
  void on_match_notice(const std::string& context) override { heard.push_back(context); }
};

TEST(Notices, ObjectsShowingAMatchHearOfItsNoticesExceptOnTheScreenOfThatMatch) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  auto* watcher = g.create<Obj_MatchWatcher>(0, 0);
  // Without this the watcher would be destroyed by the room change below, and its silence there
  // would mean nothing.
  watcher->persistent = true;
  Script_Notifications_inGame(g, notice(kKeyA, "Ana", "u1"));
  Script_Notifications_inGame(g, notice(kKeyB, "Bo", "u2", true));
  Script_Notifications_inGame(g, R"({"context":"MatchCCC","pressed":1})");  // a tap only opens
  // A context shaped like a path is refused before any listener hears of it.
  Script_Notifications_inGame(g, R"({"context":"../x"})");
  EXPECT_EQ(watcher->heard, (std::vector<std::string>{kKeyA, kKeyB}));
  online_match_choice(g).context = kKeyA;
  g.room_goto(kRoomGameOnline);
  g.tick();
  Script_Notifications_inGame(g, notice(kKeyA, "Ana", "u1"));
  // The count stays at the two from before: the notice for the match on screen added nothing.
  EXPECT_EQ(watcher->heard.size(), 2u);
}

TEST(Notices, AHostilePayloadIsIgnoredWithOneDebugLine) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  const std::vector<std::string> before = g.save_folder().list();
  // The uid becomes a file name for the photo, as u7 becomes u7.png in the picture test, so one
  // that climbs out of the folder must make the whole notice void. Comparing the folder listing
  // shows that nothing was written or removed.
  Script_Notifications_inGame(g, R"({"context":"MatchAAA","player":"x","uid":"../myProfile"})");
  g.tick();
  EXPECT_TRUE(banners(g).empty());
  EXPECT_EQ(count_log(g, "NOTICE: ignored"), 1);
  EXPECT_EQ(g.save_folder().list(), before);
  Script_Notifications_inGame(g, R"(["not", "an", "object"])");
  g.tick();
  // Still 1 and not 2, because the log holds the lines of the latest frame and the first refusal
  // is no longer in it.
  EXPECT_EQ(count_log(g, "NOTICE: ignored"), 1);
  EXPECT_TRUE(banners(g).empty());
}

TEST(Notices, ABannerTakesThePictureTheMatchScreenCached) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  ASSERT_TRUE(save_profile(g, ProtectedMap{{"age", 18}}));  // younger players never see it
  const SpriteId source = g.sprites().find(kSpriteDefaultPhoto);
  ASSERT_NE(source, kNoSprite);
  // Puts a picture where the banner will look for it: the file is named after the uid that the
  // notice carries.
  ASSERT_TRUE(g.sprites().save_png(source, 0, (g.save_folder().root() / "u7.png").string()));
  Script_Notifications_inGame(g, notice(kKeyA, "Ana", "u7"));
  g.tick();
  Obj_inAppNotifications* b = banners(g)[0];
  EXPECT_EQ(b->sprite_ok, 1);
  EXPECT_NE(b->sprite, source);  // a picture of its own, loaded from the file
  EXPECT_FALSE(g.sprites().is_builtin(b->sprite));
  // With the picture found on disk, no listener is left waiting for one.
  EXPECT_EQ(b->photo_listener, kNoone);
  // The id is copied because the banner itself is gone after the room change.
  const SpriteId loaded = b->sprite;
  g.room_goto("Room_Menu");
  g.tick();
  EXPECT_FALSE(g.sprites().exists(loaded));  // freed with the banner
}

// An empty progress means that the key is left out of the profile altogether, which is not the
// same as storing 0.
struct CpuCase {
  const char* name;
  std::optional<double> progress;
  int level;
};

class CpuReminder : public ::testing::TestWithParam<CpuCase> {};

TEST_P(CpuReminder, StartsACpuMatchAtTheLevelOfTheOldProgressKey) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  // The newer key holds the same 12 in each case. If it decided the level, all cases would start
  // at one level and the table below would fail.
  ProtectedMap profile{{"name", "Me"}, {"vsCPU_progress_new", 12}};
  if (GetParam().progress) profile["vsCPU_progress"] = *GetParam().progress;
  ASSERT_TRUE(save_profile(g, profile));
  // Set beforehand to a known value, so that the check after the start can tell whether the notice
  // touched it.
  match_choice(g).stage = 3;
  Script_Notifications_inGame(g, R"({"context":"CPU"})");
  g.tick();
  EXPECT_EQ(g.room(), "Room_Game");
  EXPECT_EQ(match_choice(g).vsIA, 1);
  EXPECT_EQ(match_choice(g).dif, GetParam().level);
  EXPECT_EQ(match_choice(g).stage, 3);  // the stage is not chosen
  auto* controller = droplane_controller(g);
  ASSERT_NE(controller, nullptr);
  // The CPU may play on either side, so finding its prefix on one of the two is enough.
  EXPECT_TRUE(controller->P1.rfind("vsCPU_", 0) == 0 || controller->P2.rfind("vsCPU_", 0) == 0);
}

// Progress 0 and 4 give level 1, 9 gives 2, 14 gives 3 and 20 gives 4. 99 still gives 4, so the
// level is capped, and a missing key starts at the lowest level.
INSTANTIATE_TEST_SUITE_P(Levels, CpuReminder,
                         ::testing::Values(CpuCase{"absent", std::nullopt, 1}, CpuCase{"zero", 0.0, 1},
                                           CpuCase{"four", 4.0, 1}, CpuCase{"nine", 9.0, 2},
                                           CpuCase{"fourteen", 14.0, 3}, CpuCase{"twenty", 20.0, 4},
                                           CpuCase{"beyond", 99.0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

class DesktopNotices : public ::testing::TestWithParam<PlatformName> {};

TEST_P(DesktopNotices, AnUnfocusedWindowAlsoGetsADesktopNotificationAndItsClickOpensTheMatch) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), GetParam());
  Game& g = *ng;
  g.create<Obj_FCM_fake>(0, 0);
  Script_Notifications_inGame(g, notice(kKeyA, "Ana", "u1"));
  EXPECT_TRUE(ng.native->calls_named("desktop_notification_show").empty());  // focused: the banner is enough

  ng.native->set_return("window_focused", false);
  Script_Notifications_inGame(g, notice(kKeyB, "Bo", "u2", true));
  const auto shown = ng.native->calls_named("desktop_notification_show");
  ASSERT_EQ(shown.size(), 1u);
  // The third argument is the tag. It is the match key, and it is all that the click later brings
  // back to find the match.
  EXPECT_EQ(shown[0].args, (nlohmann::json{"Bo", "New message", kKeyB}));
  EXPECT_EQ(banners(g).size(), 2u);  // the banner is there when the player comes back
  // Another player's name is one short clean line in the notification as on the banner.
  Script_Notifications_inGame(g, notice(kKeyC, "Ev\n\xE2\x80\xAEil\r\nname is too long", "u3"));
  ASSERT_EQ(ng.native->calls_named("desktop_notification_show").size(), 2u);
  // Line breaks and the direction override go first, which leaves "Evilname is too long"; the cut
  // to 10 characters then gives "Evilname i".
  EXPECT_EQ(ng.native->calls_named("desktop_notification_show")[1].args[0], "Evilname i");

  ng.native->deliver({{"type", "DesktopNotification"}, {"event", "clicked"}, {"tag", kKeyB}});
  // The click takes effect in steps: the window is raised by this tick, and the room is checked
  // after one more.
  g.tick();
  EXPECT_EQ(ng.native->calls_named("window_raise").size(), 1u);
  g.tick();
  EXPECT_EQ(g.room(), kRoomGameOnline);
  EXPECT_EQ(online_match_choice(g).context, kKeyB);
}

INSTANTIATE_TEST_SUITE_P(DesktopAndBrowser, DesktopNotices,
                         ::testing::Values(PlatformName::desktop, PlatformName::browser),
                         [](const auto& info) { return std::string(platform_label(info.param)); });

TEST(DesktopNotices, PhonesLeaveItToTheirPushNotifications) {
  for (PlatformName phone : {PlatformName::android, PlatformName::ios}) {
    TempDir dir;
    auto ng = make_notice_game(dir.path(), phone);
    // The window is unfocused here too, just as where a desktop notification does appear, so its
    // absence comes from the platform alone.
    ng.native->set_return("window_focused", false);
    Script_Notifications_inGame(*ng, notice(kKeyB, "Bo", "u2"));
    EXPECT_EQ(banners(*ng).size(), 1u) << platform_label(phone);
    EXPECT_TRUE(ng.native->calls_named("desktop_notification_show").empty()) << platform_label(phone);
  }
}

}  // namespace
}  // namespace dd::test
