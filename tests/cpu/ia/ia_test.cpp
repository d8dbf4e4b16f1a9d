// The CPU's thinking on the game screen: when it moves, when it waits, what it opens with,
// and the match counter.
#include <gtest/gtest.h>

#include "cpu/core/cpu_core.h"
#include "runtime/files/protected_map.h"
#include "tests/support/menu_game.h"

namespace dd::test {
namespace {

/// The finder named by the last "CPU move: " line of a log, or "".
std::string cpu_move_finder(const std::vector<std::string>& log) {
  std::string found;
  for (const std::string& line : log)
    if (line.rfind("CPU move: ", 0) == 0) found = line.substr(10);
  return found;
}

/// 1-based position of a finder in a level's tactic list, or 0.
int entry_position(int level, std::string_view finder) {
  int k = 0;
  for (const TacticEntry& e : tactic_list(level)) {
    ++k;
    if (finder_name(e.finder) == finder) return k;
  }
  return 0;
}

bool cpu_piece_falling(MenuGame& m) { return m.game().exists<Obj_Droplane_animation_fall>(); }

TEST(CpuThinking, MovesBetweenFiveKAndFiveKPlusOneFramesAfterItsTurnBegan) {
  // The CPU opens every match below; with k the position of the entry that moved, the drop
  // starts between 5k and 5(k+1) frames after the room began. Hard and Extreme always open
  // in the centre column with their first entry.
  for (int level = 1; level <= 4; ++level) {
    MenuGame m;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("level " + std::to_string(level) + " seed " + std::to_string(seed));
    m.start_cpu_match(level, /*cpu_starts=*/true);
    m.game().set_seed(seed * 7919 + level);
    m.take_log();
    int frames = 0;
    ASSERT_TRUE(m.run_until([&] { return ++frames, cpu_piece_falling(m); }, 200));
    const std::string finder = cpu_move_finder(m.take_log());
    const int k = entry_position(level, finder);
    ASSERT_GT(k, 0) << "no CPU move line naming an entry of the list: '" << finder << "'";
    EXPECT_GE(frames, 5 * k);
    EXPECT_LE(frames, 5 * (k + 1));
    if (level >= 3) {
      EXPECT_EQ(finder, "firstMove");
      EXPECT_EQ(k, 1);
      EXPECT_NE(m.controller()->game_json.find("\"row\":3"), std::string::npos) << m.controller()->game_json;
    }
    }
  }
}

TEST(CpuThinking, HardAndExtremeAnswerTheUsersFirstPieceInTheCentre) {
  for (int level : {3, 4}) {
    SCOPED_TRACE(level);
    MenuGame m(11);
    m.start_cpu_match(level, /*cpu_starts=*/false);
    // the column zones ignore releases in their first second
    m.run_until([] { return false; }, 31);
    m.tap_column(0);
    ASSERT_TRUE(m.run_until([&] { return m.controller()->Droplane_Matriz.cell(0, 0) == 1; }, 60));
    ASSERT_TRUE(m.run_until([&] { return m.controller()->Droplane_Matriz.cell(3, 0) == 2; }, 60));
    EXPECT_EQ(cpu_move_finder(m.take_log()), "firstMove");
  }
}

TEST(CpuThinking, WaitsWhileAPieceFallsAndStartsWhenItHasLanded) {
  MenuGame m(5);
  m.start_cpu_match(4, /*cpu_starts=*/false);
  m.run_until([] { return false; }, 31);
  m.tap_column(6);
  ASSERT_TRUE(cpu_piece_falling(m));
  m.take_log();
  int falling_frames = 0;
  while (cpu_piece_falling(m)) {
    EXPECT_EQ(m.thinking()->thinking, 0) << "after " << falling_frames << " frames of the drop";
    m.game().tick();
    ASSERT_LT(++falling_frames, 40);
  }
  EXPECT_EQ(cpu_move_finder(m.take_log()), "");
  // Landed: the turn is the CPU's. Its first tick starts thinking, the next plays firstMove.
  int frames = 0;
  ASSERT_TRUE(m.run_until([&] { return ++frames, cpu_piece_falling(m); }, 40));
  EXPECT_GE(frames, 5);
  EXPECT_LE(frames, 10);
  EXPECT_EQ(cpu_move_finder(m.take_log()), "firstMove");
}

TEST(CpuThinking, StaysStillAfterTheEnd) {
  MenuGame m(3);
  m.write_profile({{"name", "Ana"}});
  // The user has three in the bottom row and is to move.
  m.start_cpu_match(1, /*cpu_starts=*/false, *board_from_drawing(
      "......."
      "......."
      "......."
      "......."
      "2.2...."
      "111.2.."));
  Obj_Droplane_controller* c = m.controller();
  m.run_until([] { return false; }, 31);
  m.tap_column(3);
  ASSERT_TRUE(m.run_until([&] { return c->finished == 1; }, 40));
  const Board final_board = c->Droplane_Matriz;
  m.take_log();
  m.run_until([] { return false; }, 60);
  EXPECT_EQ(cpu_move_finder(m.take_log()), "");
  EXPECT_EQ(m.thinking()->thinking, 0);
  EXPECT_EQ(c->Droplane_Matriz, final_board);
  EXPECT_TRUE(m.game().exists<Obj_Popup_winner_vsCPU>());
}

TEST(CpuThinking, AnOpenPopupDoesNotHoldItBack) {
  MenuGame m(3);
  m.start_cpu_match(3, /*cpu_starts=*/true);
  m.game().create<Obj_Popup_ok>(0, 0);
  ASSERT_EQ(Script_Popup_isOn(m.game()), 1);
  int frames = 0;
  ASSERT_TRUE(m.run_until([&] { return ++frames, cpu_piece_falling(m); }, 30));
  EXPECT_LE(frames, 10);
}

TEST(CpuThinking, EveryCpuMatchCountsOneInTheCounterFileAndStartsAtTheFirstEntry) {
  MenuGame m(2);
  auto count = [&] {
    auto map = load_protected_map(m.game().save_folder(), kIaCounterFile);
    return map ? map->value("count", 0.0) : 0.0;
  };
  EXPECT_EQ(count(), 0);
  m.start_cpu_match(2, true);
  EXPECT_EQ(count(), 1);
  m.run_until([&] { return m.thinking()->tactic_ind > 0; }, 60);
  start_cpu_match(m.game());
  m.run_until([] { return false; }, 2);
  EXPECT_EQ(count(), 2);
  ASSERT_NE(m.thinking(), nullptr);
  EXPECT_EQ(m.thinking()->tactic_ind, 0);
  EXPECT_EQ(m.game().count<Obj_Droplane_IA>(), 1);
}

}  // namespace
}  // namespace dd::test
