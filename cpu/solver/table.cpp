#include "cpu/solver/table.h"

#include <algorithm>

namespace dd::solver {

TranspositionTable::TranspositionTable(int log2) {
  log2 = std::clamp(log2, 18, 27);  // at 18, a tag of 31 bits plus one still fits 32
  tag_bits_ = kKeyBits - log2;
  tag_mask_ = (std::uint64_t{1} << tag_bits_) - 1;
  keys_.assign(std::size_t{1} << log2, 0);
  values_.assign(std::size_t{1} << log2, 0);
}

void TranspositionTable::clear() {
  std::fill(keys_.begin(), keys_.end(), 0u);
  std::fill(values_.begin(), values_.end(), std::uint8_t{0});
}

}  // namespace dd::solver
