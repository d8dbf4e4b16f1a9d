#pragma once
// Signed tokens of the local identity service: ID tokens (JWT, HS256, the claims the hosted
// service puts in its ID tokens), custom tokens minted for a uid, and refresh tokens (random,
// kept only as a hash). The signing key is 32 random bytes generated on first start and kept
// in the data folder as "signing.key", readable by the owner only.

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "server/auth/token_cache.h"

namespace dd::server {

enum class TokenCheck { ok, expired, invalid };

class TokenVerifier {
 public:
  /// Loads <data_dir>/signing.key, creating it (mode 0600) when absent; nullptr and *error on
  /// failure (unreadable file, wrong size, loose permissions it cannot tighten).
  static std::unique_ptr<TokenVerifier> open(const std::string& data_dir,
                                             const std::string& project_id, std::string* error);

  /// A verifier over a given key (tests); `key` holds the raw secret bytes.
  TokenVerifier(std::string key, std::string project_id);

  /// Checks signature, issuer, audience and times of an ID token at `now_s` (seconds). On ok
  /// fills *auth_out (if given) with the rules' view: {"uid","provider","token": claims}.
  TokenCheck verify(const std::string& id_token, std::int64_t now_s,
                    nlohmann::json* auth_out) const;
  /// The same, sharing the rules' view instead of copying it (it is kept for the next use).
  TokenCheck verify_shared(const std::string& id_token, std::int64_t now_s,
                           std::shared_ptr<const nlohmann::json>* auth_out) const;

  /// Signs an ID token for `uid` valid from `now_s` for `lifetime_s` seconds; `provider` is
  /// "anonymous" or "custom"; `extra_claims` members become top-level claims.
  std::string sign_id_token(const std::string& uid, const std::string& provider,
                            std::int64_t auth_time_s, std::int64_t now_s, std::int64_t lifetime_s,
                            const nlohmann::json& extra_claims = nlohmann::json::object()) const;

  /// Mints a custom token (valid one hour) that verifyCustomToken exchanges for `uid`.
  std::string sign_custom_token(const std::string& uid, std::int64_t now_s,
                                const nlohmann::json& claims = nlohmann::json::object()) const;

  /// Checks a custom token minted by sign_custom_token; fills uid and claims on ok.
  TokenCheck verify_custom_token(const std::string& token, std::int64_t now_s,
                                 std::string* uid_out, nlohmann::json* claims_out) const;

  /// The project id written into "aud" and "iss".
  const std::string& project_id() const { return project_id_; }

  /// From now on ID tokens of `uid` issued at or before `at_s` are refused as invalid (the
  /// account was deleted). Thread-safe.
  void revoke(const std::string& uid, std::int64_t at_s);

 private:
  std::string key_;
  std::string project_id_;
  bool revoked(const std::string& uid, std::int64_t issued_s) const;

  mutable VerifiedTokenCache verified_{1u << 15};  // enough for every player of a busy server
  mutable std::shared_mutex revoked_mutex_;
  std::unordered_map<std::string, std::int64_t> revoked_;  // uid -> tokens issued up to then are refused
};

/// A new refresh token: 32 random bytes, URL-safe base64 (43 characters).
std::string new_refresh_token();

/// SHA-256 of a refresh token, hex; the only form in which refresh tokens are stored.
std::string hash_refresh_token(const std::string& token);

}  // namespace dd::server
