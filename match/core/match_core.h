// The match core: the board matrix, the rules that read it and the match record.
//
// Everything here is pure: no runtime, no rooms, no files. The game screen, the CPU and
// the server (which verifies reported wins) all link this library.
//
// Index
//   Board                      7 columns x 6 rows, a 16-byte value type (no heap)
//   board operations           Script_Droplane_clear ... Script_Droplane_NextPlayerTurn
//   rules                      Script_Droplane_CheckWin, Script_Droplane_FullGame, Script_Droplane_Moves
//   random source              RandomReal, the injected uniform draw
//   match record               builders, board encoding, validator and reader
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dd {

inline constexpr int kColumns = 7;
inline constexpr int kRows = 6;
/// The "row" of a lastMove that restarts a match: nothing to animate or apply.
inline constexpr int kNoMove = -4;

/// The board matrix: column 0..6 left to right, row 0..5 from the bottom; cell 0 empty,
/// 1 a piece of P1, 2 a piece of P2. Stored as two bit masks, bit (column * 7 + row).
struct Board {
  std::uint64_t p1 = 0;  ///< cells holding 1
  std::uint64_t p2 = 0;  ///< cells holding 2

  /// Bit of cell (column, row); both must be on the board.
  static constexpr std::uint64_t bit(int column, int row) { return std::uint64_t{1} << (column * 7 + row); }
  /// Whether (column, row) lies on the board.
  static constexpr bool on_board(int column, int row) { return column >= 0 && column < kColumns && row >= 0 && row < kRows; }

  /// Value 0, 1 or 2 of a cell; 0 for a cell off the board.
  constexpr int cell(int column, int row) const {
    if (!on_board(column, row)) return 0;
    const std::uint64_t b = bit(column, row);
    return (p1 & b) ? 1 : (p2 & b) ? 2 : 0;
  }
  /// Writes 0, 1 or 2 into a cell on the board (any other value counts as 2).
  constexpr void set(int column, int row, int value) {
    const std::uint64_t b = bit(column, row);
    p1 &= ~b;
    p2 &= ~b;
    if (value == 1) p1 |= b;
    else if (value != 0) p2 |= b;
  }
  /// Mask of the cells holding value v (1 or 2).
  constexpr std::uint64_t pieces(int v) const { return v == 1 ? p1 : p2; }
  constexpr std::uint64_t occupied() const { return p1 | p2; }
  friend constexpr bool operator==(const Board&, const Board&) = default;
};

/// Parses a board drawn as text: six rows top to bottom, each seven characters '.', '0'
/// (empty), '1' or '2', separated by newlines, spaces or given as separate strings.
/// Returns nullopt if the drawing has another shape. Used by tests, benchmarks and tools.
std::optional<Board> board_from_drawing(std::string_view drawing);
/// Draws a board as six lines of seven characters, top row first ('.' for empty).
std::string board_to_drawing(const Board& board);

// ---- board operations (every one takes the board by value and returns a new one) ----

/// A board with all 42 cells empty.
Board Script_Droplane_clear();
/// A cell-by-cell copy of the board.
Board Script_HTML5_bugFixed(const Board& board);
/// 1 if the column lies on the board and its top cell (row 5) is empty, else 0.
int Script_Droplane_canAddPiece(const Board& board, int column);
/// A copy with value v (1 or 2) in the lowest empty cell of the column; nullopt if the
/// column is full or off the board.
std::optional<Board> Script_Droplane_AddPiece(const Board& board, int column, int v);
/// Row of the column's lowest empty cell, or -1 if the column is full or off the board.
int Script_Droplane_RowDeep(const Board& board, int column);
/// 2 for 1; 1 for anything else.
int Script_Droplane_NextPlayerTurn(int v);

// ---- rules ----

/// The win result: [1, columns, rows] of the first four found in scan order, or [0].
struct WinResult {
  int found = 0;                 ///< 1 if a four was found
  std::array<int, 4> columns{};  ///< columns of the four cells in scan order (valid when found)
  std::array<int, 4> rows{};     ///< rows of the same cells
  /// The JSON array [1, [c…], [r…]] or [0].
  nlohmann::json to_json() const;
  friend bool operator==(const WinResult&, const WinResult&) = default;
};

/// The first four in scan order: horizontal (rows bottom first, columns left to right),
/// vertical (columns, rows upward), rising diagonals, falling diagonals. Whole board.
WinResult Script_Droplane_CheckWin(const Board& board);
/// True if the board holds a four of either player anywhere (same answer as CheckWin's found).
bool board_has_four(const Board& board);
/// 1 if row 5 of every column is occupied, else 0.
int Script_Droplane_FullGame(const Board& board);
/// Pieces counted in each column from row 0 upward until the first empty cell.
int Script_Droplane_Moves(const Board& board);

// ---- random source ----

/// Draws a real number uniformly from [0, n). The game passes its own generator; tests
/// and tools pass a seeded one. Must not be empty where it is required.
using RandomReal = std::function<double(double n)>;

/// A small seeded generator (splitmix64) usable as a RandomReal through std::ref.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  /// Next 64 random bits.
  std::uint64_t next();
  /// A real number uniformly from [0, n).
  double operator()(double n);

 private:
  std::uint64_t state_;
};

