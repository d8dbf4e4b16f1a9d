// Internal: the solver's transposition table. A position's key (below 2^49) is first
// scrambled by a multiplication modulo 2^49 with an odd number, which is a one-to-one map;
// the top bits of the product choose the entry and the rest are stored in it, so the two
// together name the position exactly: no false hit.
#pragma once

#include <cstdint>
#include <vector>

namespace dd::solver {

class TranspositionTable {
 public:
  /// A table of 2^log2 entries (5 bytes each); log2 from 18 to 27.
  explicit TranspositionTable(int log2);
  /// Forgets every entry.
  void clear();
  /// Stores a non-zero value for the key (replacing whatever shared its entry).
  void put(std::uint64_t key, std::uint8_t value) {
    const std::uint64_t h = scramble(key);
    keys_[h >> tag_bits_] = static_cast<std::uint32_t>(h & tag_mask_) + 1;
    values_[h >> tag_bits_] = value;
  }
  /// The value stored for the key, or 0.
  std::uint8_t get(std::uint64_t key) const {
    const std::uint64_t h = scramble(key);
    return keys_[h >> tag_bits_] == static_cast<std::uint32_t>(h & tag_mask_) + 1 ? values_[h >> tag_bits_] : 0;
  }

 private:
  static constexpr int kKeyBits = 49;
  static std::uint64_t scramble(std::uint64_t key) {
    return (key * 0x9E3779B97F4A7C15ull) & ((std::uint64_t{1} << kKeyBits) - 1);
  }

  int tag_bits_;            // kKeyBits - log2; the tag plus one fits 32 bits (0 is a free entry)
  std::uint64_t tag_mask_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint8_t> values_;
};

}  // namespace dd::solver
