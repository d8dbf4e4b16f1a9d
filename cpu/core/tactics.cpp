// The four levels' tactic lists and the walk over them, one entry per CPU tick.
#include <algorithm>

#include "cpu/core/cpu_core.h"

namespace dd {
namespace {

using F = Finder;

// Order is priority, and each chance is drawn separately. With a win and a block both open, an
// even draw skips both finders one time in four and leaves the move to PutRandom.
constexpr TacticEntry kEasy[] = {{F::PutWin, 50}, {F::PutBlock, 50}, {F::PutRandom, 100}};

// Most turns without a win, block or double threat end in PutRandom, because the centre finder
// before it is asked at only 30 percent.
constexpr TacticEntry kNormal[] = {
    {F::firstMove, 30}, {F::PutWin, 90}, {F::PutBlock, 100}, {F::Block2_Inmediate, 70},
    {F::LogicPlaceWithWinChecking, 30}, {F::PutRandom, 100},
};

// The last two entries belong together: a sure column near the centre is preferred, and LogicPlace
// then takes any playable one, so the walk ends with a move even when no column is sure.
constexpr TacticEntry kHard[] = {
    {F::firstMove, 100}, {F::PutWin, 100}, {F::PutBlock, 100}, {F::Block2_Inmediate, 90},
    {F::Do2_Inmediate, 80}, {F::DoRow_Inmediate, 100}, {F::BlockRow, 100}, {F::DoRow, 80},
    {F::BlockMoreConectionsPlace, 80}, {F::BlockSimple, 100}, {F::DoSimple, 80},
    {F::LogicPlaceWithWinChecking, 100}, {F::LogicPlace, 100},
};

// With every chance at 100 and no PutRandom, the move depends on the board alone. TakeFile2 must
// stay ahead of TakeFile: a column gaining two files also passes the looser test, so in reverse
// order TakeFile2 could never propose. The last four entries relax the vetting step by step, from
// sure and not kept away down to any playable column.
constexpr TacticEntry kExtreme[] = {
    {F::firstMove, 100}, {F::PutWin, 100}, {F::PutBlock, 100}, {F::Block2_Inmediate, 100},
    {F::Do2_Inmediate, 100}, {F::DoRow_Inmediate, 100}, {F::BlockRow, 100}, {F::DoRow, 100},
    {F::BlockTakeFile2, 100}, {F::TakeFile2, 100}, {F::Block2, 100}, {F::Do2, 100},
    {F::BlockTakeFile, 100}, {F::TakeFile, 100}, {F::BlockMoreConectionsPlace, 100},
    {F::DoMoreConectionsPlace, 100}, {F::BlockSimple, 100}, {F::DoSimple, 100},
    {F::LogicPlaceWithWinKeepChecking, 100}, {F::LogicPlaceWithWinChecking, 100},
    {F::LogicPlaceLastChecking, 100}, {F::LogicPlace, 100},
};

struct FinderInfo {
  Finder finder;
  std::string_view name;
  int (*plain)(const Board&, int);  // every finder but PutRandom
};

// Rows must follow the enum's order, because info() uses the enum value as the index: PutRandom is
// 3 and so the fourth row. The assertion below checks the number of rows, not their order, so a
// new finder needs its row at the matching place.
constexpr FinderInfo kFinders[] = {
    {F::firstMove, "firstMove", Script_Droplane_firstMove},
    {F::PutWin, "PutWin", Script_Droplane_PutWin},
    {F::PutBlock, "PutBlock", Script_Droplane_PutBlock},
    {F::PutRandom, "PutRandom", nullptr},
    {F::Do2_Inmediate, "Do2_Inmediate", Script_Droplane_Do2_Inmediate},
    {F::Block2_Inmediate, "Block2_Inmediate", Script_Droplane_Block2_Inmediate},
    {F::DoRow_Inmediate, "DoRow_Inmediate", Script_Droplane_DoRow_Inmediate},
    {F::DoRow, "DoRow", Script_Droplane_DoRow},
    {F::BlockRow, "BlockRow", Script_Droplane_BlockRow},
    {F::Do2, "Do2", Script_Droplane_Do2},
    {F::Block2, "Block2", Script_Droplane_Block2},
    {F::DoSimple, "DoSimple", Script_Droplane_DoSimple},
    {F::BlockSimple, "BlockSimple", Script_Droplane_BlockSimple},
    {F::TakeFile, "TakeFile", Script_Droplane_TakeFile},
    {F::TakeFile2, "TakeFile2", Script_Droplane_TakeFile2},
    {F::BlockTakeFile, "BlockTakeFile", Script_Droplane_BlockTakeFile},
    {F::BlockTakeFile2, "BlockTakeFile2", Script_Droplane_BlockTakeFile2},
    {F::DoMoreConectionsPlace, "DoMoreConectionsPlace", Script_Droplane_DoMoreConectionsPlace},
    {F::BlockMoreConectionsPlace, "BlockMoreConectionsPlace", Script_Droplane_BlockMoreConectionsPlace},
    {F::LogicPlace, "LogicPlace", Script_Droplane_LogicPlace},
    {F::LogicPlaceLastChecking, "LogicPlaceLastChecking", Script_Droplane_LogicPlaceLastChecking},
    {F::LogicPlaceWithWinChecking, "LogicPlaceWithWinChecking", Script_Droplane_LogicPlaceWithWinChecking},
    {F::LogicPlaceWithWinKeepChecking, "LogicPlaceWithWinKeepChecking", Script_Droplane_LogicPlaceWithWinKeepChecking},
};
static_assert(std::size(kFinders) == 23);

const FinderInfo& info(Finder finder) { return kFinders[static_cast<int>(finder)]; }

}  // namespace

const std::array<Finder, 23> kAllFinders = [] {
  std::array<Finder, 23> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = kFinders[i].finder;
  return all;
}();

std::string_view finder_name(Finder finder) { return info(finder).name; }

// The match is exact, including case and the spelling used in the table.
std::optional<Finder> finder_from_name(std::string_view name) {
  for (const FinderInfo& f : kFinders) {
    if (f.name == name) return f.finder;
  }
  return std::nullopt;
}

int run_finder(Finder finder, const Board& board, int v, const RandomReal& random) {
  // Has to come before the table call, since PutRandom's row holds a null pointer.
  if (finder == F::PutRandom) return Script_Droplane_PutRandom(board, v, random);
  return info(finder).plain(board, v);
}

std::span<const TacticEntry> tactic_list(int level) {
  // Out-of-range levels take the nearest list: 0 plays as Easy, 7 as Extreme.
  switch (std::clamp(level, 1, 4)) {
    case 1: return kEasy;
    case 2: return kNormal;
    case 3: return kHard;
    default: return kExtreme;
  }
}

CpuStep cpu_consult(int level, int& tactic_ind, const Board& board, int v, const RandomReal& random) {
  const auto list = tactic_list(level);
  // After the last entry fails, the index equals the list size, for example 3 on Easy, and the
  // next tick wraps it here.
  if (tactic_ind < 0 || tactic_ind >= static_cast<int>(list.size())) tactic_ind = 0;
  const TacticEntry& entry = list[tactic_ind];
  CpuStep step{entry.finder};
  // One number is drawn each tick even at chance 100, and PutRandom draws more afterwards.
  // Removing a draw would shift the sequence for a seeded game.
  if (random(100.0) < entry.chance) {
    step.consulted = true;
    step.column = run_finder(entry.finder, board, v, random);
    if (step.column != -1) {
      tactic_ind = 0;
      return step;
    }
  }
  // Reached both when the draw skipped the finder and when the finder had no proposal.
  ++tactic_ind;
  return step;
}

CpuChoice cpu_choose(int level, const Board& board, int v, const RandomReal& random) {
  CpuChoice choice;
  int tactic_ind = 0;
  // Bounds the walk on a full board, where no finder proposes: Easy stops after 6 ticks. The
  // column is then -1 and the finder field only holds its default, so callers must test the column
  // first.
  const int limit = 2 * static_cast<int>(tactic_list(level).size());
  while (choice.ticks < limit) {
    const CpuStep step = cpu_consult(level, tactic_ind, board, v, random);
    ++choice.ticks;
    if (step.column != -1) {
      choice.column = step.column;
      choice.finder = step.finder;
      break;
    }
  }
  return choice;
}

}  // namespace dd
