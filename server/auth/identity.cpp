// The identity service (anonymous sign-up, custom-token sign-in, account information, account
// deletion) and the token service (refresh token -> ID token).

#include "server/core/untrusted_json.h"
#include "server/auth/identity.h"

#include <filesystem>
#include <optional>
#include <variant>

#include "server/auth/accounts.h"
#include "server/core/rate_limit.h"
#include "server/auth/tokens.h"
#include "server/core/context.h"
#include "server/core/log.h"
#include "server/db/database.h"

namespace dd::server {

using nlohmann::json;

namespace {

// The same prefix is registered with the router and cut off the path in identity() to leave the
// operation name.
constexpr const char* kIdentityPrefix = "/identitytoolkit/v3/relyingparty/";
constexpr int kStartRanking = 1000;

// Decodes one form name or value: '+' becomes a space and %XX becomes one byte, so "a%2Bb+c" gives
// "a+b c". A '%' without two hex digits after it is kept as it stands, so "5%" stays "5%" and
// std::stoi is only given valid hex.
std::string form_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The token service takes a form body; a JSON body is accepted as well.
json read_form(const std::string& body) {
  json out = json::object();
  // A form body does not parse as a JSON object, so it falls through to the splitting below. JSON
  // of another kind, such as a bare number, goes the same way.
  json as_json = parse_untrusted_json(body).value_or(json());
  if (as_json.is_object()) return as_json;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t amp = body.find('&', start);
    if (amp == std::string::npos) amp = body.size();
    std::string pair = body.substr(start, amp - start);
    std::size_t eq = pair.find('=');
    // Splits at the first '=', so later ones stay in the value. A name without '=' gets an empty
    // value, empty pairs as in "a=1&&b=2" are skipped, and a repeated name keeps its last value.
    if (!pair.empty()) out[form_decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : form_decode(pair.substr(eq + 1));
    start = amp + 1;
  }
  return out;
}

// Serializes with the replace handler: bytes that are not valid UTF-8 become the replacement
// character, where the default handler would throw out of the request handler.
HttpResponse ok_json(const json& body) {
  HttpResponse res;
  res.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return res;
}

// Serves both route groups over one account store. Sign-in requests make sure of the account and
// its user node first and open the session last, so a token is handed out only when both exist.
class IdentityService {
 public:
  IdentityService(ServerContext& ctx, std::unique_ptr<AccountStore> accounts) : ctx_(ctx), accounts_(std::move(accounts)) {
    // Tokens of accounts deleted within a token's lifetime stay refused across a restart.
    const std::int64_t since = ctx_.now_ms() - std::int64_t{ctx_.config.token_lifetime_s} * 1000 - 600'000;
    // Revocations live only in the token verifier's memory, so they are rebuilt here from the
    // stored removals. The window is the token lifetime plus ten minutes: with 3600 s it reaches
    // back 4,200,000 ms. The store keeps milliseconds, the verifier takes seconds.
    for (const auto& [uid, at_ms] : accounts_->removed_since(since)) ctx_.tokens->revoke(uid, at_ms / 1000);
  }

  HttpResponse identity(const HttpRequest& req) {
    // Preflights are answered before the key and the method are looked at, so an OPTIONS request
    // needs no key.
    if (req.method == "OPTIONS") return preflight_reply();
    if (auto bad = check_key(req)) return *bad;
    if (req.method != "POST") return identity_error(404, "Not Found", "NOT_FOUND");
    // An empty body counts as an empty object, and the operation then reports which member it
    // misses. A body that does not parse becomes null and is refused by the object check.
    json body = req.body.empty() ? json::object() : parse_untrusted_json(req.body).value_or(json());
    if (!body.is_object()) return identity_error(400, "Invalid JSON payload received.", "INVALID_ARGUMENT");
    // Relies on the route prefix: a path shorter than the prefix would make substr throw.
    std::string op = req.path.substr(std::string(kIdentityPrefix).size());
    if (op == "signupNewUser") {
      // Only sign-up is limited here, by the caller's address, as each call creates a new account.
      // Without a configured limiter there is no limit.
      if (ctx_.limits && !ctx_.limits->signups.allow(peer_address(req.peer), ctx_.now_ms()))
        return identity_error(429, "TOO_MANY_ATTEMPTS_TRY_LATER", "RESOURCE_EXHAUSTED");
      return signup(body);
    }
    if (op == "verifyCustomToken") return verify_custom(body);
    if (op == "getAccountInfo") return account_info(body);
    if (op == "deleteAccount") return delete_account(body);
    return identity_error(404, "Not Found", "NOT_FOUND");
  }