// ---- match record ----

/// "vsCPU_Easy", "vsCPU_Normal", "vsCPU_Hard", "vsCPU_Extreme" for level 1..4 (clamped).
std::string cpu_identifier(int level);
/// True if the identifier names the CPU (contains "vsCPU_").
bool is_cpu_identifier(std::string_view identifier);
/// The placeholder {".sv":"timestamp"} that the database replaces with its clock.
nlohmann::json server_timestamp();
/// Piece value of a move by `mover` in a match whose P1 is `p1`: 1 if they are equal, else 2.
int piece_value_of(std::string_view p1, std::string_view mover);
/// The starter of the next match: P2 if the old starter is P1, else P1.
std::string next_starter(std::string_view p1, std::string_view p2, std::string_view old_starter);

/// A record with "P1", "P2" (left out when p2 is empty) and "match" {"playerStarter",
/// "playerTurn", "lastUpdate" = the placeholder}; no board, no lastMove.
nlohmann::json Scr_Droplane_init(const std::string& p1, const std::string& p2, const std::string& player_turn,
                                 const std::string& player_starter);
/// A friend match on this device: P1 = uid, P2 = "Guess", starter drawn with equal chance
/// (one draw of random(1): below 0.5 the user starts).
nlohmann::json Scr_Droplane_init_guess(const std::string& uid, const RandomReal& random);
/// A CPU match: P1 = uid, P2 = cpu_identifier(level), starter drawn like init_guess.
nlohmann::json Scr_Droplane_init_cpu(const std::string& uid, int level, const RandomReal& random);
/// The record of Scr_Droplane_init with "match"."board" encoded from the board.
nlohmann::json Script_Droplane_toJSON(const std::string& p1, const std::string& p2, const std::string& player_turn,
                                      const std::string& player_starter, const Board& board);
/// The same record with "match"."lastMove" = {"row": column, "player": player}.
nlohmann::json Scr_Droplane_inject_lastMove(nlohmann::json record, int column, const std::string& player);
/// A record restarting the match with the opposite starter: same P1/P2, empty board.
nlohmann::json restart_record(const std::string& p1, const std::string& p2, const std::string& old_starter);

/// The seven column strings, bottom row first ("120000").
nlohmann::json encode_board(const Board& board);
/// Decodes seven column strings; nullopt with a reason if they are not seven strings of
/// six digits 0-2 with pieces stacked from the bottom.
std::optional<Board> decode_board(const nlohmann::json& encoded, std::string* reason = nullptr);

/// "lastMove" of a record.
struct LastMove {
  int row = kNoMove;   ///< column 0..6, or kNoMove
  std::string player;  ///< who moved (or restarted)
};

/// A match record read and checked.
struct MatchRecord {
  std::string p1;
  std::optional<std::string> p2;  ///< absent while the second player is open
  std::string player_turn;
  std::string player_starter;
  Board board;                        ///< the position before lastMove (empty without "board")
  bool has_board = false;             ///< whether "board" was present
  std::optional<LastMove> last_move;  ///< absent before the first move
  std::optional<double> p1_wins;      ///< online records only
  std::optional<double> p2_wins;
};

/// Empty if the record is well formed, else a one-line reason: "P1", "match",
/// "playerTurn" and "playerStarter" present as texts, "P2" a text if present, "board"
/// seven strings of six digits 0-2 stacked from the bottom, "lastMove" {"row": 0..6 into a
/// column with room, or -4; "player": a text}, "P1_wins"/"P2_wins" numbers if present.
std::string validate_record(const nlohmann::json& record);
/// Parses and validates a record; nullopt with the reason if it is refused.
std::optional<MatchRecord> read_record(const nlohmann::json& record, std::string* reason = nullptr);
/// Parses JSON text and reads it as a record; nullopt with a reason for bad text or record.
std::optional<MatchRecord> read_record_text(std::string_view text, std::string* reason = nullptr);
/// The full position: the board with lastMove applied (the board itself without one, or
/// for the no-move marker). The record must have passed validation.
Board position_after_last_move(const MatchRecord& record);

}  // namespace dd
