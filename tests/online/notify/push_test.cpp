// Push on phones (through the native layer's answers) and the polling fallback's handling of
// what it reads.
#include "online/layout/layout.h"
#include "store/profile.h"
#include "runtime/files/save_folder.h"
#include "tests/online/notify/notify_fixture.h"

namespace dd::test {
namespace {

// Covers the two ways a notice becomes a banner: payload events and the background file, handled
// by Obj_FCM on phones, and database reads, handled by Obj_FCM_fake. The phone tests deliver an
// event or write the file and then step frames, at 30 to the second. The Fallback fixture signs
// in, sends user event 15 to start the listener, and then feeds reads straight into the listener's
// callback, so no server is needed. On both ways a notice for a match that already has a banner
// brings that banner back instead of adding another.
nlohmann::json firebase(const char* event, nlohmann::json value) {
  return {{"type", "Firebase"}, {"event", event}, {"value", std::move(value)}};
}

// Signs the game's player in as `uid` without a server.
void sign_in_locally(Game& g, const std::string& uid) {
  // Reuses the sign-in object when there is one, so a test can sign in again without ending up
  // with two.
  auto* root = g.exists<Obj_FirebaseREST>() ? g.first<Obj_FirebaseREST>() : g.create<Obj_FirebaseREST>(0, 0);
  root->userData = nlohmann::json{{"uid", uid}}.dump();
}

// How many of each placed object a game holds.
std::vector<int> placed_counts(Game& g) {
  // The order matters, because the placement test picks entries by index: 0 is Obj_FCM, 1 the
  // fallback and 3 the permission controller.
  return {g.count<Obj_FCM>(), g.count<Obj_FCM_fake>(), g.count<Obj_LocalNotifications>(),
          g.count<Obj_FCM_iOS_permission_controller>()};
}

TEST(NoticePlacement, EachGamePlacesItsObjectsOnceEvenAfterTheyRemovedThemselves) {
  TempDir dir_a, dir_b;
  auto a = make_notice_game(dir_a.path(), PlatformName::android);
  place_notice_objects(*a);
  const std::vector<int> first = placed_counts(*a);
  ASSERT_EQ(first[1], 1) << "the polling fallback lives on every platform";
  a->first<Obj_FCM_fake>()->destroy();
  // A room change and two frames give the placement a chance to come back by itself before it is
  // asked for again, twice.
  a->room_goto("Room_Menu");
  run_frames(*a, 2);
  place_notice_objects(*a);
  place_notice_objects(*a);
  EXPECT_EQ(a->count<Obj_FCM_fake>(), 0) << "an object that went is not placed again";
  EXPECT_EQ(a->count<Obj_FCM>(), first[0]);
  EXPECT_EQ(a->count<Obj_FCM_iOS_permission_controller>(), first[3]);
  // Another game in the same process places its own.
  auto b = make_notice_game(dir_b.path(), PlatformName::android);
  place_notice_objects(*b);
  EXPECT_EQ(placed_counts(*b), first);
}

TEST(Push, ExistsOnlyOnPhones) {
  for (PlatformName p : {PlatformName::desktop, PlatformName::browser, PlatformName::android, PlatformName::ios}) {
    TempDir dir;
    auto ng = make_notice_game(dir.path(), p);
    Game& g = *ng;
    g.create<Obj_FCM>(0, 0);
    EXPECT_EQ(g.exists<Obj_FCM>(), g.platform().is_phone()) << platform_label(p);
  }
}

TEST(Push, NoTokenIsAskedForWhileNotificationsAreOffOrBeforeSignIn) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), PlatformName::android);
  Game& g = *ng;
  ASSERT_TRUE(save_profile(g, {{"name", "Me"}, {"notifications", 0}}));
  auto* fcm = g.create<Obj_FCM>(0, 0);
  // Signed in, but with notifications off in the profile: the setting alone must hold the token
  // request back.
  sign_in_locally(g, "u1");
  fcm->user_event(15);
  run_frames(g, 5);
  EXPECT_EQ(fcm->on, 0);
  EXPECT_TRUE(ng.native->calls_named("fcm_get_token").empty());

  ASSERT_TRUE(save_profile(g, {{"name", "Me"}, {"notifications", 1}}));
  // The opposite case: notifications are on, but the user data has no uid.
  g.first<Obj_FirebaseREST>()->userData = "{}";
  fcm->user_event(15);
  run_frames(g, 40);  // not signed in: asks again every second, no token yet
  EXPECT_TRUE(ng.native->calls_named("fcm_get_token").empty());
  sign_in_locally(g, "u1");
  // One second is 30 frames, so 31 are enough for the next retry to see the sign-in. The count of
  // one also shows that the earlier retries asked for nothing.
  run_frames(g, 31);
  EXPECT_EQ(ng.native->calls_named("fcm_get_token").size(), 1u);
}

