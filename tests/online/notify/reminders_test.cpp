// The two local reminders: when they are due, what replaces them, what a tap does; and the
// desktop's own reminders kept until the next start.
#include "runtime/files/protected_map.h"
#include "tests/online/notify/notify_fixture.h"

namespace dd::test {
namespace {

// Checks the HOME and CPU reminders that creating Obj_LocalNotifications schedules, and what
// tapping them does. Android keeps them in the platform's schedule, iOS receives them as native
// calls, and the desktop stores them in a protected map in the save folder; due_times turns all
// three into calendar seconds so that one test serves every platform. Due times are computed at
// creation, so a test that checks them sets the wall clock first. On the desktop, reminders that
// fell due while the game was closed are shown at the next creation, before new ones replace them.
constexpr double kDay = 86400;
constexpr double kT0 = 1'800'000'000;  // a fixed calendar time, seconds

// Each value in the map is itself JSON text and is parsed again here. A file that is missing or
// cannot be loaded gives an empty object.
nlohmann::json kept_reminders(Game& g) {
  auto map = load_protected_map(g.save_folder(), kDesktopRemindersFile);
  nlohmann::json out = nlohmann::json::object();
  if (!map) return out;
  for (auto it = map->begin(); it != map->end(); ++it) out[it.key()] = nlohmann::json::parse(it->get<std::string>());
  return out;
}

// Due times (calendar seconds) of HOME and CPU as the platform holds them.
std::map<std::string, double> due_times(NoticeGame& ng) {
  Game& g = *ng;
  std::map<std::string, double> due;
  switch (g.platform().name()) {
    case PlatformName::android:
      // These due times run on the platform's own clock, so they are moved over to calendar time.
      // Due at 86,410 with that clock at 10 and the wall clock at 1,800,000,000 gives
      // 1,800,086,400.
      for (const LocalNotification& n : g.platform().scheduled_notifications())
        due[n.id] = n.due_s - g.platform().now_s() + g.platform().wall_time_s();
      break;
    case PlatformName::ios:
      // iOS is given a delay, not a time. Adding the present wall time is right only if the clock
      // has not moved since the call.
      for (const auto& call : ng.native->calls_named("local_notification_create_ios"))
        due[call.args[0].get<std::string>()] = g.platform().wall_time_s() + call.args[1].get<double>();
      break;
    default: {
      const nlohmann::json kept = kept_reminders(g);
      for (auto it = kept.begin(); it != kept.end(); ++it) due[it.key()] = (*it)["due"].get<double>();
    }
  }
  return due;
}

class Reminders : public ::testing::TestWithParam<PlatformName> {};

TEST_P(Reminders, AreDueADayAndTwoDaysAfterTheLastStartAndReplacedAtEveryStart) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), GetParam());
  Game& g = *ng;
  double now = kT0;
  // Captures now by reference, so assigning to it later moves the game's clock.
  g.platform().set_wall_clock([&] { return now; });
  auto* first = g.create<Obj_LocalNotifications>(0, 0);
  auto due = due_times(ng);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_NEAR(due["HOME"], kT0 + kDay, 1);
  EXPECT_NEAR(due["CPU"], kT0 + 2 * kDay, 1);

  // A second start five hours later leaves one of each, counted from it.
  first->destroy();
  now = kT0 + 5 * 3600;
  // On iOS the due times come from the recorded calls. Those of the first start would otherwise be
  // read again against the later clock.
  ng.native->clear_calls();
  g.create<Obj_LocalNotifications>(0, 0);
  due = due_times(ng);
  ASSERT_EQ(due.size(), 2u);
  // Five hours are 18,000 seconds, so HOME moves from 1,800,086,400 to 1,800,104,400 and CPU by
  // the same amount.
  EXPECT_NEAR(due["HOME"], now + kDay, 1);
  EXPECT_NEAR(due["CPU"], now + 2 * kDay, 1);
}

INSTANTIATE_TEST_SUITE_P(Platforms, Reminders,
                         ::testing::Values(PlatformName::android, PlatformName::ios, PlatformName::desktop),
                         [](const auto& info) { return std::string(platform_label(info.param)); });

