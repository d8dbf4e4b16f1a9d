// Match record builders, board encoding, and the reader that refuses malformed records.
#include <gtest/gtest.h>

#include "match/core/match_core.h"

namespace dd {
namespace {

using nlohmann::json;

// A fixed sequence of draws, so the starter of a random record is known.
RandomReal draws(std::vector<double> values) {
  // Each call returns the next value scaled by n, so the values are fractions of the range. The
  // lambda is mutable because it advances its own index, and at() throws if the code under test
  // draws more often than the test supplied.
  return [values = std::move(values), i = std::size_t{0}](double n) mutable { return values.at(i++) * n; };
}

// An empty second player must leave the P2 key out altogether, not store an empty string.
// Comparing the whole object also proves that no other key slips in.
TEST(RecordBuilders, InitLeavesOutAnEmptySecondPlayer) {
  const json open = Scr_Droplane_init("u1", "", "u1", "u1");
  EXPECT_EQ(open, json::parse(R"({"P1":"u1","match":{"playerStarter":"u1","playerTurn":"u1","lastUpdate":{".sv":"timestamp"}}})"));
  // The third argument is the player to move and the fourth the starter. The first call passes
  // "u1" for both and could not reveal a swap; this one uses different names.
  const json full = Scr_Droplane_init("u1", "Guess", "Guess", "u1");
  EXPECT_EQ(full["P2"], "Guess");
  EXPECT_EQ(full["match"]["playerTurn"], "Guess");
  EXPECT_EQ(full["match"]["playerStarter"], "u1");
  EXPECT_TRUE(full["match"]["lastUpdate"].is_object());  // the placeholder object, not its text
  EXPECT_FALSE(full["match"].contains("board"));
  EXPECT_FALSE(full["match"].contains("lastMove"));
}

// A draw below one half makes P1 the starter and anything from one half up makes P2 the starter.
// The cases 0.49 and 0.5 pin that boundary. The starter is also the player to move, since no piece
// has been placed yet.
TEST(RecordBuilders, GuessAndCpuRecordsDrawTheStarter) {
  const struct {
    double draw;
    int level;
    const char* p2;
    const char* starter;
  } cases[] = {
      {0.1, 0, "Guess", "me"},         {0.7, 0, "Guess", "Guess"},
      {0.2, 1, "vsCPU_Easy", "me"},    {0.9, 2, "vsCPU_Normal", "vsCPU_Normal"},
      {0.5, 3, "vsCPU_Hard", "vsCPU_Hard"}, {0.49, 4, "vsCPU_Extreme", "me"},
  };
  // Level 0 in the table selects the guess record, and levels 1 to 4 select the CPU records. Each
  // case supplies a single draw, so a builder that drew twice would throw.
  for (const auto& c : cases) {
    const json record = c.level == 0 ? Scr_Droplane_init_guess("me", draws({c.draw}))
                                     : Scr_Droplane_init_cpu("me", c.level, draws({c.draw}));
    EXPECT_EQ(record["P1"], "me");
    EXPECT_EQ(record["P2"], c.p2);
    EXPECT_EQ(record["match"]["playerTurn"], c.starter) << c.draw;
    EXPECT_EQ(record["match"]["playerStarter"], c.starter) << c.draw;
    EXPECT_FALSE(record["match"].contains("board"));
  }
  EXPECT_TRUE(is_cpu_identifier("vsCPU_Hard"));
  EXPECT_FALSE(is_cpu_identifier("Guess"));
}

// A record stores the board and the latest move separately, and a reader has to apply the move to
// get the current position. The key "row" holds a column index: 3 here means column 3, where a 2
// already lies at the bottom, so the new piece lands at height 1.
TEST(RecordBuilders, AMoveRecordHoldsTheBoardBeforeTheMove) {
  const Board before = *board_from_drawing(".......|.......|.......|.......|.......|..12...");
  json record = Script_Droplane_toJSON("me", "Guess", "me", "Guess", before);
  record = Scr_Droplane_inject_lastMove(record, 3, "Guess");
  EXPECT_EQ(record["match"]["board"],
            json::parse(R"(["000000","000000","100000","200000","000000","000000","000000"])"));
  EXPECT_EQ(record["match"]["lastMove"], json::parse(R"({"row":3,"player":"Guess"})"));

  std::string reason;
  const auto read = read_record(record, &reason);
  ASSERT_TRUE(read) << reason;
  EXPECT_EQ(read->board, before);  // the move is not in the board
  // Guess is P2, so its piece is 2 even though it started.
  const Board after = position_after_last_move(*read);
  EXPECT_EQ(after.cell(3, 1), 2);
  EXPECT_EQ(piece_value_of("me", "Guess"), 2);
  EXPECT_EQ(piece_value_of("me", "me"), 1);

  // kNoMove marks a restart. The record still carries a lastMove object, so code that reads it
  // must check for this value before using it as a column.
  const json restart = Scr_Droplane_inject_lastMove(Script_Droplane_toJSON("me", "Guess", "me", "me", before), kNoMove, "me");
  const auto read_restart = read_record(restart, &reason);
  ASSERT_TRUE(read_restart) << reason;
  EXPECT_EQ(read_restart->last_move->row, kNoMove);
  EXPECT_EQ(position_after_last_move(*read_restart), before);  // a restart applies nothing
}

// The third argument is the starter of the previous match. The new starter also gets the turn, and
// the board is left out so that the next match begins empty.
TEST(RecordBuilders, RestartSwapsTheStarter) {
  EXPECT_EQ(restart_record("me", "Guess", "me")["match"]["playerStarter"], "Guess");
  EXPECT_EQ(restart_record("me", "Guess", "me")["match"]["playerTurn"], "Guess");
  EXPECT_EQ(restart_record("me", "Guess", "Guess")["match"]["playerStarter"], "me");
  EXPECT_FALSE(restart_record("me", "Guess", "Guess")["match"].contains("board"));
}

// Covers the optional parts of a record. Without a board the position reads as empty, yet
// has_board tells that apart from a stored board of zeros. lastUpdate may be the placeholder
// object or a number, and a move column written as 4.0 is accepted because its value is whole.
TEST(RecordReader, ReadsGoodRecords) {
  const struct {
    const char* text;
    bool has_p2, has_board;
    const char* drawing;
  } cases[] = {
      {R"({"P1":"a","match":{"playerStarter":"a","playerTurn":"a","lastUpdate":{".sv":"timestamp"}}})", false, false,
       ".......|.......|.......|.......|.......|......."},
      {R"({"P1":"a","P2":"b","P1_wins":3,"P2_wins":0,"match":{"playerStarter":"a","playerTurn":"b","lastUpdate":1735000000000,
           "board":["000000","000000","000000","000000","000000","000000","000000"]}})", true, true,
       ".......|.......|.......|.......|.......|......."},
      {R"({"P1":"a","P2":"b","match":{"playerStarter":"a","playerTurn":"b","lastUpdate":1,
           "board":["120000","000000","000000","111000","000000","000000","222222"],"lastMove":{"row":4.0,"player":"a"}}})",
       true, true, "......2|......2|......2|...1..2|2..1..2|1..1..2"},
  };
  // The reader and validate_record are checked on the same text, so the two cannot drift apart on
  // what counts as a good record.
  for (const auto& c : cases) {
    std::string reason;
    const auto read = read_record_text(c.text, &reason);
    ASSERT_TRUE(read) << c.text << ": " << reason;
    EXPECT_EQ(read->p2.has_value(), c.has_p2);
    EXPECT_EQ(read->has_board, c.has_board);
    EXPECT_EQ(read->board, *board_from_drawing(c.drawing)) << c.text;
    EXPECT_EQ(validate_record(json::parse(c.text)), "");
  }
}

