/*
 * Sizes the table to a power of two, so the top bits of a hashed key index it.
 */
#include "cpu/solver/table.h"

#include <algorithm>

namespace dd::solver {

TranspositionTable::TranspositionTable(int log2) {
  log2 = std::clamp(log2, 16, 27);
  shift_ = 64 - log2;
  entries_.assign(std::size_t{1} << log2, 0);
}

void TranspositionTable::clear() { std::fill(entries_.begin(), entries_.end(), std::uint64_t{0}); }

}  // namespace dd::solver
