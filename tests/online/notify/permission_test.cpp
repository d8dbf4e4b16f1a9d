// The iOS permission controller through the native layer's answers.
#include "runtime/files/protected_map.h"
#include "tests/online/notify/notify_fixture.h"

namespace dd::test {
namespace {

// Drives the iOS permission controller by handing it Firebase events through the recording native
// layer, then checks the off button, the popups, the log and whether the controller is still
// alive. An event takes effect in a frame step, so the tests deliver, tick and then look. Newer
// iOS answers through such events; older iOS answers as the return value of the native check call.
// IosGame holds the shared set-up, while tests that need another platform or another native answer
// build their game by hand.
nlohmann::json firebase(const char* event, double value) {
  return {{"type", "Firebase"}, {"event", event}, {"value", value}};
}

// Compares whole lines, so a log line that merely contains the text does not count.
bool logged(Game& g, const std::string& line) {
  for (const std::string& l : g.frame_log())
    if (l == line) return true;
  return false;
}

// An iOS game on `room` whose first-time prompt has been shown before, with the controller.
struct IosGame {
  // Declared before the game because members are destroyed in reverse order: the folder outlives
  // the game that uses it.
  TempDir dir;
  NoticeGame ng;
  Obj_FCM_iOS_permission_controller* controller = nullptr;
  InstanceId controller_id = kNoone;

  explicit IosGame(const std::string& room, bool first_time_shown = true) {
    ng = make_notice_game(dir.path(), PlatformName::ios, room);
    // Must be on disk before the controller is created, since creation itself decides whether to
    // open the first-time popup. Passing false leaves the file out and so gives a first run.
    if (first_time_shown) save_protected_map(ng->save_folder(), kFirstTimeFile, nlohmann::json::object());
    // Also has to precede the creation. With 1 the answers come later as events; the older-iOS
    // test sets 0 to get the direct return value.
    ng.native->set_return("fcm_ios_permission_10_or_higher", 1);
    controller = ng->create<Obj_FCM_iOS_permission_controller>(0, 0);
    // The id is kept because the controller can destroy itself, after which the pointer must not
    // be used. alive() therefore looks up the id.
    controller_id = controller->id();
  }
  Game& g() { return *ng; }
  bool alive() { return ng->exists(controller_id); }
};

TEST(IosPermission, TheControllerExistsOnlyOnIos) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), PlatformName::android);
  Game& g = *ng;
  g.create<Obj_FCM_iOS_permission_controller>(0, 0);
  g.tick();
  EXPECT_FALSE(g.exists<Obj_FCM_iOS_permission_controller>());
  EXPECT_TRUE(logged(g, "Destroyed at start...."));
  EXPECT_TRUE(logged(g, "FCM Destroyed"));
}

TEST(IosPermission, TheFirstCreationOnADeviceOpensThePopupAndShowsTheOffButtonAtOnce) {
  IosGame ios("Room_Menu_test", false);
  Game& g = ios.g();
  EXPECT_EQ(g.count<Obj_Popup_FCM_iOS_permissions>(), 1);
  ASSERT_EQ(g.count<Obj_FCM_iOS_permission_denied>(), 1);
  EXPECT_EQ(g.first<Obj_FCM_iOS_permission_denied>()->x, -7);
  EXPECT_EQ(g.first<Obj_FCM_iOS_permission_denied>()->y, 40);
  EXPECT_TRUE(g.save_folder().exists(kFirstTimeFile));
  // A later start on the same device does not ask again.
  g.destroy_all<Obj_FCM_iOS_permission_controller>();
  // The first creation's popup and button must be gone, or the zero counts below would be counting
  // them.
  g.destroy_all<Obj_Popup>();
  g.destroy_all<Obj_FCM_iOS_permission_denied>();
  g.tick();
  g.create<Obj_FCM_iOS_permission_controller>(0, 0);
  EXPECT_EQ(g.count<Obj_Popup_FCM_iOS_permissions>(), 0);
  EXPECT_EQ(g.count<Obj_FCM_iOS_permission_denied>(), 0);
}

