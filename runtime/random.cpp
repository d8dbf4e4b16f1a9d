/*
 * Draws numbers from one seeded 64-bit Mersenne Twister that the draws share, so repeating a
 * sequence takes the same seed and the same order of calls.
 */
#include "runtime/random.h"

#include <chrono>
#include <utility>

namespace dd {

void Random::set_seed(std::uint64_t seed) {
  seed_ = seed;
  rng_.seed(seed);
}

void Random::randomize() {
  set_seed(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

double Random::random(double n) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) * n; }
double Random::random_range(double a, double b) { return a + random(b - a); }
long long Random::irandom(long long n) {
  // The distribution needs its lower bound first, so -3 draws from 0 to 3 and negates the result.
  if (n < 0) return -irandom(-n);
  return std::uniform_int_distribution<long long>(0, n)(rng_);
}
long long Random::irandom_range(long long a, long long b) {
  if (b < a) std::swap(a, b);
  return std::uniform_int_distribution<long long>(a, b)(rng_);
}

}  // namespace dd
