/*
 * Spreads tokens over separately locked shards by their hash, so a lookup and an addition of the
 * same token meet on one lock. Entries are shared and constant, so one handed out by find() stays
 * valid after it is evicted.
 */
#include "server/auth/token_cache.h"

#include <algorithm>
#include <functional>

namespace dd::server {

// A capacity of 32768 gives each of the 16 shards 2048 places; a tiny capacity still leaves one.
VerifiedTokenCache::VerifiedTokenCache(std::size_t capacity)
    : per_shard_(std::max<std::size_t>(1, capacity / std::tuple_size_v<decltype(shards_)>)) {}

VerifiedTokenCache::Shard& VerifiedTokenCache::shard_of(const std::string& token) const {
  return shards_[std::hash<std::string>{}(token) % shards_.size()];
}

std::shared_ptr<const VerifiedTokenCache::Entry> VerifiedTokenCache::find(const std::string& token) const {
  Shard& shard = shard_of(token);
  std::lock_guard lock(shard.mutex);
  auto it = shard.tokens.find(token);
  return it == shard.tokens.end() ? nullptr : it->second;
}

void VerifiedTokenCache::add(const std::string& token, std::shared_ptr<const Entry> entry) {
  Shard& shard = shard_of(token);
  std::lock_guard lock(shard.mutex);
  // Replacing a token already held evicts nothing.
  if (shard.tokens.size() >= per_shard_ && !shard.tokens.count(token)) shard.tokens.erase(shard.tokens.begin());
  shard.tokens[token] = std::move(entry);
}

}  // namespace dd::server
