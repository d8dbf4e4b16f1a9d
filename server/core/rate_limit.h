#pragma once
// Rate limits: a token bucket per key (an account, a client address, a sender and recipient).
// A key may spend `burst` at once and regains `per_second` a second.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace dd::server {

/// Thread-safe; a limiter with per_second <= 0 allows everything.
class RateLimiter {
 public:
  RateLimiter(double per_second, double burst) : per_second_(per_second), burst_(burst) {}
  /// Spends one for `key` at `now_ms`; false when its bucket is empty (answer 429).
  bool allow(const std::string& key, std::int64_t now_ms);

 private:
  struct Bucket {
    double tokens;
    std::int64_t at_ms;
  };
  double per_second_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::int64_t last_sweep_ms_ = 0;
};

/// The server's limits, from its settings.
struct RateLimits {
  RateLimiter signups;  ///< anonymous sign-ups per client address
  RateLimiter writes;   ///< database writes per account
  RateLimiter address_writes;  ///< database writes per client address, all its accounts together
  RateLimiter notices;  ///< notices one player causes for another
};

/// The client address of "address:port" (IPv6 addresses keep their colons).
std::string peer_address(const std::string& peer);

}  // namespace dd::server
