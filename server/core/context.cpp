/*
 * Checks a request's auth parameter against the configured admin secret.
 */
#include "server/core/context.h"

#include <openssl/crypto.h>

namespace dd::server {

bool ServerContext::is_admin_secret(const std::string& auth_param) const {
  const std::string& secret = config.admin_secret;
  // An empty secret would otherwise match an empty parameter; CRYPTO_memcmp needs equal lengths.
  if (secret.empty() || auth_param.size() != secret.size()) return false;
  return CRYPTO_memcmp(auth_param.data(), secret.data(), secret.size()) == 0;
}

}  // namespace dd::server
