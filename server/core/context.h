#pragma once
// What every service of the server shares: its settings, the database, the rules, the token
// verifier, the clock and the log.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/core/config.h"

namespace dd::server {

class Database;
class Rules;
class TokenVerifier;
class Logger;
class StreamHub;
struct RateLimits;

/// The rules in force and their text; replaced whole while requests run (each request keeps the
/// rules it started with).
class RulesSlot {
 public:
  /// The rules in force, or null.
  std::shared_ptr<const Rules> get() const {
    std::lock_guard lock(mutex_);
    return rules_;
  }
  /// The text the rules in force were parsed from ("" when none).
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  /// Puts `rules` (parsed from `text`) in force.
  void set(std::shared_ptr<const Rules> rules, std::string text) {
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
    text_ = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Rules> rules_;
  std::string text_;
};

/// Owned by main(); services keep a reference for the life of the process.
struct ServerContext {
  ServerConfig config;
  Database* db = nullptr;
  RulesSlot rules;                    ///< empty = no rules loaded: only admin may read or write
  TokenVerifier* tokens = nullptr;    ///< null = sign-in not built: only admin requests are accepted
  std::function<std::int64_t()> now_ms;  ///< milliseconds since the Unix epoch (replaceable in tests)
  Logger* log = nullptr;
  RateLimits* limits = nullptr;       ///< null = no rate limits
  StreamHub* streams = nullptr;       ///< null = event streams refused with 406
  /// True when `auth_param` is the configured admin secret (never true when none is configured).
  /// Compares in constant time.
  bool is_admin_secret(const std::string& auth_param) const;
};

}  // namespace dd::server