TEST(LocalNotifications, TheDataCarriesTheIdentifierOnAndroidAndGoesUnchangedToIos) {
  EXPECT_EQ(nlohmann::json::parse(local_notification_data("", "HOME")), (nlohmann::json{{"localPushID_Key", "HOME"}}));
  // Data that is not an object cannot carry a key, so it is replaced by an object holding only the
  // identifier.
  EXPECT_EQ(nlohmann::json::parse(local_notification_data("[1]", "CPU")), (nlohmann::json{{"localPushID_Key", "CPU"}}));
  // In an object the other fields stay, and an identifier already there is overwritten.
  EXPECT_EQ(nlohmann::json::parse(local_notification_data(R"({"a":1,"localPushID_Key":"old"})", "CPU")),
            (nlohmann::json{{"a", 1}, {"localPushID_Key", "CPU"}}));

  TempDir dir;
  auto ios = make_notice_game(dir.path(), PlatformName::ios);
  ios->create<Obj_LocalNotifications>(0, 0);
  for (const auto& call : ios.native->calls_named("local_notification_create_ios")) {
    EXPECT_EQ(call.args[2], "Droplane Didizu");
    EXPECT_EQ(call.args[4], "");
  }

  TempDir dir2;
  auto android = make_notice_game(dir2.path(), PlatformName::android);
  // One scheduled under another identifier but carrying "HOME" is replaced too.
  android->platform().schedule_notification("older", "t", "m", R"({"localPushID_Key":"HOME"})", 10);
  // The counterpart: it carries neither reminder's identifier, so it has to survive.
  android->platform().schedule_notification("other", "t", "m", R"({"localPushID_Key":"ELSE"})", 10);
  android->create<Obj_LocalNotifications>(0, 0);
  std::map<std::string, std::string> texts;
  for (const LocalNotification& n : android->platform().scheduled_notifications()) texts[n.id] = n.text;
  // Comparing the whole map also shows that "older" is gone and that nothing else was added.
  EXPECT_EQ(texts, (std::map<std::string, std::string>{{"other", "m"},
                                                       {"HOME", "Hey! Come back to play vs your Friends"},
                                                       {"CPU", "Try beat the CPU"}}));
}

TEST(LocalNotifications, NothingIsScheduledInTheBrowser) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), PlatformName::browser);
  ng->create<Obj_LocalNotifications>(0, 0);
  EXPECT_FALSE(ng->exists<Obj_LocalNotifications>());
  EXPECT_TRUE(ng->platform().scheduled_notifications().empty());
  EXPECT_FALSE(ng->save_folder().exists(kDesktopRemindersFile));
}

struct TapCase {
  const char* name;
  // The data may be JSON text or an object. An event with a status or a type, as in the
  // ErrorReport and Registration rows, is not a tap, even when its data names CPU.
  nlohmann::json event;
  bool cpu_match;
};

class ReminderTaps : public ::testing::TestWithParam<TapCase> {};

TEST_P(ReminderTaps, OnlyTheCpuReminderStartsAMatch) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), PlatformName::android);
  Game& g = *ng;
  g.create<Obj_LocalNotifications>(0, 0);
  g.post_local_notification(GetParam().event);
  g.tick();
  EXPECT_EQ(g.room(), GetParam().cpu_match ? "Room_Game" : "Room_Menu_test");
}