TEST(RecordReader, RefusesMalformedRecords) {
  // Shared valid fields, so that a case built from them is refused for the fault it shows and not
  // for a missing field.
  const std::string good_match = R"("playerStarter":"a","playerTurn":"b","lastUpdate":1)";
  auto with_board = [&](const std::string& board) {
    return R"({"P1":"a","P2":"b","match":{)" + good_match + R"(,"board":)" + board + "}}";
  };
  // Column 0 is full on this board, so a move there fails for lack of room while the same move in
  // column 3 would be legal.
  auto with_move = [&](const std::string& move) {
    return R"({"P1":"a","P2":"b","match":{)" + good_match +
           R"(,"board":["222222","000000","000000","000000","000000","000000","000000"],"lastMove":)" + move + "}}";
  };
  // Each reason is a fragment that the message must contain. The huge integers guard against
  // narrowing: -9223372036854775804 is -2^63 + 4, and its low 32 bits alone would read as column
  // 4.
  const struct {
    std::string text;
    const char* reason_has;
  } cases[] = {
      {"[1,2]", "not an object"},
      {"not json", "not JSON"},
      {R"({"match":{)" + good_match + "}}", "P1"},
      {R"({"P1":7,"match":{)" + good_match + "}}", "P1"},
      {R"({"P1":"a","P2":null,"match":{)" + good_match + "}}", "P2"},
      {R"({"P1":"a","P2":["b"],"match":{)" + good_match + "}}", "P2"},
      {R"({"P1":"a","P1_wins":"3","match":{)" + good_match + "}}", "P1_wins"},
      {R"({"P1":"a"})", "match"},
      {R"({"P1":"a","match":"x"})", "match"},
      {R"({"P1":"a","match":{"playerStarter":"a","lastUpdate":1}})", "playerTurn"},
      {R"({"P1":"a","match":{"playerTurn":"a","playerStarter":5}})", "playerStarter"},
      {with_board(R"("000000000000")"), "7 column"},
      {with_board(R"(["000000","000000","000000","000000","000000","000000"])"), "7 column"},
      {with_board(R"(["000000","000000","000000","000000","000000","000000","000000","000000"])"), "7 column"},
      {with_board(R"(["00000","000000","000000","000000","000000","000000","000000"])"), "6 cells"},
      {with_board(R"(["0000000","000000","000000","000000","000000","000000","000000"])"), "6 cells"},
      {with_board(R"(["000000","000000","300000","000000","000000","000000","000000"])"), "other than"},
      {with_board(R"(["000000","000000","1a0000","000000","000000","000000","000000"])"), "other than"},
      {with_board(R"(["000000","000000","000000","000000","000000","000000",120000])"), "not a string"},
      {with_board(R"(["010000","000000","000000","000000","000000","000000","000000"])"), "above an empty"},
      {with_board(R"(["000000","000000","000000","120201","000000","000000","000000"])"), "above an empty"},
      {with_move(R"({"row":7,"player":"a"})"), "neither"},
      {with_move(R"({"row":-1,"player":"a"})"), "neither"},
      {with_move(R"({"row":2.5,"player":"a"})"), "neither"},
      {with_move(R"({"row":"3","player":"a"})"), "neither"},
      {with_move(R"({"row":1e300,"player":"a"})"), "neither"},
      {with_move(R"({"row":18446744073709551612,"player":"a"})"), "neither"},  // -4 if wrapped
      {with_move(R"({"row":-9223372036854775804,"player":"a"})"), "neither"},
      {with_move(R"({"row":0,"player":"a"})"), "full column"},
      {with_move(R"({"player":"a"})"), "no row"},
      {with_move(R"({"row":3})"), "player"},
      {with_move(R"({"row":3,"player":2})"), "player"},
      {with_move(R"([3,"a"])"), "lastMove is not an object"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(read_record_text(c.text, &reason)) << c.text;
    EXPECT_NE(reason.find(c.reason_has), std::string::npos) << c.text << " gave: " << reason;
    // With exceptions turned off, a parse failure gives a discarded value. Such text never becomes
    // a record, so validate_record is asked only about text that parsed.
    const json parsed = json::parse(c.text, nullptr, false);
    if (!parsed.is_discarded()) {
      EXPECT_NE(validate_record(parsed), "") << c.text;
    }
  }
}

// The drawing lists the top row first, while the encoding lists columns from the left, each from
// the bottom up. The last column reads 2, 2, 1, 2, 1, 2 downwards and so encodes as "212122". It
// is not symmetric, so a reversed order would fail.
TEST(BoardEncoding, EncodesBottomRowFirstAndRoundTrips) {
  const Board board = *board_from_drawing("......2|......2|......1|...1..2|2..1..1|1..1..2");
  const json encoded = encode_board(board);
  EXPECT_EQ(encoded, json::parse(R"(["120000","000000","000000","111000","000000","000000","212122"])"));
  EXPECT_EQ(decode_board(encoded), board);
  EXPECT_EQ(encode_board(Board{}), json::parse(R"(["000000","000000","000000","000000","000000","000000","000000"])"));
}

}  // namespace
}  // namespace dd
