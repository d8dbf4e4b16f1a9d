// The match record: builders, board encoding, and the strict reader for records that
// come from other devices.
#include <cmath>

#include "match/core/match_core.h"

namespace dd {
namespace {

using nlohmann::json;

// The pointer refers into the caller's object, so it lasts only as long as that object stays alive
// and unchanged. A key that holds JSON null still gives a pointer, so "P2": null is refused by the
// reader, while an absent P2 is accepted.
const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Records come from other devices: a number is accepted as a column only if it is an
// exact integer.
std::optional<int> integral(const json& value) {
  // Unsigned comes first because nlohmann's is_number_integer is also true for unsigned values.
  // Read as a signed 64-bit number, 18446744073709551612 would wrap to -4, which is the no-move
  // marker.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > 1000) return std::nullopt;
    return static_cast<int>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < -1000 || n > 1000) return std::nullopt;
    return static_cast<int>(n);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The finite and size tests run before the cast, because converting an out-of-range double to
    // int is undefined. 3.0 gives 3; 3.5 is refused.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1000) return std::nullopt;
    return static_cast<int>(d);
  }
  return std::nullopt;
}

bool starts_user(const RandomReal& random) { return random(1.0) < 0.5; }

}  // namespace

std::string cpu_identifier(int level) {
  static const char* const kNames[] = {"vsCPU_Easy", "vsCPU_Normal", "vsCPU_Hard", "vsCPU_Extreme"};
  // Clamping keeps the index inside kNames: level 0 gives vsCPU_Easy and level 9 gives
  // vsCPU_Extreme.
  if (level < 1) level = 1;
  if (level > 4) level = 4;
  return kNames[level - 1];
}

bool is_cpu_identifier(std::string_view identifier) { return identifier.find("vsCPU_") != std::string_view::npos; }

// Firebase Realtime Database replaces this placeholder with the server's time on writing. Until
// then lastUpdate holds an object, not a number; read_record does not look at it.
json server_timestamp() { return json{{".sv", "timestamp"}}; }

// Any mover other than p1 counts as 2, even a text that names neither player.
int piece_value_of(std::string_view p1, std::string_view mover) { return mover == p1 ? 1 : 2; }

std::string next_starter(std::string_view p1, std::string_view p2, std::string_view old_starter) {
  return std::string(old_starter == p1 ? p2 : p1);
}

// An empty p2 leaves the key out, so read_record reports no second player. No board is written
// either, which the controller takes as a cleared board.
json Scr_Droplane_init(const std::string& p1, const std::string& p2, const std::string& player_turn,
                       const std::string& player_starter) {
  json record = json::object();
  record["P1"] = p1;
  if (!p2.empty()) record["P2"] = p2;
  record["match"] = json{{"playerStarter", player_starter}, {"playerTurn", player_turn}, {"lastUpdate", server_timestamp()}};
  return record;
}

json Scr_Droplane_init_guess(const std::string& uid, const RandomReal& random) {
  // Drawn once and passed twice, so a new record's turn and starter agree.
  const std::string starter = starts_user(random) ? uid : std::string("Guess");
  return Scr_Droplane_init(uid, "Guess", starter, starter);
}

json Scr_Droplane_init_cpu(const std::string& uid, int level, const RandomReal& random) {
  const std::string cpu = cpu_identifier(level);
  const std::string starter = starts_user(random) ? uid : cpu;
  return Scr_Droplane_init(uid, cpu, starter, starter);
}

json Script_Droplane_toJSON(const std::string& p1, const std::string& p2, const std::string& player_turn,
                            const std::string& player_starter, const Board& board) {
  json record = Scr_Droplane_init(p1, p2, player_turn, player_starter);
  record["match"]["board"] = encode_board(board);
  return record;
}

// The record is taken by value, so the caller's copy keeps its old content. "row" holds a column
// index, and the board in the record stays the position before this move.
json Scr_Droplane_inject_lastMove(json record, int column, const std::string& player) {
  record["match"]["lastMove"] = json{{"row", column}, {"player", player}};
  return record;
}

json restart_record(const std::string& p1, const std::string& p2, const std::string& old_starter) {
  const std::string starter = next_starter(p1, p2, old_starter);
  return Scr_Droplane_init(p1, p2, starter, starter);
}

json encode_board(const Board& board) {
  json columns = json::array();
  for (int c = 0; c < kColumns; ++c) {
    std::string s;
    // Row 0 is the bottom cell and comes first, so a column with a P1 piece under a P2 piece
    // becomes "120000".
    for (int r = 0; r < kRows; ++r) s += static_cast<char>('0' + board.cell(c, r));
    columns.push_back(std::move(s));
  }
  return columns;
}

