// The review of an online match from its result popup, two games against a real server.
#include "cpu/analysis/analysis.h"
#include "online/match/online_match.h"
#include "tests/support/headless_game.h"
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
};

TEST_F(OnlineReview, OpensFromBothResultPopupsAndWritesNothing) {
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
  const std::string stored = admin_get(*server, "Matchmaking/Games/MATCHREV/match");
  for (Player* p : {a.get(), b.get()}) {
    const Obj_Review_button* button = p->g().first<Obj_Review_button>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->place());
    const auto at = *button->place();
    test::tap_gui(p->g(), at.first, at.second);
  }
  ASSERT_TRUE(run_both(*a, *b, [&] {
    return a->g().exists<Obj_Review_controller>() && b->g().exists<Obj_Review_controller>();
  }, 60));
  for (Player* p : {a.get(), b.get()}) {
    const Obj_Review_controller* review = p->g().first<Obj_Review_controller>();
    EXPECT_EQ(review->match.moves, "1212121");
    ASSERT_EQ(review->reviewed.size(), 7u);
    EXPECT_EQ(review->shown, 7);  // no mistake a search in time can see: on the last move
  }
  frames_both(*a, *b, 120);
  EXPECT_EQ(admin_get(*server, "Matchmaking/Games/MATCHREV/match"), stored);
}

}  // namespace
}  // namespace dd::test
