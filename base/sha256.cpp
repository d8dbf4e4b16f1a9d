/*
 * Computes the raw digest with OpenSSL's one-shot EVP call and derives the hex form from it.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

namespace dd {

std::string sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  // The explicit length keeps zero bytes within the digest.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256_hex(std::string_view data) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Unsigned bytes keep both table indexes within 0 to 15: 0xAF gives "af".
  for (unsigned char c : sha256(data)) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace dd
