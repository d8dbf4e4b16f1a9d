/*
 * Packs position scores into a checked byte blob and rebuilds a searchable book from it. encode
 * writes a header and the packed scores; decode validates them, regenerates the positions layer by
 * layer from the empty board, attaches the scores to the deepest layer and works back up to the
 * empty board. The two sides agree only through the order next_layer gives, so changing that order
 * or the symmetric key would attach the scores of existing blobs to the wrong positions.
 */
#include "cpu/solver/book.h"

#include <algorithm>

namespace dd::solver {

// The blob built into the program (book_data.cpp, made from opening_book.bin).
extern const std::uint8_t kShippedBook[];
extern const std::size_t kShippedBookSize;

namespace {

// "DDBK", version, depth, count (4 bytes, little end), FNV-1a of the packed scores (8 bytes).
constexpr std::uint8_t kMagic[4] = {'D', 'D', 'B', 'K'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeader = 4 + 1 + 1 + 4 + 8;
// Six bits hold 0..63, enough for the 37 scores from -18 to 18 once shifted up by 18.
constexpr int kScoreBits = 6;

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

std::vector<Position> next_layer(const std::vector<Position>& layer) {
  std::vector<std::pair<std::uint64_t, Position>> children;
  children.reserve(layer.size() * kColumns);
  for (const Position& p : layer) {
    for (int c = 0; c < kColumns; ++c) {
      // A move that makes a four ends the game, so no layer holds its result; decode scores such
      // moves separately.
      if (!p.can_play(c) || p.is_winning_move(c)) continue;
      Position child = p;
      child.play(c);
      children.emplace_back(child.symmetric_key(), child);
    }
  }
  std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Position> out;
  out.reserve(children.size());
  // Equal keys are now neighbours: mirror images, and different move orders reaching the same
  // stones. The seven first moves leave four positions.
  for (std::size_t i = 0; i < children.size(); ++i)
    if (i == 0 || children[i].first != children[i - 1].first) out.push_back(children[i].second);
  return out;
}

}  // namespace

std::vector<Position> positions_with(int stones) {
  std::vector<Position> layer{Position{}};
  for (int n = 0; n < stones; ++n) layer = next_layer(layer);
  return layer;
}

std::vector<std::uint8_t> OpeningBook::encode(int depth, std::span<const int> scores) {
  std::vector<std::uint8_t> packed((scores.size() * kScoreBits + 7) / 8, 0);
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const unsigned v = static_cast<unsigned>(scores[i] - kMinScore);
    // Low bit first, with no padding between scores: the score at index 1 takes bits 6..11, two in
    // byte 0 and four in byte 1.
    for (int b = 0; b < kScoreBits; ++b)
      if ((v >> b) & 1u) packed[(i * kScoreBits + b) / 8] |= static_cast<std::uint8_t>(1u << ((i * kScoreBits + b) % 8));
  }
  std::vector<std::uint8_t> blob(kMagic, kMagic + 4);
  blob.push_back(kVersion);
  blob.push_back(static_cast<std::uint8_t>(depth));
  const std::uint32_t count = static_cast<std::uint32_t>(scores.size());
  for (int i = 0; i < 4; ++i) blob.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  const std::uint64_t check = fnv1a(packed);
  for (int i = 0; i < 8; ++i) blob.push_back(static_cast<std::uint8_t>(check >> (8 * i)));
  blob.insert(blob.end(), packed.begin(), packed.end());
  return blob;
}

OpeningBook OpeningBook::decode(std::span<const std::uint8_t> blob, std::string* reason) {
  auto fail = [&](const char* why) {
    if (reason) *reason = why;
    return OpeningBook{};
  };
  if (blob.size() < kHeader || !std::equal(kMagic, kMagic + 4, blob.begin())) return fail("not an opening book");
  if (blob[4] != kVersion) return fail("unknown book version");
  const int depth = blob[5];
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= std::uint32_t{blob[6 + i]} << (8 * i);
  std::uint64_t check = 0;
  for (int i = 0; i < 8; ++i) check |= std::uint64_t{blob[10 + i]} << (8 * i);
  const std::span<const std::uint8_t> packed = blob.subspan(kHeader);
  // a book deeper than 12 stones would hold tens of millions of positions: not one of ours
  if (depth > 12) return fail("book too deep");
  // Rounded up to whole bytes: depth 1 has 4 positions, so 24 bits or 3 bytes.
  if (packed.size() != (std::size_t{count} * kScoreBits + 7) / 8) return fail("book size does not match its count");
  if (fnv1a(packed) != check) return fail("book check failed");

  std::vector<std::vector<Position>> positions{{Position{}}};
  for (int n = 0; n < depth; ++n) positions.push_back(next_layer(positions.back()));
  if (positions.back().size() != count) return fail("book count does not match its depth");

  OpeningBook book;
  book.layers_.resize(depth + 1);
  for (int n = 0; n <= depth; ++n) {
    book.layers_[n].keys.reserve(positions[n].size());
    for (const Position& p : positions[n]) book.layers_[n].keys.push_back(p.symmetric_key());
  }
  Layer& leaves = book.layers_[depth];
  for (std::size_t i = 0; i < count; ++i) {
    unsigned v = 0;
    for (int b = 0; b < kScoreBits; ++b) v |= ((packed[(i * kScoreBits + b) / 8] >> ((i * kScoreBits + b) % 8)) & 1u) << b;
    const int score = static_cast<int>(v) + kMinScore;
    if (score > kMaxScore) return fail("book score out of range");
    leaves.scores.push_back(static_cast<std::int8_t>(score));
  }
  // every shallower position: its best move's score, from the layer below
  for (int n = depth - 1; n >= 0; --n) {
    Layer& layer = book.layers_[n];
    for (const Position& p : positions[n]) {
      // Lower than any score; with at most 11 stones here some column has room, so it is always
      // replaced.
      int best = -kCells;
      for (int c = 0; c < kColumns; ++c) {
        if (!p.can_play(c)) continue;
        if (p.is_winning_move(c)) {
          // The position after a four is in no layer, so it must not be looked up. With 7 stones
          // down this gives (43 - 7) / 2 = 18.
          best = win_now_score(p.moves());
          break;
        }
        Position child = p;
        child.play(c);
        // This move makes no four, so the child is in the layer below, already scored. Its score
        // is the opponent's view: 3 there counts as -3 here.
        best = std::max(best, -*book.score(child));
      }
      layer.scores.push_back(static_cast<std::int8_t>(best));
    }
  }
  return book;
}

std::optional<int> OpeningBook::score(const Position& p) const {
  // An empty book has depth -1, so every position stops here before layers_ is indexed.
  if (p.moves() > depth()) return std::nullopt;
  const Layer& layer = layers_[p.moves()];
  const std::uint64_t key = p.symmetric_key();
  const auto it = std::lower_bound(layer.keys.begin(), layer.keys.end(), key);
  // decode fills a layer's keys before its scores, so while it runs a key can be present without a
  // score.
  if (it == layer.keys.end() || *it != key || static_cast<std::size_t>(it - layer.keys.begin()) >= layer.scores.size())
    return std::nullopt;
  return layer.scores[it - layer.keys.begin()];
}

std::size_t OpeningBook::size() const {
  std::size_t n = 0;
  for (const Layer& l : layers_) n += l.keys.size();
  return n;
}

const OpeningBook& shipped_book() {
  // Decoded once, on the first call; if that fails, the reason is dropped and the empty book is
  // kept.
  static const OpeningBook book = OpeningBook::decode({kShippedBook, kShippedBookSize});
  return book;
}

}  // namespace dd::solver
