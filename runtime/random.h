#pragma once
// The random generator of one game: seeded, so the same seed gives the same sequence.

#include <cstdint>
#include <initializer_list>
#include <random>

#include "runtime/log/log.h"

namespace dd {

/// A seeded generator with the game's draws (reals, inclusive integers, a choice).
class Random {
 public:
  explicit Random(std::uint64_t seed = 1) { set_seed(seed); }
  /// Starts the sequence of that seed again.
  void set_seed(std::uint64_t seed);
  std::uint64_t seed() const { return seed_; }
  /// Seeds from the clock.
  void randomize();
  /// Real in [0, n).
  double random(double n);
  /// Real in [a, b).
  double random_range(double a, double b);
  /// Integer in [0, n] (both ends included; a negative n gives [n, 0]).
  long long irandom(long long n);
  /// Integer in [a, b] (both ends included, in either order).
  long long irandom_range(long long a, long long b);
  /// One of the values, each equally likely.
  template <class V>
  V choose(std::initializer_list<V> values) {
    DD_ASSERT(values.size() > 0);
    return *(values.begin() + irandom(static_cast<long long>(values.size()) - 1));
  }

 private:
  std::mt19937_64 rng_;
  std::uint64_t seed_ = 1;
};

}  // namespace dd
