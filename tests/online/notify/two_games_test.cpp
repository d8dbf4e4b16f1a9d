// Two games against one real droplane-server: B waits in the menu while A moves, writes a chat
// message and nudges; B's polling fallback turns each notice into one banner, and the banner
// opens the match on the online match screen with A's move on B's board.
#include "art/online/online_art.h"
#include "match/core/match_core.h"
#include "online/match/online_match.h"
#include "online/layout/layout.h"
#include "store/profile.h"
#include "tests/online/notify/notify_fixture.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/server_process.h"
#include "tests/support/startup_game.h"
#include "online/match/match_context.h"

namespace dd::test {
namespace {

using test::http_request;
using test::ServerProcess;

constexpr int kPollFrames = 8 * 30;

// A player who has been here before: the profile file exists, so the start screen goes
// straight to the menu, which signs in and starts the polling fallback.
std::unique_ptr<Game> make_player(const TempDir& dir, const std::string& base_url, const std::string& name) {
  // A small window: the games draw every frame, and the pictures are not looked at here.
  auto game = test::make_game(dir.str(), base_url, 180, 320);
  register_notify_art(*game);
  register_online_art(*game);
  register_match_screen(*game);
  register_online_match_screen(*game);
  game->make_current();
  EXPECT_TRUE(save_profile(*game, {{"name", name}, {"photo", "Sprite_profile_1"}, {"notifications", 1}}));
  game->start("Room_start");
  return game;
}
std::unique_ptr<Game> make_player(const TempDir& dir, const ServerProcess& server, const std::string& name) {
  return make_player(dir, server.base_url(), name);
}

// Steps both games in turn until `done` holds.
bool run_both(Game& a, Game& b, const std::function<bool()>& done, int max_frames = 1500) {
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    test::step_frame(a);
    test::step_frame(b);
  }
  return done();
}

// How often a banner was shown or brought back on B, looked at after every frame: a banner
// not seen before was shown; one whose timer 0 stands at 5 seconds was brought back in that
// frame (a new banner's timer starts at 2 seconds).
struct BannerEvents {
  int count = 0;
  std::vector<std::string> messages;
  std::set<InstanceId> seen;
  void observe(Game& g) {
    for (Obj_inAppNotifications* b : g.all<Obj_inAppNotifications>()) {
      if (seen.insert(b->id()).second || b->alarm[0] == 150) {
        ++count;
        messages.push_back(b->message);
      }
    }
  }
};

// Asked only every 15th time: a blocking request every frame would slow the games down.
bool every_15th(int& calls) { return calls++ % 15 == 0; }

// The database path of a Reference ("Users/x/updates").
std::string path_of(const std::string& ref) {
  std::string p = Firebase_ref_Pretty(ref);
  if (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

nlohmann::json admin_get(const ServerProcess& server, const std::string& path) {
  const auto r = http_request("GET", server.db_url(path, server.admin_query()));
  return r.status == 200 ? nlohmann::json::parse(r.body, nullptr, false) : nlohmann::json();
}

TEST(TwoGames, BInTheMenuShowsEachNoticeOnceWithTheNameAndPhotoOfAAndNoneIsLost) {
  ServerProcess server;
  // B reaches a server that cannot stream, so this is the poll alone.
  test::FaultProxy no_streams(server.base_url());
  test::FaultRule refuse_streams;
  refuse_streams.path_contains = "/db/";
  refuse_streams.status = 406;
  refuse_streams.body = R"({"error":"no streams"})";
  refuse_streams.header_contains = "text/event-stream";
  no_streams.add_rule(refuse_streams);
  TempDir dir_a, dir_b;
  auto game_a = make_player(dir_a, server, "Ana");
  auto game_b = make_player(dir_b, no_streams.base_url(), "Bo");
  Game& a = *game_a;
  Game& b = *game_b;
  int calls = 0;
  ASSERT_TRUE(run_both(a, b, [&] {
    auto* fake = b.first<Obj_FCM_fake>();
    return every_15th(calls) && a.room() == "Room_Menu" && b.room() == "Room_Menu" && !signed_in_uid(a).empty() && fake &&
           fake->request != kNoone && admin_get(server, path_of(layout::user_name(signed_in_uid(a)))) == "Ana";
  }));
  const std::string uid_a = signed_in_uid(a), uid_b = signed_in_uid(b);
  const std::string context = layout::challenge_context(uid_a, uid_b);
  const std::string updates_b = path_of(layout::user_updates(uid_b));

  // A picks a built-in photo and challenges B: A is P1 and starts.
  a.make_current();
  Firebase_RealTime_String_set(layout::user_photo(uid_a), "Sprite_profile_3");
  Firebase_RealTime_Node_set(layout::match(context), Scr_Droplane_init(uid_a, uid_b, uid_a, uid_a).dump());
  ASSERT_TRUE(run_both(a, b, [&] { return every_15th(calls) && admin_get(server, path_of(layout::match_player(context, layout::kSeatP2))) == uid_b; }));

  BannerEvents events;
  auto step_until = [&](const std::function<bool()>& done, int max_frames) {
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      test::step_frame(a);
      test::step_frame(b);
      events.observe(b);
    }
    return done();
  };

  // 1. A moves: B's turn.
  a.make_current();
  const nlohmann::json moved =
      Scr_Droplane_inject_lastMove(Script_Droplane_toJSON(uid_a, uid_b, uid_b, uid_a, Script_Droplane_clear()), 3, uid_a);
  Firebase_RealTime_Node_set(layout::match_state(context), moved["match"].dump());
  ASSERT_TRUE(step_until([&] { return events.count == 1; }, kPollFrames + 120)) << "no banner within the polling period";
  Obj_inAppNotifications* banner = b.first<Obj_inAppNotifications>();
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->context, context);
  EXPECT_EQ(banner->nickname, "Ana");
  EXPECT_EQ(banner->uid, uid_a);
  EXPECT_EQ(banner->message, "Your turn");
  ASSERT_TRUE(step_until([&] { return banner->sprite_ok == 1; }, 300));
  EXPECT_EQ(banner->sprite, b.sprites().find("Sprite_profile_3"));  // A's photo, read from A's node
  ASSERT_TRUE(step_until([&] { return every_15th(calls) && admin_get(server, updates_b).is_null(); }, 300))
      << "the handled notice was not removed";

  // 2. A writes a chat message into B's inbox.
  a.make_current();
  Firebase_RealTime_String_set(layout::match_chat_inbox(context, layout::kSeatP2), R"({"text":"hi"})", true);
  ASSERT_TRUE(step_until([&] { return events.count == 2; }, kPollFrames + 120));
  EXPECT_EQ(b.count<Obj_inAppNotifications>(), 1);  // one banner per match, brought back
  EXPECT_EQ(banner->message, "New message");

  // 3. A nudges B.
  a.make_current();
  call_match_update_nudge(context, uid_b);
  ASSERT_TRUE(step_until([&] { return events.count == 3; }, kPollFrames + 120));
  EXPECT_EQ(banner->message, "Your turn");

  // 4. A notice the server writes while B's read is on its way is not lost: B has just handled
  //    a read (its deletes go out a few frames later) when another notice arrives.
  a.make_current();
  Firebase_RealTime_String_set(layout::match_chat_inbox(context, layout::kSeatP2), R"({"text":"again"})", true);
  auto* fake = b.first<Obj_FCM_fake>();
  ASSERT_TRUE(step_until([&] { return events.count == 4; }, kPollFrames + 120));
  const std::set<std::string> read_keys = fake->handled_keys();
  ASSERT_EQ(read_keys.size(), 1u);
  const auto late = http_request("POST", server.db_url(updates_b, server.admin_query()),
                                 notice(context, "Ana", uid_a, true));
  ASSERT_EQ(late.status, 200);
  const std::string late_key = nlohmann::json::parse(late.body)["name"];
  ASSERT_TRUE(step_until([&] { return events.count == 5; }, kPollFrames + 120)) << "the late notice was lost";
  EXPECT_TRUE(fake->handled_keys().count(late_key));
  ASSERT_TRUE(step_until([&] { return every_15th(calls) && admin_get(server, updates_b).is_null(); }, 300));
  // Each notice was handed on exactly once, in order.
  run_frames(b, kPollFrames + 30);
  events.observe(b);
  EXPECT_EQ(events.count, 5);
  EXPECT_EQ(events.messages, (std::vector<std::string>{"Your turn", "New message", "Your turn", "New message", "New message"}));

  // Tapping the banner's left part opens that match on the online match screen, which shows
  // A's move on B's board: A's piece (P1) lands at the bottom of column 3 and it is B's turn.
  run_frames(b, 1);
  banner->reappear();
  run_frames(b, 30);
  test::press_room(b, banner->x + 100, banner->y);
  run_frames(b, 1);
  EXPECT_EQ(b.room(), kRoomGameOnline);
  EXPECT_EQ(online_match_choice(b).context, context);
  auto landed = [&] {
    const Obj_Droplane_controller* c = droplane_controller(b);
    return c && c->Droplane_Matriz.cell(3, 0) == 1 && !b.exists<Obj_Droplane_animation_fall>();
  };
  ASSERT_TRUE(step_until(landed, 600)) << "A's move did not reach B's board";
  const Obj_Droplane_controller* shown = droplane_controller(b);
  EXPECT_EQ(shown->P1, uid_a);
  EXPECT_EQ(shown->P2, uid_b);
  EXPECT_EQ(shown->playerTurn, uid_b);
  Board only_a_move = Script_Droplane_clear();
  only_a_move.set(3, 0, 1);
  EXPECT_EQ(shown->Droplane_Matriz, only_a_move);
  run_frames(b, 1);
  const std::vector<Obj_Droplane_piece*> pieces = b.all<Obj_Droplane_piece>();
  ASSERT_EQ(pieces.size(), 1u);
  const Obj_Droplane_piece& piece = *pieces[0];
  const bool drawn = std::any_of(b.drawn().sprites.begin(), b.drawn().sprites.end(), [&](const DrawnSprite& s) {
    return s.name == kSpritePieceP1 && s.layer == Layer::world && s.x == piece.x && s.y == piece.y;
  });
  EXPECT_TRUE(drawn) << "A's piece is not drawn on B's board";
}


// The desktop listens to its notices: a move shows on B's banner within a second of being
// stored; while the server is gone B polls, and it listens again once the server is back.
TEST(TwoGames, ANoticeReachesBOverTheStreamWithinASecondAndThePollCoversAnOutage) {
  ServerProcess server;
  TempDir dir_a, dir_b;
  auto game_a = make_player(dir_a, server, "Ana");
  auto game_b = make_player(dir_b, server, "Bo");
  Game& a = *game_a;
  Game& b = *game_b;
  int calls = 0;
  ASSERT_TRUE(run_both(a, b, [&] {
    auto* fake = b.first<Obj_FCM_fake>();
    return every_15th(calls) && a.room() == "Room_Menu" && b.room() == "Room_Menu" && !signed_in_uid(a).empty() && fake &&
           fake->streaming() && admin_get(server, path_of(layout::user_name(signed_in_uid(a)))) == "Ana";
  })) << "B never listened to its notices";
  const std::string uid_a = signed_in_uid(a), uid_b = signed_in_uid(b);
  const std::string context = layout::challenge_context(uid_a, uid_b);
  a.make_current();
  Firebase_RealTime_Node_set(layout::match(context), Scr_Droplane_init(uid_a, uid_b, uid_a, uid_a).dump());
  ASSERT_TRUE(run_both(a, b, [&] { return every_15th(calls) && admin_get(server, path_of(layout::match_player(context, layout::kSeatP2))) == uid_b; }));

  BannerEvents events;
  // A's move, stored before this returns; then the frames B needs to show it.
  auto frames_to_banner = [&](int column, const std::string& turn, const std::string& mover) -> int {
    const nlohmann::json moved = Scr_Droplane_inject_lastMove(
        Script_Droplane_toJSON(uid_a, uid_b, turn, uid_a, Script_Droplane_clear()), column, mover);
    const std::string url = server.db_url(path_of(layout::match_state(context)),
                                          "auth=" + test::url_encode(Firebase_Auth_getIdTokenLocal(mover == uid_a ? a : b)));
    EXPECT_EQ(http_request("PUT", url, moved["match"].dump()).status, 200);
    const int before = events.count;
    for (int frames = 0; frames < kPollFrames + 120; ++frames) {
      if (events.count > before) return frames;
      test::step_frame(a);
      test::step_frame(b);
      events.observe(b);
    }
    return -1;
  };
  const int first = frames_to_banner(3, uid_b, uid_a);
  EXPECT_GE(first, 0) << "no banner";
  EXPECT_LE(first, 30) << "the notice took more than a second";
  const std::string updates_b = path_of(layout::user_updates(uid_b));
  ASSERT_TRUE(run_both(a, b, [&] { return every_15th(calls) && admin_get(server, updates_b).is_null(); }, 300))
      << "the handled notice was not removed";
  run_frames(b, 60);
  events.observe(b);
  EXPECT_EQ(events.count, 1) << "a notice was handed on twice";

  // The server goes away: B falls back to polling; back again, B listens again.
  server.stop();
  auto* fake = b.first<Obj_FCM_fake>();
  ASSERT_TRUE(run_both(a, b, [&] { return !fake->streaming(); }, 300)) << "B did not notice the stream ending";
  run_frames(b, 45);
  server.restart_on_same_port();
  ASSERT_TRUE(run_both(a, b, [&] { return fake->streaming(); }, 3000)) << "B did not listen again";
  // A writes into B's chat inbox: that notice too comes within a second.
  a.make_current();
  const int before = events.count;
  Firebase_RealTime_String_set(layout::match_chat_inbox(context, layout::kSeatP2), R"({"text":"hi"})", true);
  int again = -1;
  for (int frames = 0; frames < kPollFrames + 120 && again < 0; ++frames) {
    test::step_frame(a);
    test::step_frame(b);
    events.observe(b);
    if (events.count > before) again = frames;
  }
  EXPECT_GE(again, 0) << "no banner after the outage";
  EXPECT_LE(again, 30);
}

}  // namespace
}  // namespace dd::test
