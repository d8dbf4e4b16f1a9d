// JWTs signed with HMAC-SHA-256 (OpenSSL). ID tokens carry the hosted service's claim set;
// custom tokens carry the identity toolkit audience, so neither can stand in for the other.

#include "server/core/untrusted_json.h"
#include "server/auth/tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <optional>

#include "base/base64.h"
#include "base/sha256.h"

namespace dd::server {

using nlohmann::json;

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr const char* kCustomAudience =
    "https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit";
// Used both ways: minted custom tokens get this lifetime, and verification refuses any that claims
// a longer one.
constexpr std::int64_t kCustomLifetimeS = 3600;
// How far in the future an issue time may lie. Expiry gets no such allowance.
constexpr std::int64_t kClockSkewS = 300;

// Returns the 32 raw bytes of the MAC, not hex; callers encode them.
std::string hmac_sha256(const std::string& key, const std::string& data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &len);
  return std::string(reinterpret_cast<char*>(mac), len);
}

// Signing keys and refresh tokens come from here, so a failing generator ends the process: going
// on would hand out guessable zero bytes.
std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) std::abort();
  return out;
}

// Builds header.claims.mac, each part in URL-safe base64, with the MAC taken over the encoded text
// of the first two. "kid" is the first 16 hex digits of the key's SHA-256; open_jwt() does not
// read it.
std::string sign(const std::string& key, const json& claims) {
  json header = {{"alg", "HS256"}, {"typ", "JWT"}, {"kid", sha256_hex(key).substr(0, 16)}};
  std::string signing_input = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  return signing_input + "." + base64url_encode(hmac_sha256(key, signing_input));
}

// Checks the signature and returns the claims; false for anything malformed.
bool open_jwt(const std::string& key, const std::string& token, json* claims) {
  // Exactly two dots are required. In "aa.bb.cc" a is 2 and b is 5, so the signed text is the
  // first five characters, "aa.bb".
  std::size_t a = token.find('.');
  if (a == std::string::npos) return false;
  std::size_t b = token.find('.', a + 1);
  if (b == std::string::npos || token.find('.', b + 1) != std::string::npos) return false;
  std::optional<std::string> header_text = base64url_decode(std::string_view(token).substr(0, a));
  std::optional<std::string> claims_text = base64url_decode(std::string_view(token).substr(a + 1, b - a - 1));
  std::optional<std::string> mac = base64url_decode(std::string_view(token).substr(b + 1));
  if (!header_text || !claims_text || !mac) return false;
  json header = parse_untrusted_json(*header_text).value_or(json());
  if (!header.is_object()) return false;
  // "alg" is whatever the sender put there: anything but the text HS256 is refused, never trusted.
  auto alg = header.find("alg");
  if (alg == header.end() || !alg->is_string() || *alg != "HS256") return false;
  // The MAC is computed over the text as received; encoding the parsed JSON again could order or
  // space it differently and never match.
  std::string expected = hmac_sha256(key, token.substr(0, b));
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides. Its running time does not depend on where they differ.
  if (mac->size() != expected.size() || CRYPTO_memcmp(mac->data(), expected.data(), mac->size()) != 0) return false;
  *claims = json::parse(*claims_text, nullptr, false);
  // Claims are parsed only after the MAC has matched. Text that is not JSON gives a discarded
  // value instead of an exception, and that is not an object either.
  return claims->is_object();
}

// Accepts integers only: 1.5 or "1000" is refused, and *out is then left as it was.
bool int_claim(const json& claims, const char* name, std::int64_t* out) {
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_number_integer()) return false;
  *out = it->get<std::int64_t>();
  return true;
}

}  // namespace

TokenVerifier::TokenVerifier(std::string key, std::string project_id)
    : key_(std::move(key)), project_id_(std::move(project_id)) {}

