/*
 * Feeds broken match records to a running game's controller and checks that refusing them leaves
 * the match as it was. A lambda derives the broken texts from one good record, and each text goes
 * to both Scr_Droplane_toGame and Scr_Droplane_recv. Board, turn, first player, stored JSON and
 * piece count are copied before the calls and compared afterwards. The good record goes in last,
 * so a reader that refused everything would fail too.
 */
#include <string>
#include <vector>

#include "tests/match/screen/match_fixture.h"

namespace dd::test {
namespace {

using RecordReader = MatchScreen;

// A well-formed record to start from; each case breaks one thing.
nlohmann::json good_record() {
  // The drawing lists the top row first, so the pieces lie at the bottom of columns 3 and 4. The
  // last move names column 2, which is still empty.
  return Scr_Droplane_inject_lastMove(
      Script_Droplane_toJSON("u1", "Guess", "Guess", "u1",
                             *board_from_drawing(".......\n.......\n.......\n.......\n.......\n...12..")),
      2, "u1");
}

TEST_F(RecordReader, RefusesMalformedRecordsWithOneDebugLineAndNoChange) {
  launch(Scr_Droplane_init("u1", "Guess", "u1", "u1").dump());
  test::tick_frames(*game_, 2);
  std::vector<std::string> lines;
  // Set after the launch, so the lines logged while entering the room are not collected.
  set_log_sink([&](std::string_view line) { lines.emplace_back(line); });

  struct Case {
    const char* name;
    std::string text;
  };
  // Builds a fresh good record on every call, so one case's damage cannot leak into the next.
  auto with = [](auto change) {
    nlohmann::json r = good_record();
    change(r);
    return r.dump();
  };
  const Case cases[] = {
      {"not JSON", "{\"P1\":"},
      {"not an object", "[1,2]"},
      {"P1 a number", with([](auto& r) { r["P1"] = 5; })},
      {"P1 missing", with([](auto& r) { r.erase("P1"); })},
      {"P2 a number", with([](auto& r) { r["P2"] = 2; })},
      {"match missing", with([](auto& r) { r.erase("match"); })},
      {"playerTurn missing", with([](auto& r) { r["match"].erase("playerTurn"); })},
      {"playerStarter null", with([](auto& r) { r["match"]["playerStarter"] = nullptr; })},
      {"six columns", with([](auto& r) { r["match"]["board"].erase(6); })},
      {"a column of five cells", with([](auto& r) { r["match"]["board"][0] = "00000"; })},
      {"a column of seven cells", with([](auto& r) { r["match"]["board"][0] = "0000000"; })},
      {"a digit 3", with([](auto& r) { r["match"]["board"][1] = "300000"; })},
      {"a letter", with([](auto& r) { r["match"]["board"][1] = "1a0000"; })},
      {"a floating piece", with([](auto& r) { r["match"]["board"][1] = "010000"; })},
      {"a column as a number", with([](auto& r) { r["match"]["board"][1] = 100000; })},
      {"row 7", with([](auto& r) { r["match"]["lastMove"]["row"] = 7; })},
      {"row -1", with([](auto& r) { r["match"]["lastMove"]["row"] = -1; })},
      {"row as text", with([](auto& r) { r["match"]["lastMove"]["row"] = "2"; })},
      {"a move into a full column",
       with([](auto& r) {
         // Six valid digits without a gap: the column itself is well formed, and only the last
         // move into column 2 makes the record wrong.
         r["match"]["board"][2] = "121212";
       })},
      {"lastMove player a number", with([](auto& r) { r["match"]["lastMove"]["player"] = 1; })},
  };
  for (const Case& c : cases) {
    Obj_Droplane_controller& ctl = controller();
    const Board before = ctl.Droplane_Matriz;
    const std::string turn = ctl.playerTurn, p1 = ctl.P1, json_before = ctl.game_json;
    const int pieces_before = pieces();
    lines.clear();
    EXPECT_FALSE(ctl.Scr_Droplane_toGame(c.text)) << c.name;
    EXPECT_FALSE(ctl.Scr_Droplane_recv(c.text)) << c.name;
    // Must stop the test on failure, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 2u) << c.name;  // one line per refused call
    EXPECT_EQ(lines[0].rfind("recv: refused record", 0), 0u) << lines[0];
    // Gives a wrongly accepted record one frame to show its effects before the comparisons.
    test::tick_frames(*game_, 1);
    EXPECT_EQ(ctl.Droplane_Matriz, before) << c.name;
    EXPECT_EQ(ctl.playerTurn, turn) << c.name;
    EXPECT_EQ(ctl.P1, p1) << c.name;
    EXPECT_EQ(ctl.game_json, json_before) << c.name;
    EXPECT_EQ(pieces(), pieces_before) << c.name;
    EXPECT_FALSE(dropping()) << c.name;
  }

  // The record the cases start from is accepted.
  lines.clear();
  EXPECT_TRUE(controller().Scr_Droplane_recv(good_record().dump()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "recv: " + good_record().dump());  // every record applied is logged whole
  // The last move is played as a falling piece, not placed at once.
  EXPECT_TRUE(dropping());
}

}  // namespace
}  // namespace dd::test
