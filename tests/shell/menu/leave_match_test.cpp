// Leaving a match for the menu: the home button and Escape (or the back button) on the game
// screen, with "Leave match?" while a match is in progress.
#include <gtest/gtest.h>

#include "tests/support/menu_game.h"
#include "match/screen/match_choice.h"

namespace dd::test {
namespace {

enum class Way { home_button, escape, back_button };
enum class Opponent { friend_on_device, cpu };

struct LeaveCase {
  const char* name;
  Opponent opponent;
  Way way;
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

void ask_to_leave(MenuGame& m, Way way) {
  Game& g = m.game();
  if (way == Way::home_button) {
    Obj_Home_goto* home = g.first<Obj_Home_goto>();
    ASSERT_NE(home, nullptr) << "no home button on the game screen";
    tap_room(g, home->x, home->y);
  } else {
    g.input().push_key_tap(way == Way::escape ? kKeyEscape : kKeyBack);
    g.tick();
    g.tick();
  }
}

void enter_match(MenuGame& m, Opponent opponent) {
  if (opponent == Opponent::cpu) {
    m.start_cpu_match(1, /*cpu_starts=*/false);
  } else {
    match_choice(m.game()).vsIA = 0;
    match_choice(m.game()).dif = 0;
    m.game().start(kRoomGame);
  }
  // The column zones take a move once the screen has settled in.
  m.run_until([] { return false; }, 31);
}

class LeaveMatch : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(LeaveMatch, AMatchInProgressAsksFirstNoStaysYesGoesToTheMenu) {
  MenuGame m;
  Game& g = m.game();
  enter_match(m, GetParam().opponent);
  ASSERT_EQ(g.room(), kRoomGame);
  Obj_Droplane_controller* c = m.controller();
  ASSERT_NE(c, nullptr);
  // The device user moves if it is their turn (a friend match may start with the friend).
  m.tap_column(3);
  ASSERT_TRUE(m.run_until([&] { return !g.exists<Obj_Droplane_animation_fall>(); }, 60));
  ASSERT_TRUE(match_in_progress(g));
  const Board before = m.controller()->Droplane_Matriz;

  ask_to_leave(m, GetParam().way);
  ASSERT_NE(g.first<LeaveMatchQuestion>(), nullptr) << "no question before leaving";
  m.run_until([] { return false; }, 3);
  EXPECT_EQ(g.room(), kRoomGame);

  // No: the question goes and the match is as it was.
  ASSERT_TRUE(m.press_popup<LeaveMatchQuestion>(1));
  ASSERT_TRUE(m.run_until([&] { return !g.exists<LeaveMatchQuestion>(); }, 120));
  EXPECT_EQ(g.room(), kRoomGame);
  EXPECT_EQ(m.controller()->Droplane_Matriz.p1 | m.controller()->Droplane_Matriz.p2, before.p1 | before.p2);

  // Yes: the menu.
  ask_to_leave(m, GetParam().way);
  ASSERT_TRUE(m.press_popup<LeaveMatchQuestion>(0));
  EXPECT_TRUE(m.run_until([&] { return g.room() == kRoomMenu; }, 120));
}

INSTANTIATE_TEST_SUITE_P(Ways, LeaveMatch,
                         ::testing::Values(LeaveCase{"FriendByHomeButton", Opponent::friend_on_device, Way::home_button},
                                           LeaveCase{"FriendByEscape", Opponent::friend_on_device, Way::escape},
                                           LeaveCase{"CpuByHomeButton", Opponent::cpu, Way::home_button},
                                           LeaveCase{"CpuByEscape", Opponent::cpu, Way::escape},
                                           LeaveCase{"CpuByBackButton", Opponent::cpu, Way::back_button}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LeaveMatchAtOnce, BeforeTheFirstMoveAndAfterTheEndTheHomeButtonGoesStraightToTheMenu) {
  MenuGame m;
  Game& g = m.game();
  enter_match(m, Opponent::cpu);
  EXPECT_FALSE(match_in_progress(g));
  ask_to_leave(m, Way::home_button);
  EXPECT_FALSE(g.exists<LeaveMatchQuestion>());
  EXPECT_TRUE(m.run_until([&] { return g.room() == kRoomMenu; }, 5));

  // A finished match asks nothing either (its result popup, once closed, leaves nothing to lose).
  enter_match(m, Opponent::cpu);
  m.controller()->finished = 1;
  g.input().push_key_tap(kKeyEscape);
  EXPECT_TRUE(m.run_until([&] { return g.room() == kRoomMenu; }, 5));
  EXPECT_FALSE(g.exists<LeaveMatchQuestion>());
}

TEST(LeaveMatchAtOnce, EscapeClosesTheQuestionAndPlayGoesOn) {
  MenuGame m;
  Game& g = m.game();
  enter_match(m, Opponent::cpu);
  m.tap_column(0);
  ASSERT_TRUE(m.run_until([&] { return !g.exists<Obj_Droplane_animation_fall>(); }, 60));
  ask_to_leave(m, Way::escape);
  ASSERT_TRUE(g.exists<LeaveMatchQuestion>());
  // Wait until it rests, then Escape again: it slides out and the match stays.
  ASSERT_TRUE(m.run_until([&] {
    auto* q = g.first<LeaveMatchQuestion>();
    return q && std::abs(q->x - q->goX) < 2;
  }, 120));
  g.input().push_key_tap(kKeyEscape);
  EXPECT_TRUE(m.run_until([&] { return !g.exists<LeaveMatchQuestion>(); }, 120));
  EXPECT_EQ(g.room(), kRoomGame);
  EXPECT_EQ(g.count<LeaveMatchQuestion>(), 0);
}

}  // namespace
}  // namespace dd::test
