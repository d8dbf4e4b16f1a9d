// The opening book: the exact score of every position up to a few stones, so the early
// game, where a search is longest, is answered at once.
//
// The shipped form holds no positions, only scores: the positions with exactly `depth`
// stones are listed in the order of their symmetric keys (mirror images once), and the
// blob carries one 6-bit score per position in that order. The shallower positions are
// worked out from them when the book is read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpu/solver/position.h"

namespace dd::solver {

/// Every reachable position without a four that has exactly `stones` stones, mirror images
/// once, in increasing order of symmetric key.
std::vector<Position> positions_with(int stones);

class OpeningBook {
 public:
  /// An empty book: it knows no position.
  OpeningBook() = default;
  /// Reads a blob made by encode(); an empty book (with the reason) if it is damaged or
  /// does not fit the positions it claims to cover.
  static OpeningBook decode(std::span<const std::uint8_t> blob, std::string* reason = nullptr);
  /// The blob of the scores of positions_with(depth), given in that order.
  static std::vector<std::uint8_t> encode(int depth, std::span<const int> scores);

  /// The deepest stone count the book covers, -1 for an empty book.
  int depth() const { return static_cast<int>(layers_.size()) - 1; }
  /// The exact score of the position if the book covers it.
  std::optional<int> score(const Position& p) const;
  /// Positions held.
  std::size_t size() const;

 private:
  struct Layer {
    std::vector<std::uint64_t> keys;  // symmetric keys, increasing
    std::vector<std::int8_t> scores;
  };
  std::vector<Layer> layers_;  // one per stone count 0..depth
};

/// The book built into the program, read on first use (empty if none was built in).
const OpeningBook& shipped_book();

}  // namespace dd::solver
