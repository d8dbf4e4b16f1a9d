#pragma once
// A bounded memory of ID tokens whose signature and claims have been checked, so that a
// player's token, sent with every request, is opened (base64, JSON, HMAC) only once. Only
// what a full check gave is kept, under the whole token text; the caller still checks the
// times and the revocations on every use.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace dd::server {

class VerifiedTokenCache {
 public:
  /// What the check of one token found.
  struct Entry {
    std::string uid;
    std::int64_t issued_s = 0, expires_s = 0;
    std::shared_ptr<const nlohmann::json> auth;  ///< the rules' view: {"uid","provider","token": claims}
  };

  /// Keeps at most about `capacity` tokens; a full cache forgets an arbitrary one per new token.
  explicit VerifiedTokenCache(std::size_t capacity);

  /// The entry of `token`, or nullptr when it is not (or no longer) kept. Thread-safe.
  std::shared_ptr<const Entry> find(const std::string& token) const;
  /// Remembers a token that has just passed the full check. Thread-safe.
  void add(const std::string& token, std::shared_ptr<const Entry> entry);

 private:
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> tokens;
  };
  Shard& shard_of(const std::string& token) const;

  std::size_t per_shard_;
  mutable std::array<Shard, 16> shards_;  // requests on many threads rarely meet on one lock
};

}  // namespace dd::server