std::unique_ptr<TokenVerifier> TokenVerifier::open(const std::string& data_dir, const std::string& project_id,
                                                   std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<TokenVerifier> {
    if (error) *error = why;
    return nullptr;
  };
  std::error_code ec;
  // The result is not checked here: if the folder cannot be made, creating the key file below
  // fails and reports it.
  std::filesystem::create_directories(data_dir, ec);
  const std::string path = (std::filesystem::path(data_dir) / "signing.key").string();
  // O_EXCL makes creating and testing for the file one step, so an existing key is never
  // overwritten. That matters because a new key would void every token signed with the old one.
  // The mode is narrow from the first moment.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::string key = random_bytes(kKeyBytes);
    bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file must go, or the next start would find it, take it for the key and stop
    // at the size check.
    if (!ok) {
      ::unlink(path.c_str());
      return fail("cannot write the signing key " + path + ": " + std::strerror(errno));
    }
    return std::make_unique<TokenVerifier>(std::move(key), project_id);
  }
  // Only an existing file leads on to loading; any other error ends here.
  if (errno != EEXIST) return fail("cannot create the signing key " + path + ": " + std::strerror(errno));
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot read the signing key " + path + ": " + std::strerror(errno));
  struct stat st {};
  // The mask 077 covers the group and other bits: 0644 leaves 044, so the file is tightened to
  // 0600, and loading fails if that is not possible.
  if (::fstat(fd, &st) != 0 || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
    ::close(fd);
    return fail("the signing key " + path + " is readable by others and cannot be restricted");
  }
  // One byte more than a key is asked for, so that a file that is too long shows: a 40-byte file
  // reads as 33 bytes and is refused like a short one.
  std::string key(kKeyBytes + 1, '\0');
  ssize_t n = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeyBytes)) return fail("the signing key " + path + " is damaged (wrong size)");
  key.resize(kKeyBytes);
  return std::make_unique<TokenVerifier>(std::move(key), project_id);
}

std::string TokenVerifier::sign_id_token(const std::string& uid, const std::string& provider, std::int64_t auth_time_s,
                                         std::int64_t now_s, std::int64_t lifetime_s, const json& extra_claims) const {
  // The extra claims go in first and the service's own are set over them, so a custom claim named
  // "sub" or "exp" cannot change whom the token names or how long it lasts.
  json claims = extra_claims.is_object() ? extra_claims : json::object();
  claims["iss"] = "https://securetoken.google.com/" + project_id_;
  claims["aud"] = project_id_;
  claims["auth_time"] = auth_time_s;
  claims["user_id"] = uid;
  claims["sub"] = uid;
  claims["iat"] = now_s;
  claims["exp"] = now_s + lifetime_s;
  claims["firebase"] = {{"identities", json::object()}, {"sign_in_provider", provider}};
  return sign(key_, claims);
}

// Copies the shared view only when the caller wants it and the token passed; otherwise *auth_out
// is untouched.
TokenCheck TokenVerifier::verify(const std::string& id_token, std::int64_t now_s, json* auth_out) const {
  std::shared_ptr<const json> auth;
  TokenCheck check = verify_shared(id_token, now_s, auth_out ? &auth : nullptr);
  if (check == TokenCheck::ok && auth_out) *auth_out = *auth;
  return check;
}

