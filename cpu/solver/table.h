// Internal: the solver's transposition table. Each entry is 8 bytes: the position's whole key
// (below 2^49, so no false hit), the column of the move that last proved its lower bound
// (3 bits, 7 for none) and a lower and an upper bound of its score, 6 bits each (bounds from
// -31 to 31 are stored plus 32, so a stored entry is never 0).
#pragma once

#include <cstdint>
#include <vector>

namespace dd::solver {

class TranspositionTable {
 public:
  /// A table of 2^log2 entries (8 bytes each); log2 from 16 to 27.
  explicit TranspositionTable(int log2);
  /// Forgets every entry.
  void clear();
  /// The column stored when no move is known.
  static constexpr int kNoMove = 7;
  /// Stores the bounds (-31 <= low <= high <= 31) of the key and the column (0..6) of its
  /// best move so far, or kNoMove, replacing whatever shared its entry.
  void put(std::uint64_t key, int low, int high, int move) {
    entries_[index(key)] = key << 15 | static_cast<std::uint64_t>(move) << 12 | static_cast<std::uint64_t>(low + 32) << 6 |
                           static_cast<std::uint64_t>(high + 32);
  }
  /// The bounds and best move stored for the key; false (all untouched) when none are.
  bool get(std::uint64_t key, int& low, int& high, int& move) const {
    const std::uint64_t e = entries_[index(key)];
    if (e == 0 || e >> 15 != key) return false;
    move = static_cast<int>((e >> 12) & 7);
    low = static_cast<int>((e >> 6) & 0x3F) - 32;
    high = static_cast<int>(e & 0x3F) - 32;
    return true;
  }

 private:
  std::size_t index(std::uint64_t key) const { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }

  int shift_;                           // 64 - log2
  std::vector<std::uint64_t> entries_;  // 0: a free entry (a stored one never is: its bounds are not 0)
};

}  // namespace dd::solver
