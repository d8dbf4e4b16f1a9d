#include <algorithm>

#include "tests/match/screen/match_fixture.h"

namespace dd::test {
namespace {

using FriendMatch = MatchScreen;

std::string status(Game& g) {
  for (const char* s : {"Your Turn", "Waiting Move", "Updating"})
    if (g.drawn().has_text(s)) return s;
  return "";
}

template <class T>
T* wait_for_popup(Game& g) {
  for (int i = 0; i < 5 && !g.exists<T>(); ++i) test::tick_frames(g, 1);
  T* p = g.first<T>();
  if (p) test::tick_frames(g, 40);  // slides in and rests at the centre
  return p;
}

/// Presses the popup's OK button and lets it slide out; the next match begins.
void press_ok(Game& g, Obj_Popup_ok& popup) {
  test::tap_gui(g, popup.x, popup.button_y);
  for (int i = 0; i < 60 && g.exists<Obj_Popup>(); ++i) test::tick_frames(g, 1);
}

TEST_F(FriendMatch, ASeriesPlayedThroughTheColumnZones) {
  launch(Scr_Droplane_init("u1", "Guess", "u1", "u1").dump());
  Game& g = *game_;
  auto* you = g.first<Obj_Player_you>();
  auto* guess = g.first<Obj_Player_guess>();
  ASSERT_TRUE(you && guess);
  EXPECT_LT(you->x, guess->x);

  // The first second of the room takes no move.
  tap_column(3);
  EXPECT_FALSE(dropping());
  test::tick_frames(g, 30);
  EXPECT_EQ(status(g), "Your Turn");

  // Match 1, the user starts and makes a vertical four in column 3.
  tap_column(3);
  ASSERT_TRUE(dropping());
  const long long release_frame = g.frame();
  EXPECT_EQ(controller().playerTurn, "u1");  // the mover while the piece falls
  EXPECT_EQ(status(g), "Your Turn");
  tap_column(5);  // a press during the drop changes nothing
  settle();
  EXPECT_EQ(g.frame() - release_frame + 1, 35) << "a drop lasts 35 frames";
  EXPECT_EQ(controller().Droplane_Matriz.cell(3, 0), 1);
  EXPECT_EQ(pieces(), 1);
  EXPECT_EQ(controller().playerTurn, "Guess");
  test::tick_frames(g, 1);
  EXPECT_EQ(status(g), "Waiting Move");

  // The friend moves through the same zones; while the friend's piece falls it is not our turn.
  tap_column(4);
  ASSERT_TRUE(dropping());
  EXPECT_EQ(status(g), "Waiting Move");
  settle();
  EXPECT_EQ(controller().Droplane_Matriz.cell(4, 0), 2);
  for (int column : {3, 4, 3, 4}) play(column);
  EXPECT_FALSE(g.exists<Obj_Popup>());
  play(3);
  EXPECT_EQ(controller().finished, 1);
  EXPECT_TRUE(g.exists<Obj_Droplane_Win>());
  auto* won = wait_for_popup<Obj_Popup_winner_vsGuess>(g);
  ASSERT_NE(won, nullptr);
  EXPECT_TRUE(g.drawn().has_text("Anonymous Win!")) << g.drawn().all_text();
  EXPECT_EQ(you->wins, 1);
  EXPECT_EQ(guess->wins, 0);
  // After the end (and behind the popup) the zones take nothing.
  const Board final_board = controller().Droplane_Matriz;
  tap_column(0);
  EXPECT_FALSE(dropping());
  EXPECT_EQ(controller().Droplane_Matriz, final_board);

  // OK starts the next match in the same room with the other starter.
  press_ok(g, *won);
  EXPECT_EQ(controller().finished, 0);
  EXPECT_EQ(controller().playerStarter, "Guess");
  EXPECT_EQ(controller().playerTurn, "Guess");
  EXPECT_EQ(pieces(), 0);
  EXPECT_FALSE(g.exists<Obj_Droplane_Win>());
  EXPECT_EQ(g.first<Obj_Player_you>(), you);  // the avatars stay with their wins
  test::tick_frames(g, 1);
  EXPECT_EQ(status(g), "Waiting Move");
  EXPECT_TRUE(g.drawn().has_text("1")) << g.drawn().all_text();

  // Match 2, the friend starts and wins on row 0.
  for (int column : {0, 6, 1, 6, 2, 5}) play(column);
  play(3);
  auto* lost = wait_for_popup<Obj_Popup_losser_vsGuess>(g);
  ASSERT_NE(lost, nullptr);
  EXPECT_TRUE(g.drawn().has_text("Guess Wins!"));
  EXPECT_EQ(guess->wins, 1);
  EXPECT_EQ(you->wins, 1);
  press_ok(g, *lost);
  EXPECT_EQ(controller().playerStarter, "u1");

  // Match 3, the user starts; the board fills without a four. Column 0 fills first, and a
  // press on the full column changes nothing.
  const int draw_moves[] = {0, 0, 0, 0, 0, 0, 5, 5, 6, 6, 4, 2, 1, 3, 3, 2, 5, 6, 4, 4, 2,
                            4, 2, 4, 1, 3, 1, 5, 4, 3, 2, 3, 5, 5, 6, 2, 3, 1, 6, 6, 1, 1};
  for (int i = 0; i < 42; ++i) {
    if (i == 6) {
      const std::string turn = controller().playerTurn;
      tap_column(0);
      EXPECT_FALSE(dropping());
      EXPECT_EQ(controller().playerTurn, turn);
    }
    play(draw_moves[i]);
    if (i < 41) {
      ASSERT_EQ(controller().finished, 0) << "move " << i;
    }
  }
  EXPECT_EQ(pieces(), 42);
  auto* drawn = wait_for_popup<Obj_Popup_draw_vsGuess>(g);
  ASSERT_NE(drawn, nullptr);
  EXPECT_FALSE(g.exists<Obj_Droplane_Win>());
  EXPECT_EQ(you->wins, 1);
  EXPECT_EQ(guess->wins, 1);
  press_ok(g, *drawn);
  EXPECT_EQ(controller().playerStarter, "Guess");
  EXPECT_EQ(pieces(), 0);
}

TEST_F(FriendMatch, ARecordWithALastMoveIsAnimatedThenAppliedAndARestartIsNot) {
  nlohmann::json record = Scr_Droplane_inject_lastMove(
      Script_Droplane_toJSON("u1", "Guess", "Guess", "u1", *board_from_drawing(".......\n.......\n.......\n.......\n.......\n...1..2")), 3,
      "u1");
  launch(record.dump());
  EXPECT_TRUE(dropping());
  EXPECT_EQ(controller().playerTurn, "u1");
  EXPECT_EQ(pieces(), 2);
  settle();
  EXPECT_EQ(controller().Droplane_Matriz.cell(3, 1), 1);
  EXPECT_EQ(controller().playerTurn, "Guess");

  nlohmann::json restart = Scr_Droplane_inject_lastMove(Scr_Droplane_init("u1", "Guess", "u1", "u1"), kNoMove, "u1");
  ASSERT_TRUE(controller().Scr_Droplane_recv(restart.dump()));
  EXPECT_FALSE(dropping());
  EXPECT_EQ(controller().playerTurn, "u1");
  EXPECT_EQ(pieces(), 0);
}

TEST_F(FriendMatch, AMoveThatFillsTheBoardWithAFourIsAWinNotADraw) {
  const auto board = board_from_drawing(
      "1121.11\n2212221\n1221121\n2111212\n2221221\n1222121");
  ASSERT_TRUE(board);
  launch(Scr_Droplane_inject_lastMove(Script_Droplane_toJSON("u1", "Guess", "Guess", "Guess", *board), 4, "u1").dump());
  settle();
  EXPECT_TRUE(Script_Droplane_FullGame(controller().Droplane_Matriz));
  EXPECT_EQ(controller().finished, 1);
  EXPECT_TRUE(game_->exists<Obj_Droplane_Win>());
  EXPECT_NE(wait_for_popup<Obj_Popup_winner_vsGuess>(*game_), nullptr);
  EXPECT_FALSE(game_->exists<Obj_Popup_draw_vsGuess>());
}

TEST_F(FriendMatch, NoMoveIsTakenWhileAPopupIsOpen) {
  launch(Scr_Droplane_init("u1", "Guess", "u1", "u1").dump());
  test::tick_frames(*game_, 30);
  game_->create<Obj_Popup_ok>(0, 0, -50);
  tap_column(2);
  EXPECT_FALSE(dropping());
}

}  // namespace
}  // namespace dd::test