INSTANTIATE_TEST_SUITE_P(
    Events, ReminderTaps,
    ::testing::Values(TapCase{"Cpu", {{"data", R"({"localPushID_Key":"CPU"})"}}, true},
                      TapCase{"CpuAsObject", {{"data", {{"localPushID_Key", "CPU"}}}}, true},
                      TapCase{"Home", {{"data", R"({"localPushID_Key":"HOME"})"}}, false},
                      TapCase{"ErrorReport", {{"status", 0}, {"data", R"({"localPushID_Key":"CPU"})"}}, false},
                      TapCase{"Registration", {{"type", "register"}, {"data", R"({"localPushID_Key":"CPU"})"}}, false},
                      TapCase{"NotAnObject", {{"data", "CPU"}}, false},
                      TapCase{"NoKey", {{"data", R"({"id":"CPU"})"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopReminders, ThoseDueWhileTheGameWasClosedAreShownAtTheNextStart) {
  TempDir dir;
  {
    // This game lives in its own block so that it is closed before the next one opens the same
    // save folder.
    auto ng = make_notice_game(dir.path());
    ng->platform().set_wall_clock([] { return kT0; });
    ng->create<Obj_LocalNotifications>(0, 0);
    EXPECT_TRUE(ng.native->calls_named("desktop_notification_show").empty());  // nothing due yet
  }
  // The next start, a day and an hour later: "HOME" is due, "CPU" is not.
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  // This is 1,800,090,000. HOME was due at 1,800,086,400 and has passed; CPU, due at
  // 1,800,172,800, has not.
  const double later = kT0 + kDay + 3600;
  g.platform().set_wall_clock([&] { return later; });
  g.create<Obj_LocalNotifications>(0, 0);
  const auto shown = ng.native->calls_named("desktop_notification_show");
  ASSERT_EQ(shown.size(), 1u);
  // The last argument is the tag that comes back with a click, and it tells the two reminders
  // apart.
  EXPECT_EQ(shown[0].args, (nlohmann::json{"Droplane Didizu", "Hey! Come back to play vs your Friends", "reminder:HOME"}));
  const nlohmann::json kept = kept_reminders(g);
  // HOME was shown from its old entry and then scheduled again. In the other order the new due
  // time would have hidden that it was overdue.
  EXPECT_NEAR(kept["HOME"]["due"].get<double>(), later + kDay, 1);  // scheduled afresh from this start
  EXPECT_NEAR(kept["CPU"]["due"].get<double>(), later + 2 * kDay, 1);

  // A click on a shown CPU reminder starts a CPU match; on HOME only the window comes forward.
  ng.native->deliver({{"type", "DesktopNotification"}, {"event", "clicked"}, {"tag", "reminder:HOME"}});
  run_frames(g, 2);
  EXPECT_EQ(g.room(), "Room_Menu_test");
  // Read before the CPU click, so the single call belongs to HOME.
  EXPECT_EQ(ng.native->calls_named("window_raise").size(), 1u);
  ng.native->deliver({{"type", "DesktopNotification"}, {"event", "clicked"}, {"tag", "reminder:CPU"}});
  run_frames(g, 2);
  EXPECT_EQ(g.room(), "Room_Game");
}

TEST(DesktopReminders, WithoutANotificationServiceTheGameShowsThemItself) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  std::vector<std::string> lines;
  g.platform().set_log_sink([&](const std::string& l) { lines.push_back(l); });
  // Due one second ago, so it counts as overdue at once without moving the clock.
  Script_LocalNotification_create(g, "CPU", g.platform().wall_time_s() - 1, "Droplane Didizu", "Try beat the CPU", "");
  // The native layer now reports that it could not show the notification, which sends the reminder
  // to the game's log instead.
  ng.native->set_return("desktop_notification_show", false);
  EXPECT_EQ(show_due_desktop_reminders(g), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Droplane Didizu\nTry beat the CPU"), std::string::npos);
  // The reminder is used up even though the service refused it, so the second call finds nothing
  // due.
  EXPECT_EQ(show_due_desktop_reminders(g), 0);  // shown once
}

TEST(DesktopReminders, ADamagedFileIsDroppedAndNewRemindersAreKept) {
  TempDir dir;
  auto ng = make_notice_game(dir.path());
  Game& g = *ng;
  // Not a valid protected map, although its text names HOME. That entry must be neither shown nor
  // kept.
  ASSERT_TRUE(g.save_folder().write_text(kDesktopRemindersFile, "DDMAP1 0000\n{\"HOME\":1}"));
  g.create<Obj_LocalNotifications>(0, 0);
  EXPECT_TRUE(ng.native->calls_named("desktop_notification_show").empty());
  // Two entries can be read back, so the damaged file was replaced and did not block the new
  // schedule.
  EXPECT_EQ(kept_reminders(g).size(), 2u);
}

}  // namespace
}  // namespace dd::test
