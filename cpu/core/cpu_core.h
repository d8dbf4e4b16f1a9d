// The CPU opponent's pure logic: board evaluation, the tactical move finders with their
// move tests, the four levels' tactic lists and the walk over them.
//
// Index
//   evaluation      Script_Droplane_CheckPoint ... Script_Droplane_FilesOwner
//   move tests      Script_Droplane_WinPlace, Script_Droplane_SurePlace, Script_Droplane_KeepPlace
//   finders         one function per finder, plus Finder / finder_name / run_finder
//   tactic walk     tactic_list, cpu_consult (one CPU tick), cpu_choose (a whole turn)
//
// v is the piece value (1 or 2) of the player asked about, w the opponent's. Every
// function takes boards by value (a Board is 16 bytes) and allocates nothing. Boards are
// expected to be stacked from the bottom, as every board built by AddPiece or decoded
// from a record is.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "match/core/match_core.h"

namespace dd {

// ---- evaluation ----

/// 1 if cell (x, y) holds v and the run of v through it in some direction has 4 or more cells.
int Script_Droplane_CheckPoint(const Board& board, int x, int y, int v);
/// Number of empty cells anywhere where v would complete a line of four.
int Script_Droplane_WinPotsNumber(const Board& board, int v);
/// Number of columns whose playable cell would complete a line of four for v.
int Script_Droplane_WinPotsNumber_Inmediate(const Board& board, int v);
/// Stacked winning cells of v: each winning cell directly above another counts once.
int Script_Droplane_WinRowPots(const Board& board, int v);
/// First column holding two stacked winning cells of v, or -1.
int Script_Droplane_WinRowPotPosition(const Board& board, int v);
/// Number of columns owned by v (the first cell above the playable one that completes a
/// line for either player completes one for v only).
int Script_Droplane_FilesOwner(const Board& board, int v);

// ---- move tests (1 or 0) ----

/// After v drops into column c, the opponent cannot win at once.
int Script_Droplane_WinPlace(const Board& board, int c, int v);
/// After v drops into c, the opponent has no win at once, no double immediate threat and
/// no new stacked threat.
int Script_Droplane_SurePlace(const Board& board, int c, int v);
/// If the opponent dropped into c, v would gain a win at once, a double immediate threat
/// or a new stacked threat.
int Script_Droplane_KeepPlace(const Board& board, int c, int v);

// ---- finders: a column 0..6, or -1 for no proposal ----
// Columns are tried 0 to 6 and the first that passes is returned. "Sure": SurePlace of
// v's own piece in that column is 1; "kept away": KeepPlace is 1.

int Script_Droplane_firstMove(const Board& board, int v);  ///< 3 while fewer than 2 pieces
int Script_Droplane_PutWin(const Board& board, int v);     ///< first column whose drop leaves a four anywhere
int Script_Droplane_PutBlock(const Board& board, int v);   ///< first column where the opponent's drop leaves a four
/// Draws random(6.99) until its integer part is a column with room; -1 on a full board.
int Script_Droplane_PutRandom(const Board& board, int v, const RandomReal& random);
/// A sure column after whose drop v has two or more columns whose playable cell wins.
int Script_Droplane_Do2_Inmediate(const Board& board, int v);
/// A sure column where the opponent's drop would leave it two or more such columns.
int Script_Droplane_Block2_Inmediate(const Board& board, int v);
/// A sure column that makes two stacked winning cells of v, the lower one playable.
int Script_Droplane_DoRow_Inmediate(const Board& board, int v);
/// A sure column, not one v keeps away from, that adds stacked winning cells of v.
int Script_Droplane_DoRow(const Board& board, int v);
/// A sure column where the opponent's drop would add stacked winning cells for it.
int Script_Droplane_BlockRow(const Board& board, int v);
/// A sure, not kept-away column that adds two or more winning cells of v.
int Script_Droplane_Do2(const Board& board, int v);
/// A sure column where the opponent's drop would add two or more winning cells for it.
int Script_Droplane_Block2(const Board& board, int v);
/// A sure, not kept-away column that adds a winning cell of v.
int Script_Droplane_DoSimple(const Board& board, int v);
/// A sure, not kept-away column where the opponent's drop would add a winning cell for it.
int Script_Droplane_BlockSimple(const Board& board, int v);
/// A sure, not kept-away column that gains v an owned column.
int Script_Droplane_TakeFile(const Board& board, int v);
/// A sure, not kept-away column that gains v two owned columns.
int Script_Droplane_TakeFile2(const Board& board, int v);
/// A sure, not kept-away column where the opponent's drop would gain it an owned column.
int Script_Droplane_BlockTakeFile(const Board& board, int v);
/// A sure, not kept-away column where the opponent's drop would gain it two owned columns.
int Script_Droplane_BlockTakeFile2(const Board& board, int v);
/// The lowest sure, not kept-away column whose playable cell opens two lines for v.
int Script_Droplane_DoMoreConectionsPlace(const Board& board, int v);
/// The same for lines of the opponent (v's own piece is still the one vetted).
int Script_Droplane_BlockMoreConectionsPlace(const Board& board, int v);
/// The playable cell nearest (3, 2), ties to the lowest column; -1 on a full board.
int Script_Droplane_LogicPlace(const Board& board, int v);
/// The nearest such cell whose column passes WinPlace.
int Script_Droplane_LogicPlaceLastChecking(const Board& board, int v);
/// The nearest such cell whose column is sure.
int Script_Droplane_LogicPlaceWithWinChecking(const Board& board, int v);
/// The nearest such cell whose column is sure and not one v keeps away from.
int Script_Droplane_LogicPlaceWithWinKeepChecking(const Board& board, int v);

/// Every finder, by the name it carries after "Script_Droplane_".
enum class Finder {
  firstMove, PutWin, PutBlock, PutRandom, Do2_Inmediate, Block2_Inmediate, DoRow_Inmediate,
  DoRow, BlockRow, Do2, Block2, DoSimple, BlockSimple, TakeFile, TakeFile2, BlockTakeFile,
  BlockTakeFile2, DoMoreConectionsPlace, BlockMoreConectionsPlace, LogicPlace,
  LogicPlaceLastChecking, LogicPlaceWithWinChecking, LogicPlaceWithWinKeepChecking,
};
/// All finders in the order of the enum.
extern const std::array<Finder, 23> kAllFinders;
/// The finder's name without "Script_Droplane_", as the "CPU move: " line writes it.
std::string_view finder_name(Finder finder);
/// The finder of that name (without the prefix), if there is one.
std::optional<Finder> finder_from_name(std::string_view name);
/// Asks one finder; `random` is used by PutRandom only and may be empty for the others.
int run_finder(Finder finder, const Board& board, int v, const RandomReal& random);

// ---- tactic walk ----

/// One entry of a tactic list: a finder consulted with a chance in percent.
struct TacticEntry {
  Finder finder;
  int chance;
};
/// The fixed list of level 1 Easy, 2 Normal, 3 Hard or 4 Extreme (clamped to 1..4).
std::span<const TacticEntry> tactic_list(int level);

/// What one CPU tick did.
struct CpuStep {
  Finder finder;          ///< the entry looked at this tick
  bool consulted = false; ///< the draw was below the entry's chance, so the finder was asked
  int column = -1;        ///< the column to play, or -1: the walk goes on next tick
};
/// One CPU tick on the controller's state: draws random(100); if below the chance of the
/// entry at tactic_ind, asks its finder; a proposal resets tactic_ind to 0, anything
/// else moves it on. A tactic_ind past the list's end starts again at 0.
CpuStep cpu_consult(int level, int& tactic_ind, const Board& board, int v, const RandomReal& random);

/// A whole CPU turn walked tick by tick from the first entry.
struct CpuChoice {
  int column = -1;   ///< -1 only on a full board
  Finder finder{};   ///< the finder that proposed it
  int ticks = 0;     ///< CPU ticks used, the proposing one included
};
/// Runs cpu_consult from tactic_ind 0 until a finder proposes (at most two passes).
CpuChoice cpu_choose(int level, const Board& board, int v, const RandomReal& random);

}  // namespace dd
