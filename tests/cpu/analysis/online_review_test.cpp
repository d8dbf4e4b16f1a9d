// The review of an online match from its result popup, two games against a real server.
#include "cpu/analysis/analysis.h"
#include "online/match/online_match.h"
#include "art/social/social_art.h"
#include "cpu/analysis/board_draw.h"
#include "tests/support/headless_game.h"
#include "shell/menu/social.h"
#include "tests/online/match/two_games.h"

namespace dd::test {
namespace {

class OnlineReview : public TwoGames {
 protected:
  // Plays a column on `mover` and waits until the other board holds the stone.
  void play(Player& mover, Player& other, int column) {
    const int stones = std::popcount(droplane_controller(other.g())->Droplane_Matriz.occupied());
    tap_column(mover, column);
    ASSERT_TRUE(run_both(mover, other, [&] {
      const auto* o = droplane_controller(other.g());
      return o && !other.g().exists<Obj_Droplane_animation_fall>() && std::popcount(o->Droplane_Matriz.occupied()) > stones;
    }, 600)) << "column " << column;
  }
  // Plays the match 1212121 to the first player's four and lets the result popups rest.
  void play_to_the_end() {
    enter_match("MATCHREV");
    close_popups(*a);
    close_popups(*b);
    for (int round = 0; round < 3; ++round) {
      play(*a, *b, 0);
      play(*b, *a, 1);
    }
    play(*a, *b, 0);
    ASSERT_TRUE(run_both(*a, *b, [&] {
      return a->g().exists<Obj_Popup_winner_vsOnline>() && b->g().exists<Obj_Popup_loss_vsOnline>();
    }, 300));
    frames_both(*a, *b, 90);  // the result is reported and the popups rest
  }
  // Taps the Review button under the resting result popup; false if there is none.
  bool tap_review(Player& p) {
    const Obj_Review_button* button = p.g().first<Obj_Review_button>();
    if (!button || !button->place()) return false;
    const auto at = *button->place();
    test::tap_gui(p.g(), at.first, at.second);
    return true;
  }
};

TEST_F(OnlineReview, OpensFromBothResultPopupsAndWritesNothing) {
  play_to_the_end();
  const std::string stored = admin_get(*server, "Matchmaking/Games/MATCHREV/match");
  for (Player* p : {a.get(), b.get()}) ASSERT_TRUE(tap_review(*p));
  ASSERT_TRUE(run_both(*a, *b, [&] {
    return a->g().exists<Obj_Review_controller>() && b->g().exists<Obj_Review_controller>();
  }, 60));
  for (Player* p : {a.get(), b.get()}) {
    const Obj_Review_controller* review = p->g().first<Obj_Review_controller>();
    EXPECT_EQ(review->match.moves, "1212121");
    ASSERT_EQ(review->reviewed.size(), 7u);
    // the opening book knows the first move: column 1 gives the first player's win away
    EXPECT_TRUE(review->reviewed[0].mistake);
    EXPECT_EQ(review->reviewed[0].better_column, 3);
    EXPECT_EQ(review->shown, 1);
    EXPECT_FALSE(review->match.order_rebuilt);
  }
  frames_both(*a, *b, 120);
  EXPECT_EQ(admin_get(*server, "Matchmaking/Games/MATCHREV/match"), stored);
}

// Later, from the menu: the contact's tile opens the finished match, which this device now
// only knows from the database (its board and last move), and the review works from that.
TEST_F(OnlineReview, OpensOnAContactsFinishedMatchReadFromTheDatabaseAndWritesNothing) {
  play_to_the_end();
  const std::string stored = admin_get(*server, "Matchmaking/Games/MATCHREV");
  register_social_art(a->g());  // the contact tiles' pictures, which take the taps
  a->g().room_goto(kRoomMenu);
  Obj_ContactsSection_Contact* tile = nullptr;
  ASSERT_TRUE(run_one(*a, [&] {
    tile = nullptr;
    a->g().for_each<Obj_ContactsSection_Contact>([&](Obj_ContactsSection_Contact& t) {
      if (t.uid == b->uid() && t.ready && t.login_done) tile = &t;
    });
    return tile != nullptr && !Script_Popup_isOn(a->g());
  }, 600));
  EXPECT_EQ(tile->context, "MATCHREV");
  const InstanceId tile_id = tile->id();
  test::tick_frames(a->g(), 60);  // the list settles
  tile = a->g().find<Obj_ContactsSection_Contact>(tile_id);
  ASSERT_NE(tile, nullptr);
  test::tap_room(a->g(), tile->x, tile->y);
  ASSERT_TRUE(run_one(*a, [&] { return a->g().exists<Obj_ContactsSection_popup_play>(); }, 60));
  a->g().first<Obj_ContactsSection_popup_play>()->leave(0);  // OK: continue the match
  ASSERT_TRUE(run_one(*a, [&] { return a->g().exists<Obj_Popup_winner_vsOnline>(); }, 600));
  test::tick_frames(a->g(), 90);
  const Obj_Droplane_controller* c = droplane_controller(a->g());
  ASSERT_NE(c, nullptr);
  EXPECT_LT(c->moves_seen.size(), 7u) << "the device must not have seen this match's stones land";
  const Board final_board = c->Droplane_Matriz;
  ASSERT_TRUE(tap_review(*a));
  ASSERT_TRUE(run_one(*a, [&] { return a->g().exists<Obj_Review_controller>(); }, 60));
  const Obj_Review_controller* review = a->g().first<Obj_Review_controller>();
  EXPECT_TRUE(review->match.order_rebuilt);
  ASSERT_EQ(review->match.moves.size(), 7u);
  EXPECT_EQ(review->match.moves.back(), '1');
  EXPECT_EQ(analysis::board_after(review->match.moves, 7, review->match.first_piece), final_board);
  EXPECT_EQ(review->reviewed.size(), 7u);
  test::tick_frames(a->g(), 120);
  EXPECT_EQ(admin_get(*server, "Matchmaking/Games/MATCHREV/match"), nlohmann::json::parse(stored)["match"].dump());
}

}  // namespace
}  // namespace dd::test