TEST(Push, TheSamePayloadTwiceInARowIsHandedOnOnce) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), PlatformName::ios);
  Game& g = *ng;
  g.create<Obj_FCM>(0, 0);
  const std::string payload = notice("MatchAAA", "Ana", "u1");
  ng.native->deliver(firebase("FCM_onMessageReceived", payload));
  // The same text under the other event name. The repeat is recognised by the payload, not by the
  // event that carried it.
  ng.native->deliver(firebase("FCM_notification", payload));
  g.tick();
  auto list = banners(g);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->state, "appear");  // a second hand-over would have brought it back ("re-appear")
  bool logged = false;
  for (const std::string& line : g.frame_log()) logged = logged || line.rfind("HERE: ", 0) == 0;
  EXPECT_TRUE(logged);
  // The message flag makes the text differ from the last payload, so it is handed on. The match is
  // the same, so the existing banner returns.
  ng.native->deliver(firebase("FCM_notification", notice("MatchAAA", "Ana", "u1", true)));
  g.tick();
  EXPECT_EQ(banners(g)[0]->state, "re-appear");
}

TEST(Push, APayloadArrivingOnTheStartScreenIsHandedOnOnceItIsLeft) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), PlatformName::android, "Room_start");
  Game& g = *ng;
  ASSERT_EQ(g.room(), "Room_start");
  auto* fcm = g.create<Obj_FCM>(0, 0);
  ng.native->deliver(firebase("FCM_notification", notice("MatchAAA", "Ana", "u1")));
  // One and a half seconds, longer than the one-second wait allowed below, so a hand-over that
  // ignored the room would show up here.
  run_frames(g, 45);
  EXPECT_TRUE(banners(g).empty());
  // The payload is remembered while it waits, which is what allows it to be handed on after the
  // room changes.
  EXPECT_EQ(fcm->last_data, notice("MatchAAA", "Ana", "u1"));
  g.room_goto("Room_Menu");
  ASSERT_TRUE(run_until(g, [&] { return !banners(g).empty(); }, 31));
  EXPECT_EQ(banners(g)[0]->nickname, "Ana");
}

TEST(Push, ThePayloadLeftInTheBackgroundFileIsReadAndTheFileDeleted) {
  TempDir dir;
  auto ng = make_notice_game(dir.path(), PlatformName::android);
  Game& g = *ng;
  // Only the first line is the payload; the second must not spoil reading it.
  ASSERT_TRUE(g.save_folder().write_text(kBackgroundPayloadFile, notice("MatchBBB", "Bo", "u2") + "\nsecond line\n"));
  g.create<Obj_FCM>(0, 0);
  // One frame short of the 60 that make two seconds, which pins the delay to the exact frame.
  run_frames(g, 59);
  EXPECT_TRUE(banners(g).empty());
  g.tick();  // 2 seconds after creation
  ASSERT_EQ(banners(g).size(), 1u);
  EXPECT_EQ(banners(g)[0]->context, "MatchBBB");
  EXPECT_FALSE(g.save_folder().exists(kBackgroundPayloadFile));
}

// ---- the polling fallback, fed with reads ----