TEST(IosPermission, EveryScreenFromTheMenuOnAsksForTheStateAndStartUpScreensDoNot) {
  IosGame ios("Room_Menu_test");
  Game& g = ios.g();
  // Lets this one controller live through both room changes, so that its room start runs in each.
  ios.controller->persistent = true;
  g.room_goto("Room_start");
  g.tick();
  // The empty list covers the creation in Room_Menu_test as well as the entry into Room_start.
  EXPECT_TRUE(ios.ng.native->calls_named("fcm_ios_permission_check").empty());
  g.room_goto("Room_Menu");
  g.tick();
  EXPECT_EQ(ios.ng.native->calls_named("fcm_ios_permission_check").size(), 1u);
}

struct CheckCase {
  const char* name;
  // 0 is not determined, 1 refused, 2 authorized and 3 provisional. Only 0 depends on the room:
  // both rows expect the off button, but the popup comes only outside Room_Menu.
  double answer;
  bool on_menu;
  bool off_button;
  bool popup;
  const char* log;  // "" for none
  // False only for answer 3: a provisional permission ends the controller, while an authorized one
  // leaves it running.
  bool controller_stays;
};

class IosPermissionCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(IosPermissionCheck, AnswersAreHandled) {
  const CheckCase& c = GetParam();
  IosGame ios(c.on_menu ? "Room_Menu" : "Room_Menu_test");
  Game& g = ios.g();
  ios.ng.native->deliver(firebase("FCM_iOS_permission_check", c.answer));
  g.tick();
  EXPECT_EQ(g.count<Obj_FCM_iOS_permission_denied>(), c.off_button ? 1 : 0);
  EXPECT_EQ(g.count<Obj_Popup_FCM_iOS_permissions>(), c.popup ? 1 : 0);
  if (c.popup) {
    EXPECT_EQ(g.first<Obj_Popup_FCM_iOS_permissions>()->body, "Notifications will\nremember that\nyou not beat CPU yet");
  }
  if (*c.log) {
    EXPECT_TRUE(logged(g, c.log)) << c.log;
  }
  EXPECT_EQ(ios.alive(), c.controller_stays);
  // The same answer again adds no second off button.
  if (c.controller_stays) {
    ios.ng.native->deliver(firebase("FCM_iOS_permission_check", c.answer));
    g.tick();
    // At most one rather than exactly one, because the authorized row has no button at all.
    EXPECT_LE(g.count<Obj_FCM_iOS_permission_denied>(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, IosPermissionCheck,
    ::testing::Values(CheckCase{"NotDeterminedOnTheMenu", 0, true, true, false, "", true},
                      CheckCase{"NotDeterminedLater", 0, false, true, true, "Push Notifications -> Not Determined", true},
                      CheckCase{"Refused", 1, false, true, false, "Push Notifications -> Refused", true},
                      CheckCase{"Authorized", 2, false, false, false, "Push Notifications -> Authorized", true},
                      CheckCase{"Provisional", 3, false, false, false, "Push Notifications -> Provisional", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IosPermission, OlderIosOpensThePopupWhenTheCheckSaysNotPermitted) {
  for (double permitted : {0.0, 1.0}) {
    TempDir dir;
    auto ng = make_notice_game(dir.path(), PlatformName::ios);
    save_protected_map(ng->save_folder(), kFirstTimeFile, nlohmann::json::object());
    ng.native->set_return("fcm_ios_permission_10_or_higher", 0);
    ng.native->set_return("fcm_ios_permission_check", permitted);
    Game& g = *ng;
    auto* c = g.create<Obj_FCM_iOS_permission_controller>(0, 0);
    // Read before the room start below, which may end the controller when the check returns 1.
    const InstanceId id = c->id();
    // Called by hand because the room had already started when the controller was created.
    c->on_room_start();
    g.tick();
    EXPECT_EQ(g.count<Obj_Popup_FCM_iOS_permissions>(), permitted ? 0 : 1);
    EXPECT_EQ(g.exists(id), !permitted);
  }
}

TEST(IosPermission, GrantedRemovesTheOffButtonsSchedulesTheRemindersAndEndsTheController) {
  IosGame ios("Room_Menu_test");
  Game& g = ios.g();
  g.create<Obj_LocalNotifications>(0, 0);
  // Creating the reminders object has already scheduled both on iOS. Dropping those calls makes
  // the two found at the end the ones caused by the grant.
  ios.ng.native->clear_calls();
  ios.ng.native->deliver(firebase("FCM_iOS_permission_check", 1));
  g.tick();
  ASSERT_EQ(g.count<Obj_FCM_iOS_permission_denied>(), 1);

  // A denial is logged but changes nothing: the controller and its off button stay until the
  // answer is 1.
  ios.ng.native->deliver(firebase("FCM_iOS_permission_get", 0));
  g.tick();
  EXPECT_TRUE(logged(g, "Push Notifications -> Denied"));
  EXPECT_TRUE(ios.alive());
  EXPECT_EQ(g.count<Obj_FCM_iOS_permission_denied>(), 1);

  ios.ng.native->deliver(firebase("FCM_iOS_permission_get", 1));
  g.tick();
  EXPECT_TRUE(logged(g, "FCM_iOS_permission_get"));
  EXPECT_TRUE(logged(g, "Push Notifications -> Accepted"));
  EXPECT_TRUE(logged(g, "FCM Destroyed"));
  EXPECT_FALSE(ios.alive());
  EXPECT_EQ(g.count<Obj_FCM_iOS_permission_denied>(), 0);
  const auto scheduled = ios.ng.native->calls_named("local_notification_create_ios");
  ASSERT_EQ(scheduled.size(), 2u);
  EXPECT_EQ(scheduled[0].args[0], "HOME");
  EXPECT_EQ(scheduled[1].args[0], "CPU");
}

TEST(IosPermission, ThePopupsYesAndTheHowToOkAskTheSystem) {
  IosGame ios("Room_Menu_test", false);
  Game& g = ios.g();
  auto* popup = g.first<Obj_Popup_FCM_iOS_permissions>();
  ASSERT_NE(popup, nullptr);
  run_frames(g, 40);  // at rest
  test::tap_gui(g, popup->x + 90, popup->button_y);
  ASSERT_TRUE(run_until(g, [&] { return !g.exists<Obj_Popup_FCM_iOS_permissions>(); }, 120));
  EXPECT_EQ(ios.ng.native->calls_named("fcm_ios_permission_get").size(), 1u);

  // The off button opens the how-to popup (not while another popup is open).
  auto* off = g.first<Obj_FCM_iOS_permission_denied>();
  ASSERT_NE(off, nullptr);
  // Kept as numbers so that the second tap lands on exactly the same spot while the how-to popup
  // is open.
  const double bx = off->x + 40, by = off->y + 40;
  test::tap_room(g, bx, by);
  auto* how = g.first<Obj_Popup_FCM_iOS_permissions_how>();
  ASSERT_NE(how, nullptr);
  test::tap_room(g, bx, by);
  EXPECT_EQ(g.count<Obj_Popup_FCM_iOS_permissions_how>(), 1);
  run_frames(g, 40);
  test::tap_gui(g, how->x, how->button_y);
  ASSERT_TRUE(run_until(g, [&] { return !g.exists<Obj_Popup_FCM_iOS_permissions_how>(); }, 120));
  // The total for the whole test: one request from the popup's yes and one from the how-to's OK.
  EXPECT_EQ(ios.ng.native->calls_named("fcm_ios_permission_get").size(), 2u);
}

}  // namespace
}  // namespace dd::test
