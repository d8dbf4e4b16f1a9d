// ID tokens and custom tokens: what verifies, what expires, what a changed byte breaks.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "server/auth/tokens.h"

namespace dd::server {
namespace {

using nlohmann::json;

// Signs tokens and verifies them against clock values passed in as plain numbers, so no test has
// to wait for an expiry. Cases that leave no state behind share this verifier; those that revoke,
// or need another key or project, build their own. The later tests cover the cache of verified
// tokens, custom tokens, refresh tokens and the signing key kept on disk.
const TokenVerifier kTokens(std::string(32, 'k'), "proj");

TEST(IdToken, VerifiesWithClaimsUntilItExpires) {
  // Signed in at 900, issued at 1000 and valid for 60, so exp is 1060 while auth_time stays 900.
  // The extra role claim ends up beside the standard ones in auth["token"].
  std::string token = kTokens.sign_id_token("u1", "anonymous", 900, 1000, 60, {{"role", "player"}});
  json auth;
  ASSERT_EQ(kTokens.verify(token, 1000, &auth), TokenCheck::ok);
  EXPECT_EQ(auth["uid"], "u1");
  EXPECT_EQ(auth["provider"], "anonymous");
  EXPECT_EQ(auth["token"]["user_id"], "u1");
  EXPECT_EQ(auth["token"]["aud"], "proj");
  EXPECT_EQ(auth["token"]["iss"], "https://securetoken.google.com/proj");
  EXPECT_EQ(auth["token"]["exp"], 1060);
  EXPECT_EQ(auth["token"]["auth_time"], 900);
  EXPECT_EQ(auth["token"]["role"], "player");
  EXPECT_EQ(kTokens.verify(token, 1059, nullptr), TokenCheck::ok);
  // The expiry moment itself is already too late: 1059 passes, 1060 does not.
  EXPECT_EQ(kTokens.verify(token, 1060, nullptr), TokenCheck::expired);
}

TEST(IdToken, TamperedOrForeignTokensAreInvalid) {
  std::string token = kTokens.sign_id_token("u1", "anonymous", 1000, 1000, 60);
  std::size_t dot1 = token.find('.'), dot2 = token.rfind('.');
  // Header, claims and signature for 0, 1 and 2; the claims are the dot2 - dot1 - 1 characters
  // strictly between the dots.
  auto part = [&](int i) { return i == 0 ? token.substr(0, dot1) : i == 1 ? token.substr(dot1 + 1, dot2 - dot1 - 1) : token.substr(dot2 + 1); };
  // Claims of another uid under the original signature.
  std::string other = kTokens.sign_id_token("u2", "anonymous", 1000, 1000, 60);
  std::string swapped = part(0) + "." + other.substr(other.find('.') + 1, other.rfind('.') - other.find('.') - 1) + "." + part(2);
  std::string flipped = token;
  // Falls inside the claims, at their fifth character. Choosing between A and B guarantees a real
  // change whatever stood there.
  flipped[dot1 + 5] = flipped[dot1 + 5] == 'A' ? 'B' : 'A';
  const TokenVerifier other_key(std::string(32, 'x'), "proj");
  const TokenVerifier other_project(std::string(32, 'k'), "other");
  // alg "none" with no signature.
  std::string none = "eyJhbGciOiJub25lIn0." + part(1) + ".";
  // The custom token is signed with the same key, so it must fail for its kind and not for its
  // signature.
  const std::string bad[] = {swapped, flipped, none, part(0) + "." + part(1), token + ".x", "", "a.b.c",
                             kTokens.sign_custom_token("u1", 1000)};
  for (const auto& t : bad) EXPECT_EQ(kTokens.verify(t, 1000, nullptr), TokenCheck::invalid) << t;
  EXPECT_EQ(other_key.verify(token, 1000, nullptr), TokenCheck::invalid);
  // The key is the same here, so the project alone has to cause the refusal.
  EXPECT_EQ(other_project.verify(token, 1000, nullptr), TokenCheck::invalid);
  EXPECT_EQ(kTokens.verify(kTokens.sign_id_token("u1", "anonymous", 9000, 9000, 60), 1000, nullptr), TokenCheck::invalid)
      << "issued in the future";
}

// A token is opened once and remembered; what depends on the moment is still checked on
// every later use, and only the exact text that passed the check is remembered.
TEST(IdToken, ASecondUseStillChecksTimesAndRevocation) {
  TokenVerifier tokens(std::string(32, 'k'), "proj");
  std::string token = tokens.sign_id_token("u1", "anonymous", 1000, 1000, 60);
  json auth;
  ASSERT_EQ(tokens.verify(token, 1000, &auth), TokenCheck::ok);
  json again;
  ASSERT_EQ(tokens.verify(token, 1001, &again), TokenCheck::ok);
  EXPECT_EQ(again, auth);
  EXPECT_EQ(tokens.verify(token, 1060, nullptr), TokenCheck::expired);
  // 600 lies 400 before the issue time of 1000, so the allowed skew has to be smaller than 400.
  EXPECT_EQ(tokens.verify(token, 600, nullptr), TokenCheck::invalid) << "issued more than the skew ahead of this clock";
  std::string flipped = token;
  flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(tokens.verify(flipped, 1001, nullptr), TokenCheck::invalid);
  // The cut-off includes its own moment: the token from 1000 falls, the one from 1001 passes. The
  // first was already remembered, so remembering must not bypass this check.
  tokens.revoke("u1", 1000);
  EXPECT_EQ(tokens.verify(token, 1001, nullptr), TokenCheck::invalid);
  std::string later = tokens.sign_id_token("u1", "anonymous", 1001, 1001, 60);
  EXPECT_EQ(tokens.verify(later, 1002, nullptr), TokenCheck::ok) << "a token issued after the revocation";
}

TEST(VerifiedTokenCache, StaysWithinItsCapacity) {
  VerifiedTokenCache cache(16);  // one per shard
  for (int i = 0; i < 200; ++i) {
    auto entry = std::make_shared<VerifiedTokenCache::Entry>();
    entry->uid = "u" + std::to_string(i);
    cache.add("token" + std::to_string(i), entry);
  }
  int kept = 0;
  for (int i = 0; i < 200; ++i) {
    auto entry = cache.find("token" + std::to_string(i));
    if (!entry) continue;
    ++kept;
    EXPECT_EQ(entry->uid, "u" + std::to_string(i));
  }
  // How many survive depends on how the keys spread over the shards, so the test sets bounds and
  // no exact number.
  EXPECT_GE(kept, 1);
  EXPECT_LE(kept, 16);
  EXPECT_NE(cache.find("token199"), nullptr) << "the newest token is kept";
}

TEST(CustomToken, CarriesUidAndClaimsAndIsNotAnIdToken) {
  std::string token = kTokens.sign_custom_token("player-7", 1000, {{"premium", true}});
  std::string uid;
  json claims;
  ASSERT_EQ(kTokens.verify_custom_token(token, 1000, &uid, &claims), TokenCheck::ok);
  EXPECT_EQ(uid, "player-7");
  EXPECT_EQ(claims, json({{"premium", true}}));
  // 4600 is 3600 after the issue time, the point by which a custom token must have expired.
  EXPECT_EQ(kTokens.verify_custom_token(token, 4600, &uid, &claims), TokenCheck::expired);
  EXPECT_EQ(kTokens.verify_custom_token(kTokens.sign_id_token("u1", "anonymous", 1000, 1000, 60), 1000, &uid, &claims),
            TokenCheck::invalid);
}

TEST(RefreshToken, IsRandomAndStoredOnlyAsItsHash) {
  std::string a = new_refresh_token(), b = new_refresh_token();
  EXPECT_NE(a, b);
  EXPECT_GE(a.size(), 40u);
  // The hash has to be repeatable, or a token presented later could not be matched with its stored
  // hash.
  EXPECT_EQ(hash_refresh_token(a), hash_refresh_token(a));
  EXPECT_NE(hash_refresh_token(a), hash_refresh_token(b));
  EXPECT_EQ(hash_refresh_token(a).find(a), std::string::npos);
}

TEST(SigningKey, IsCreatedOwnerOnlyAndReusedOnTheNextStart) {
  // The process id keeps parallel runs apart. The folder is removed first because a failed ASSERT
  // returns before the cleanup at the end.
  auto dir = std::filesystem::temp_directory_path() / ("dd-key-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::string error;
  auto first = TokenVerifier::open(dir.string(), "proj", &error);
  ASSERT_TRUE(first) << error;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "signing.key").c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto second = TokenVerifier::open(dir.string(), "proj", &error);
  ASSERT_TRUE(second) << error;
  // Signed by the first verifier and checked by the second, which works only if both hold the same
  // key.
  std::string token = first->sign_id_token("u1", "anonymous", 1, 1, 60);
  EXPECT_EQ(second->verify(token, 2, nullptr), TokenCheck::ok);
  // A key file of the wrong length must be reported and not replaced, since a new key would
  // invalidate the tokens already signed.
  std::ofstream(dir / "signing.key", std::ios::trunc) << "short";
  EXPECT_FALSE(TokenVerifier::open(dir.string(), "proj", &error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dd::server