TokenCheck TokenVerifier::verify_shared(const std::string& id_token, std::int64_t now_s,
                                        std::shared_ptr<const json>* auth_out) const {
  // A token seen before skips the signature and the parsing; its times and the revocations
  // are checked again, as they depend on the moment.
  std::shared_ptr<const VerifiedTokenCache::Entry> entry = verified_.find(id_token);
  if (!entry) {
    json claims;
    if (!open_jwt(key_, id_token, &claims)) return TokenCheck::invalid;
    std::int64_t iat = 0, exp = 0;
    auto sub = claims.find("sub");
    // Custom tokens are signed with the same key, so the signature alone does not make an ID
    // token; issuer and audience must match this project too.
    if (claims.value("iss", "") != "https://securetoken.google.com/" + project_id_ ||
        claims.value("aud", "") != project_id_ || sub == claims.end() || !sub->is_string() ||
        sub->get<std::string>().empty() || !int_claim(claims, "iat", &iat) || !int_claim(claims, "exp", &exp))
      return TokenCheck::invalid;
    auto fresh = std::make_shared<VerifiedTokenCache::Entry>();
    fresh->uid = sub->get<std::string>();
    fresh->issued_s = iat;
    fresh->expires_s = exp;
    std::string provider = "anonymous";
    if (claims.contains("firebase") && claims["firebase"].is_object())
      provider = claims["firebase"].value("sign_in_provider", provider);
    // The claims are moved in last, after uid, times and provider have been taken out of them. The
    // view is constant from here on, so many requests can read it at once without a lock.
    fresh->auth = std::make_shared<const json>(
        json{{"uid", fresh->uid}, {"provider", provider}, {"token", std::move(claims)}});
    // Kept before the times are checked, so an expired token may be remembered too. That changes
    // no answer, since the checks below run on every call.
    verified_.add(id_token, fresh);
    entry = std::move(fresh);
  }
  // With now_s 1000 an issue time of 1300 passes and 1301 does not. Expiry is exact: a token with
  // exp 4600 is good through 4599. As expiry is tested before revocation, a token that is both
  // reports expired.
  if (entry->issued_s > now_s + kClockSkewS) return TokenCheck::invalid;
  if (now_s >= entry->expires_s) return TokenCheck::expired;
  if (revoked(entry->uid, entry->issued_s)) return TokenCheck::invalid;
  if (auth_out) *auth_out = entry->auth;
  return TokenCheck::ok;
}

bool TokenVerifier::revoked(const std::string& uid, std::int64_t issued_s) const {
  std::shared_lock lock(revoked_mutex_);
  auto it = revoked_.find(uid);
  // The comparison includes the second of the revocation itself, because times are whole seconds
  // and a token issued earlier in that second must be caught.
  return it != revoked_.end() && issued_s <= it->second;
}

void TokenVerifier::revoke(const std::string& uid, std::int64_t at_s) {
  std::unique_lock lock(revoked_mutex_);
  // A new uid starts at 0. Taking the maximum keeps the latest time whatever the order of calls,
  // so an older removal cannot bring refused tokens back.
  std::int64_t& at = revoked_[uid];
  at = std::max(at, at_s);
}

std::string TokenVerifier::sign_custom_token(const std::string& uid, std::int64_t now_s, const json& claims) const {
  json body = {{"iss", "droplane-server@" + project_id_},
               {"sub", "droplane-server@" + project_id_},
               {"aud", kCustomAudience},
               {"iat", now_s},
               {"exp", now_s + kCustomLifetimeS},
               {"uid", uid}};
  // Custom claims are nested under "claims", apart from the token's own members, and left out when
  // there are none; verify_custom_token() then gives an empty object.
  if (claims.is_object() && !claims.empty()) body["claims"] = claims;
  return sign(key_, body);
}

TokenCheck TokenVerifier::verify_custom_token(const std::string& token, std::int64_t now_s, std::string* uid_out,
                                              json* claims_out) const {
  json claims;
  if (!open_jwt(key_, token, &claims)) return TokenCheck::invalid;
  std::int64_t iat = 0, exp = 0;
  auto uid = claims.find("uid");
  // The span from iat to exp is capped as well: iat 1000 with exp 4600 passes, 4601 is refused.
  // The output arguments are written only once all checks have passed.
  if (claims.value("aud", "") != kCustomAudience || uid == claims.end() || !uid->is_string() ||
      uid->get<std::string>().empty() || uid->get<std::string>().size() > 128 || !int_claim(claims, "iat", &iat) ||
      !int_claim(claims, "exp", &exp) || exp - iat > kCustomLifetimeS || iat > now_s + kClockSkewS)
    return TokenCheck::invalid;
  if (now_s >= exp) return TokenCheck::expired;
  if (uid_out) *uid_out = *uid;
  if (claims_out) *claims_out = claims.contains("claims") && claims["claims"].is_object() ? claims["claims"] : json::object();
  return TokenCheck::ok;
}

std::string new_refresh_token() { return base64url_encode(random_bytes(32)); }

// The hash has no salt, so the same token always gives the same text and the store can look it up
// directly. The tokens are 32 random bytes, so they cannot be found by trying likely values.
std::string hash_refresh_token(const std::string& token) { return sha256_hex(token); }

}  // namespace dd::server