  HttpResponse token(const HttpRequest& req) {
    if (req.method == "OPTIONS") return preflight_reply();
    if (auto bad = check_key(req)) return *bad;
    if (req.method != "POST") return identity_error(404, "Not Found", "NOT_FOUND");
    json form = read_form(req.body);
    // Reads a member as text; one that is missing or not a string reads as empty, so a JSON body
    // with a number there gets the same error as one without the member.
    auto text = [&](const char* name) {
      auto it = form.find(name);
      return it != form.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (text("grant_type") != "refresh_token") return identity_error(400, "INVALID_GRANT_TYPE");
    std::string refresh = text("refresh_token");
    if (refresh.empty()) return identity_error(400, "MISSING_REFRESH_TOKEN");
    // The store knows only hashes, so the presented token is hashed the same way before the
    // lookup.
    auto uid = accounts_->uid_for_refresh_token(hash_refresh_token(refresh));
    if (!uid) return identity_error(400, "INVALID_REFRESH_TOKEN");
    auto account = accounts_->find(*uid);
    // Removing an account removes its refresh tokens too, so this answers a removal that falls
    // between the two lookups.
    if (!account) return identity_error(400, "USER_NOT_FOUND");
    std::int64_t now_ms = ctx_.now_ms();
    // The claims come from the stored account, and auth_time stays at the last sign-in, since a
    // refresh is not a new login. Only the issue and expiry times move on.
    std::string id_token = ctx_.tokens->sign_id_token(*uid, account->provider, account->last_login_ms / 1000,
                                                      now_ms / 1000, ctx_.config.token_lifetime_s, account->claims);
    // The refresh token is not replaced: the caller gets back the one it sent. The ID token also
    // serves as the access token, and expires_in is a string of seconds.
    return ok_json({{"access_token", id_token},
                    {"expires_in", std::to_string(ctx_.config.token_lifetime_s)},
                    {"token_type", "Bearer"},
                    {"refresh_token", refresh},
                    {"id_token", id_token},
                    {"user_id", *uid},
                    {"project_id", ctx_.tokens->project_id()}});
  }

 private:
  // Returns the error to answer, or nullopt when the request may go on. An empty configured key
  // turns the check off.
  std::optional<HttpResponse> check_key(const HttpRequest& req) const {
    const std::string& expected = ctx_.config.api_key;
    const std::string* key = req.param("key");
    if (expected.empty() || (key && *key == expected)) return std::nullopt;
    return identity_error(400, "API key not valid. Please pass a valid API key.", "INVALID_ARGUMENT");
  }

  // The account's user node holds its own uid, and a ranking from the start (1000).
  bool ensure_user_node(const std::string& uid) {
    Database::WritePlan plan = [&](const json& root, std::vector<Write>& writes, WriteResult&) {
      // Each member is written only when absent, so a repeated sign-in leaves a ranking that has
      // changed since alone, and a node lacking one of the two is completed.
      if (!find_node(root, {"Users", uid, "uid"})) writes.push_back({{"Users", uid, "uid"}, uid});
      if (!find_node(root, {"Users", uid, "ranking"})) writes.push_back({{"Users", uid, "ranking"}, kStartRanking});
      return true;
    };
    WriteResult r = ctx_.db->transact({}, plan, nullptr, json(), ctx_.now_ms());
    if (r.ok) return true;
    if (ctx_.log) ctx_.log->line("SRV: cannot create the user node of a new account: " + r.error);
    return false;
  }

  // A session for `account`: a new refresh token (stored hashed) and an ID token.
  std::optional<std::pair<std::string, std::string>> start_session(const Account& account) {
    std::int64_t now_ms = ctx_.now_ms();
    std::string refresh = new_refresh_token();
    // The hash has to be stored before anything is returned, otherwise the client would hold a
    // refresh token that token() does not know.
    if (!accounts_->add_refresh_token(account.uid, hash_refresh_token(refresh), now_ms)) return std::nullopt;
    accounts_->touch_login(account.uid, now_ms);
    // Both auth_time and the issue time are now. `account` was read before touch_login, so its
    // last_login_ms may still be that of the previous session.
    std::string id_token = ctx_.tokens->sign_id_token(account.uid, account.provider, now_ms / 1000, now_ms / 1000,
                                                      ctx_.config.token_lifetime_s, account.claims);
    return std::make_pair(id_token, refresh);
  }

  HttpResponse internal_error() { return identity_error(500, "INTERNAL_ERROR", "INTERNAL"); }

  HttpResponse signup(const json& body) {
    if (body.contains("email") || body.contains("password"))
      return identity_error(400, "OPERATION_NOT_ALLOWED : only anonymous accounts are enabled");
    std::int64_t now_ms = ctx_.now_ms();
    Account account{new_uid(), "anonymous", now_ms, now_ms};
    if (!accounts_->create(account)) return internal_error();
    // Undoes the account when its user node cannot be written, so that no account without a node
    // is left behind.
    if (!ensure_user_node(account.uid)) {
      accounts_->remove(account.uid, now_ms);
      return internal_error();
    }
    auto session = start_session(account);
    if (!session) return internal_error();
    return ok_json({{"kind", "identitytoolkit#SignupNewUserResponse"},
                    {"idToken", session->first},
                    {"refreshToken", session->second},
                    {"expiresIn", std::to_string(ctx_.config.token_lifetime_s)},
                    {"localId", account.uid},
                    {"email", ""}});
  }

  HttpResponse verify_custom(const json& body) {
    auto token = body.find("token");
    if (token == body.end() || !token->is_string()) return identity_error(400, "MISSING_CUSTOM_TOKEN");
    std::string uid;
    json claims;
    if (ctx_.tokens->verify_custom_token(*token, ctx_.now_ms() / 1000, &uid, &claims) != TokenCheck::ok)
      return identity_error(400, "INVALID_CUSTOM_TOKEN");
    // The uid is chosen by whoever minted the token and becomes a path step under "Users", so it
    // must also pass the database's rules for keys.
    if (!key_problem(uid).empty()) return identity_error(400, "INVALID_CUSTOM_TOKEN");
    auto account = accounts_->find(uid);
    bool is_new = !account;
    // The token's claims are stored only when the account is created. For a known uid the stored
    // claims go into the ID token.
    if (is_new) {
      std::int64_t now_ms = ctx_.now_ms();
      account = Account{uid, "custom", now_ms, now_ms, claims};
      // create() also fails when another request has added the same uid since the lookup above.
      // The second find() then picks up that account, and only if it finds none is this an error.
      if (!accounts_->create(*account) && !(account = accounts_->find(uid))) return internal_error();
    }
    // Runs for known accounts as well, so a node that could not be written at an earlier sign-in
    // is made up for at the next one.
    if (!ensure_user_node(uid)) return internal_error();
    auto session = start_session(*account);
    if (!session) return internal_error();
    return ok_json({{"kind", "identitytoolkit#VerifyCustomTokenResponse"},
                    {"idToken", session->first},
                    {"refreshToken", session->second},
                    {"expiresIn", std::to_string(ctx_.config.token_lifetime_s)},
                    {"isNewUser", is_new}});
  }

  // The account an "idToken" member names, or the error to answer.
  std::variant<Account, HttpResponse> caller(const json& body) {
    auto token = body.find("idToken");
    if (token == body.end() || !token->is_string()) return identity_error(400, "MISSING_ID_TOKEN");
    json auth;
    if (ctx_.tokens->verify(*token, ctx_.now_ms() / 1000, &auth) != TokenCheck::ok)
      return identity_error(400, "INVALID_ID_TOKEN");
    // A token that verifies always has a non-empty string uid, so get() cannot fail here. The
    // account is still looked up, as a token can outlive it.
    auto account = accounts_->find(auth["uid"].get<std::string>());
    if (!account) return identity_error(400, "USER_NOT_FOUND");
    return *account;
  }

  HttpResponse account_info(const json& body) {
    auto who = caller(body);
    if (auto* error = std::get_if<HttpResponse>(&who)) return *error;
    const Account& a = std::get<Account>(who);
    // Anonymous and custom accounts have no provider entries, so the game counts them as anonymous.
    json user = {{"localId", a.uid},
                 {"emailVerified", false},
                 {"disabled", false},
                 {"validSince", std::to_string(a.created_ms / 1000)},
                 {"createdAt", std::to_string(a.created_ms)},
                 {"lastLoginAt", std::to_string(a.last_login_ms)},
                 {"customAuth", a.provider == "custom"}};
    return ok_json({{"kind", "identitytoolkit#GetAccountInfoResponse"}, {"users", json::array({user})}});
  }

  HttpResponse delete_account(const json& body) {
    auto who = caller(body);
    if (auto* error = std::get_if<HttpResponse>(&who)) return *error;
    const std::string uid = std::get<Account>(who).uid;
    // The stored removal comes first: if it fails, nothing is revoked and the account goes on
    // working. The revocation after it stops ID tokens already issued in this process; after a
    // restart the constructor restores it from the store.
    if (!accounts_->remove(uid, ctx_.now_ms())) return internal_error();
    ctx_.tokens->revoke(uid, ctx_.now_ms() / 1000);
    return ok_json({{"kind", "identitytoolkit#DeleteAccountResponse"}});
  }

  // Held by reference, so the context must outlive the service, which the route handlers keep
  // alive.
  ServerContext& ctx_;
  std::unique_ptr<AccountStore> accounts_;
};

}  // namespace

void register_identity_routes(Router& router, ServerContext& ctx) {
  std::string error;
  auto accounts = AccountStore::open((std::filesystem::path(ctx.config.data_dir) / "accounts.sqlite").string(), &error);
  // The service uses the token signer already in its constructor, so a missing one has to be
  // caught here. The routes are still registered and answer 503, which tells clients that sign-in
  // is down and not that the path is unknown.
  if (!accounts || !ctx.tokens) {
    if (ctx.log) ctx.log->line("SRV: sign-in is not available: " + (accounts ? std::string("no token signer") : error));
    Handler unavailable = [](const HttpRequest&) { return identity_error(503, "UNAVAILABLE", "UNAVAILABLE"); };
    router.add_prefix("*", kIdentityPrefix, unavailable);
    router.add_prefix("*", "/v1/token", unavailable);
    return;
  }
  // Both handlers share ownership, so the service and its account store live as long as either
  // route does.
  auto service = std::make_shared<IdentityService>(ctx, std::move(accounts));
  router.add_prefix("*", kIdentityPrefix, [service](const HttpRequest& req) { return service->identity(req); });
  router.add_prefix("*", "/v1/token", [service](const HttpRequest& req) { return service->token(req); });
}

}  // namespace dd::server
