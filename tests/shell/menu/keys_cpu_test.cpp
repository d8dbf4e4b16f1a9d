// A CPU match whose own moves are all made with keys: the column key of the leftmost column
// not yet full, or the cursor and Enter, whenever it is the player's turn.
#include <gtest/gtest.h>

#include "tests/support/headless_game.h"
#include "tests/support/menu_game.h"

namespace dd::test {
namespace {

TEST(KeyboardPlay, ACpuMatchPlayedByKeysEndsInAResult) {
  MenuGame m(5);
  m.write_profile({{"name", "Kim"}, {"sound", 0}});
  m.start_cpu_match(1, false);
  Game& g = m.game();
  ASSERT_NE(m.controller(), nullptr);
  tick_frames(g, 31);  // the room's first second takes no move
  int own_moves = 0;
  for (int turn = 0; turn < 60 && m.controller()->finished == 0; ++turn) {
    Obj_Droplane_controller& c = *m.controller();
    if (!m.run_until([&] { return c.finished == 1 || (c.playerTurn == c.myUid && !g.exists<Obj_Droplane_animation_fall>()); }, 600))
      FAIL() << "the CPU did not move";
    if (c.finished == 1) break;
    int column = 0;
    while (column < kColumns && c.Droplane_Matriz.cell(column, kRows - 1) != 0) ++column;
    ASSERT_LT(column, kColumns);
    if (own_moves % 2 == 0) {
      tap_key(g, static_cast<Key>('1' + column));
    } else {
      // The cursor stands where the last column key left it: step it over, then Enter.
      while (c.key_column < column) tap_key(g, kKeyRight);
      while (c.key_column > column) tap_key(g, kKeyLeft);
      tap_key(g, kKeyEnter);
    }
    ASSERT_TRUE(g.exists<Obj_Droplane_animation_fall>()) << "own move " << own_moves << " refused";
    ++own_moves;
  }
  EXPECT_TRUE(m.run_until([&] { return m.controller() && m.controller()->finished == 1; }, 100));
  EXPECT_GE(own_moves, 4);
}

}  // namespace
}  // namespace dd::test
