#pragma once
// What every service of the server shares: its settings, the database, the rules, the token
// verifier, the clock and the log.

#include <cstdint>
#include <functional>
#include <string>

#include "server/core/config.h"

namespace dd::server {

class Database;
class Rules;
class TokenVerifier;
class Logger;

/// Owned by main(); services keep a reference for the life of the process.
struct ServerContext {
  ServerConfig config;
  Database* db = nullptr;
  const Rules* rules = nullptr;       ///< null = no rules file loaded: only admin may read or write
  TokenVerifier* tokens = nullptr;    ///< null = sign-in not built: only admin requests are accepted
  std::function<std::int64_t()> now_ms;  ///< milliseconds since the Unix epoch (replaceable in tests)
  Logger* log = nullptr;

  /// True when `auth_param` is the configured admin secret (never true when none is configured).
  /// Compares in constant time.
  bool is_admin_secret(const std::string& auth_param) const;
};

}  // namespace dd::server