// Publishes a read of the player's notices as the fallback's listener would.
class Fallback : public ::testing::Test {
 protected:
  void SetUp() override {
    ng = make_notice_game(dir.path());
    // The sign-in has to come before user event 15, because the fallback builds the path it
    // listens to from the uid.
    sign_in_locally(*ng, "me");
    fake = ng->create<Obj_FCM_fake>(0, 0);
    fake->user_event(15);
    ASSERT_NE(fake->request, kNoone);
    ASSERT_EQ(fake->Firebase_ref_updates, layout::user_updates("me"));
  }
  void read(const nlohmann::json& notices) {
    // The listener is looked up by id for every read. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    auto* listener = ng->find<Obj_FirebaseREST_Call>(fake->request);
    ASSERT_NE(listener, nullptr);
    FirebaseREST_asyncCall(*listener, "RealTime_Node_read", fake->Firebase_ref_updates, notices.dump(), 1);
  }
  // The keys whose delete requests exist, from their URLs.
  std::vector<std::string> deletes() {
    std::vector<std::string> keys;
    for (auto* call : ng->all<Obj_FirebaseREST_Call>()) {
      if (call->event != "RealTime_Reference_delete") continue;
      const std::string tail = "/updates/";
      const auto at = call->url.find(tail);
      if (at == std::string::npos) continue;
      // Cuts out what stands between "/updates/" and ".json". With the tail found at 20 and
      // ".json" at 32, the key starts at 29 and has 32 - 20 - 9 = 3 characters, as in "-N1".
      keys.push_back(call->url.substr(at + tail.size(), call->url.find(".json") - at - tail.size()));
    }
    // Sorted so that the expected lists do not depend on the order of the requests. Duplicates are
    // kept, so a second delete of one key would show.
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  TempDir dir;
  NoticeGame ng;
  Obj_FCM_fake* fake = nullptr;
};

TEST_F(Fallback, PollsTheOwnNoticesEveryEightSeconds) {
  auto* listener = ng->find<Obj_FirebaseREST_Call_On>(fake->request);
  ASSERT_NE(listener, nullptr);
  // 240 frames at 30 a second are the eight seconds.
  EXPECT_EQ(listener->refreshCall, 240);
  std::string path = Firebase_ref_Pretty(layout::user_updates("me"));  // "…/me/updates/"
  // The URL has ".json" directly after the path, so the trailing slash must go.
  path.pop_back();
  EXPECT_NE(listener->url.find("/" + path + ".json"), std::string::npos) << listener->url;
  fake->user_event(15);  // a second sign-in signal keeps the one listener
  EXPECT_EQ(ng->count<Obj_FirebaseREST_Call_On>(), 1);
}

TEST_F(Fallback, DeletesEachNoticeByItsKeyAndHandsEachOnOnce) {
  read({{"-N1", nlohmann::json::parse(notice("MatchAAA", "Ana", "u1"))},
        {"-N2", nlohmann::json::parse(notice("MatchBBB", "Bo", "u2", true))}});
  EXPECT_EQ(deletes(), (std::vector<std::string>{"-N1", "-N2"}));
  auto list = banners(*ng);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->context, "MatchAAA");  // in key order: the older notice first
  EXPECT_EQ(list[1]->message, "New message");

  // A later read still holds -N1 (its delete had not gone through) and a new notice -N3.
  read({{"-N1", nlohmann::json::parse(notice("MatchAAA", "Ana", "u1"))},
        {"-N3", nlohmann::json::parse(notice("MatchAAA", "Ana", "u1", true))}});
  list = banners(*ng);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->message, "New message");  // -N3 handed on, -N1 not again
  // -N2 has dropped out: the set holds the keys of the latest read, so it does not grow with every
  // notice.
  EXPECT_EQ(fake->handled_keys(), (std::set<std::string>{"-N1", "-N3"}));
  EXPECT_EQ(deletes(), (std::vector<std::string>{"-N1", "-N2", "-N3"}));  // no second delete of -N1
}

TEST_F(Fallback, AHostileNoticeAmongGoodOnesIsIgnoredAndStillDeleted) {
  read({{"-N1", "not an object"},
        {"-N2", {{"context", "../../x"}, {"uid", "u1"}}},
        {"-N3", nlohmann::json::parse(notice("MatchAAA", "Ana", "u1"))}});
  // The unusable notices are deleted like the good one; otherwise every later poll would read them
  // again.
  EXPECT_EQ(deletes(), (std::vector<std::string>{"-N1", "-N2", "-N3"}));
  ASSERT_EQ(banners(*ng).size(), 1u);
  EXPECT_EQ(banners(*ng)[0]->context, "MatchAAA");
}

TEST_F(Fallback, AReadThatIsNotAnObjectChangesNothing) {
  // Valid JSON of the wrong shape: an array has no notice keys, so there is nothing to delete or
  // show.
  read(nlohmann::json::array({1, 2}));
  EXPECT_TRUE(deletes().empty());
  EXPECT_TRUE(banners(*ng).empty());
}

}  // namespace
}  // namespace dd::test
