#include "server/core/rate_limit.h"

#include <algorithm>

namespace dd::server {

bool RateLimiter::allow(const std::string& key, std::int64_t now_ms) {
  if (per_second_ <= 0) return true;
  std::lock_guard lock(mutex_);
  // Now and then drop the buckets that have filled up again: they hold nothing a new one would not.
  if (now_ms - last_sweep_ms_ > 60'000) {
    last_sweep_ms_ = now_ms;
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      double refilled = it->second.tokens + (now_ms - it->second.at_ms) / 1000.0 * per_second_;
      it = refilled >= burst_ ? buckets_.erase(it) : std::next(it);
    }
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now_ms});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens = std::min(burst_, b.tokens + std::max<std::int64_t>(0, now_ms - b.at_ms) / 1000.0 * per_second_);
    b.at_ms = now_ms;
  }
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

std::string peer_address(const std::string& peer) {
  auto colon = peer.rfind(':');
  return colon == std::string::npos ? peer : peer.substr(0, colon);
}

}  // namespace dd::server