// The reason is written only on failure. The checks cover shape, cell values and gravity, not
// whether the numbers of pieces match the turn.
std::optional<Board> decode_board(const json& encoded, std::string* reason) {
  auto fail = [&](std::string why) -> std::optional<Board> {
    if (reason) *reason = std::move(why);
    return std::nullopt;
  };
  if (!encoded.is_array() || encoded.size() != kColumns) return fail("board is not an array of 7 column strings");
  Board board;
  for (int c = 0; c < kColumns; ++c) {
    const json& column = encoded[c];
    if (!column.is_string()) return fail("board column " + std::to_string(c) + " is not a string");
    const std::string& s = column.get_ref<const std::string&>();
    // The length must be settled before the loop, which indexes s up to kRows - 1.
    if (s.size() != kRows) return fail("board column " + std::to_string(c) + " does not have 6 cells");
    // Remembers an empty cell met lower in the column. "120000" passes, but "102000" fails at r =
    // 2, because the 2 lies above the 0 at r = 1.
    bool gap = false;
    for (int r = 0; r < kRows; ++r) {
      const char ch = s[r];
      if (ch < '0' || ch > '2') return fail("board column " + std::to_string(c) + " holds a cell other than 0, 1, 2");
      if (ch == '0') {
        gap = true;
      } else if (gap) {
        return fail("board column " + std::to_string(c) + " has a piece above an empty cell");
      }
      board.set(c, r, ch - '0');
    }
  }
  return board;
}

// Relies on read_record clearing the reason on success and setting a text on each failure, so an
// empty result means the record was accepted.
std::string validate_record(const json& record) {
  std::string reason;
  read_record(record, &reason);
  return reason;
}

// Stops at the first fault and returns a record only when every check has passed, so callers get
// no half-filled one. Keys it does not look up are ignored.
std::optional<MatchRecord> read_record(const json& record, std::string* reason) {
  auto fail = [&](std::string why) -> std::optional<MatchRecord> {
    if (reason) *reason = std::move(why);
    return std::nullopt;
  };
  if (!record.is_object()) return fail("record is not an object");
  MatchRecord out;
  const json* p1 = member(record, "P1");
  if (!p1 || !p1->is_string()) return fail("P1 is missing or not a text");
  out.p1 = p1->get<std::string>();
  if (const json* p2 = member(record, "P2")) {
    if (!p2->is_string()) return fail("P2 is not a text");
    out.p2 = p2->get<std::string>();
  }
  // The second character of the name is the player's digit and picks the field to fill. A missing
  // count leaves its field untouched.
  for (const char* name : {"P1_wins", "P2_wins"}) {
    if (const json* wins = member(record, name)) {
      if (!wins->is_number()) return fail(std::string(name) + " is not a number");
      (name[1] == '1' ? out.p1_wins : out.p2_wins) = wins->get<double>();
    }
  }
  const json* match = member(record, "match");
  if (!match || !match->is_object()) return fail("match is missing or not an object");
  const json* turn = member(*match, "playerTurn");
  if (!turn || !turn->is_string()) return fail("playerTurn is missing or not a text");
  out.player_turn = turn->get<std::string>();
  const json* starter = member(*match, "playerStarter");
  if (!starter || !starter->is_string()) return fail("playerStarter is missing or not a text");
  out.player_starter = starter->get<std::string>();
  // The board has to be read before lastMove, whose column is checked against out.board. Without a
  // board key that check uses the default Board.
  if (const json* board = member(*match, "board")) {
    std::string why;
    auto decoded = decode_board(*board, &why);
    if (!decoded) return fail(why);
    out.board = *decoded;
    out.has_board = true;
  }
  if (const json* last = member(*match, "lastMove")) {
    if (!last->is_object()) return fail("lastMove is not an object");
    const json* row = member(*last, "row");
    if (!row) return fail("lastMove has no row");
    const std::optional<int> column = integral(*row);
    // The no-move marker passes without a column test; other values must be real columns, so 6 is
    // accepted while 7 and -1 are refused.
    if (!column || (*column != kNoMove && (*column < 0 || *column >= kColumns)))
      return fail("lastMove row is neither a column 0-6 nor -4");
    if (*column != kNoMove && !Script_Droplane_canAddPiece(out.board, *column))
      return fail("lastMove row " + std::to_string(*column) + " is a full column");
    const json* player = member(*last, "player");
    if (!player || !player->is_string()) return fail("lastMove player is missing or not a text");
    out.last_move = LastMove{*column, player->get<std::string>()};
  }
  // Clearing keeps a text from an earlier failed call from being taken for this record's fault.
  if (reason) reason->clear();
  return out;
}

std::optional<MatchRecord> read_record_text(std::string_view text, std::string* reason) {
  // With exceptions off, bad text gives a discarded value instead of a throw, so it has to be
  // tested before the value is read.
  json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    if (reason) *reason = "record is not JSON text";
    return std::nullopt;
  }
  return read_record(parsed, reason);
}

// The record's board is the position before lastMove, so the piece is added here. If the column
// cannot take it, the stored board is returned unchanged.
Board position_after_last_move(const MatchRecord& record) {
  if (!record.last_move || record.last_move->row == kNoMove) return record.board;
  auto after = Script_Droplane_AddPiece(record.board, record.last_move->row, piece_value_of(record.p1, record.last_move->player));
  return after ? *after : record.board;
}

}  // namespace dd
