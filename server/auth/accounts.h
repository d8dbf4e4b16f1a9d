#pragma once
// Internal to the sign-in services: the account table and the hashed refresh tokens, kept in
// one SQLite file (WAL, synchronous=FULL) beside the database; plus the helpers the identity,
// function and storage services share to answer in the identity service's error shape and to
// find out who calls.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/http/router.h"

struct sqlite3;

namespace dd::server {

struct ServerContext;

/// One account of the identity service.
struct Account {
  std::string uid;
  std::string provider;  ///< "anonymous" or "custom"
  std::int64_t created_ms = 0;
  std::int64_t last_login_ms = 0;
  nlohmann::json claims = nlohmann::json::object();  ///< custom claims carried into every ID token
};

/// Thread-safe; every change is durable before the call returns.
class AccountStore {
 public:
  /// Opens or creates the file; nullptr and *error on failure.
  static std::unique_ptr<AccountStore> open(const std::string& sqlite_path, std::string* error);
  ~AccountStore();

  std::optional<Account> find(const std::string& uid);
  /// Adds `account` (false when the uid exists already or on a storage error).
  bool create(const Account& account);
  bool touch_login(const std::string& uid, std::int64_t now_ms);
  /// Records the SHA-256 of a refresh token for `uid`.
  bool add_refresh_token(const std::string& uid, const std::string& token_hash, std::int64_t now_ms);
  /// The uid a refresh-token hash belongs to.
  std::optional<std::string> uid_for_refresh_token(const std::string& token_hash);
  /// Removes the account and all its refresh tokens, and records when (`now_ms`), so that its
  /// ID tokens stay refused after a restart.
  bool remove(const std::string& uid, std::int64_t now_ms);
  /// Accounts removed at or after `since_ms`: uid and the time of removal in milliseconds.
  std::vector<std::pair<std::string, std::int64_t>> removed_since(std::int64_t since_ms);

 private:
  AccountStore() = default;
  bool exec(const char* sql);
  sqlite3* sql_ = nullptr;
  std::mutex mutex_;
};

/// A new uid: 28 random letters and digits.
std::string new_uid();

/// {"error": {"code", "message", "errors": [...], "status"?}} as the identity service answers.
HttpResponse identity_error(int status, const std::string& message, const char* status_name = nullptr);

/// Answer to an OPTIONS preflight: 204 with the allowed methods and headers.
HttpResponse preflight_reply();

/// The ID token a request carries: "Authorization: Bearer|Firebase <token>", else "".
std::string bearer_token(const HttpRequest& req);

}  // namespace dd::server
