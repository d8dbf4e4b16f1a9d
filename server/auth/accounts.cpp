/*
 * Keeps accounts, refresh-token hashes and a record of removed accounts in one SQLite database,
 * and holds small helpers for the HTTP side: new uids, JSON error bodies, the CORS preflight reply
 * and reading the Authorization header. A store comes from open(), which creates the tables, so
 * the later queries can rely on them. The queries share one connection and take mutex_ for their
 * whole run, reading of rows included. The helpers after the store touch no shared state.
 */
#include "server/auth/accounts.h"

#include <sqlite3.h>

#include <openssl/rand.h>

#include "base/sqlite.h"

namespace dd::server {

using nlohmann::json;

using Statement = SqliteStatement;

std::unique_ptr<AccountStore> AccountStore::open(const std::string& sqlite_path, std::string* error) {
  std::unique_ptr<AccountStore> store(new AccountStore());
  // SQLite normally hands back a handle even when opening fails, so the error text can be read
  // from it and the destructor closes it.
  if (sqlite3_open_v2(sqlite_path.c_str(), &store->sql_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    if (error) *error = "cannot open " + sqlite_path + ": " + sqlite3_errmsg(store->sql_);
    return nullptr;
  }
  // When another connection holds the lock, a statement retries for up to 5 seconds before it
  // fails as busy.
  sqlite3_busy_timeout(store->sql_, 5000);
  // WAL lets readers go on during a write, and FULL syncs the log at each commit so that a power
  // cut does not undo it. Each CREATE has IF NOT EXISTS, so reopening an existing database keeps
  // its rows.
  if (!store->exec("PRAGMA journal_mode=WAL") || !store->exec("PRAGMA synchronous=FULL") ||
      !store->exec("CREATE TABLE IF NOT EXISTS accounts (uid TEXT PRIMARY KEY, provider TEXT NOT NULL, "
                   "created_ms INTEGER NOT NULL, last_login_ms INTEGER NOT NULL, claims TEXT NOT NULL DEFAULT '{}')") ||
      !store->exec("CREATE TABLE IF NOT EXISTS refresh_tokens (hash TEXT PRIMARY KEY, uid TEXT NOT NULL, "
                   "created_ms INTEGER NOT NULL)") ||
      !store->exec("CREATE INDEX IF NOT EXISTS refresh_tokens_uid ON refresh_tokens(uid)") ||
      !store->exec("CREATE TABLE IF NOT EXISTS removed_accounts (uid TEXT PRIMARY KEY, removed_ms INTEGER NOT NULL)")) {
    if (error) *error = "cannot set up " + sqlite_path + ": " + sqlite3_errmsg(store->sql_);
    return nullptr;
  }
  return store;
}

AccountStore::~AccountStore() { sqlite3_close(sql_); }

// Takes no lock: remove() calls it with mutex_ already held.
bool AccountStore::exec(const char* sql) { return sqlite3_exec(sql_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::optional<Account> AccountStore::find(const std::string& uid) {
  std::lock_guard lock(mutex_);
  Statement st(sql_, "SELECT provider, created_ms, last_login_ms, claims FROM accounts WHERE uid = ?");
  st.text(1, uid);
  if (st.step() != SQLITE_ROW) return std::nullopt;
  // Parsing without exceptions: damaged text gives a discarded value, which is not an object and
  // so becomes empty claims below.
  json claims = json::parse(st.column_text(3), nullptr, false);
  return Account{uid, st.column_text(0), st.column_integer(1), st.column_integer(2),
                 claims.is_object() ? claims : json::object()};
}

// A uid that already exists breaks the primary key, so the result is false and the old row stays.
bool AccountStore::create(const Account& a) {
  std::lock_guard lock(mutex_);
  Statement st(sql_, "INSERT INTO accounts (uid, provider, created_ms, last_login_ms, claims) VALUES (?, ?, ?, ?, ?)");
  st.text(1, a.uid).text(2, a.provider).integer(3, a.created_ms).integer(4, a.last_login_ms).text(5, a.claims.dump());
  return st.step() == SQLITE_DONE;
}

// True means the statement ran; an unknown uid updates no row and still gives true.
bool AccountStore::touch_login(const std::string& uid, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Statement st(sql_, "UPDATE accounts SET last_login_ms = ? WHERE uid = ?");
  st.integer(1, now_ms).text(2, uid);
  return st.step() == SQLITE_DONE;
}

bool AccountStore::add_refresh_token(const std::string& uid, const std::string& token_hash, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Statement st(sql_, "INSERT INTO refresh_tokens (hash, uid, created_ms) VALUES (?, ?, ?)");
  st.text(1, token_hash).text(2, uid).integer(3, now_ms);
  return st.step() == SQLITE_DONE;
}

std::optional<std::string> AccountStore::uid_for_refresh_token(const std::string& token_hash) {
  std::lock_guard lock(mutex_);
  Statement st(sql_, "SELECT uid FROM refresh_tokens WHERE hash = ?");
  st.text(1, token_hash);
  if (st.step() != SQLITE_ROW) return std::nullopt;
  return st.column_text(0);
}

// The three changes share one transaction, so a failed step rolls back the earlier ones. IMMEDIATE
// takes the write lock at the start instead of at the first DELETE. Removing a uid again replaces
// its removal time.
bool AccountStore::remove(const std::string& uid, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (!exec("BEGIN IMMEDIATE")) return false;
  Statement a(sql_, "DELETE FROM refresh_tokens WHERE uid = ?");
  Statement b(sql_, "DELETE FROM accounts WHERE uid = ?");
  Statement c(sql_, "INSERT OR REPLACE INTO removed_accounts (uid, removed_ms) VALUES (?, ?)");
  a.text(1, uid);
  b.text(1, uid);
  c.text(1, uid).integer(2, now_ms);
  bool ok = a.step() == SQLITE_DONE && b.step() == SQLITE_DONE && c.step() == SQLITE_DONE;
  exec(ok ? "COMMIT" : "ROLLBACK");
  return ok;
}

// The bound is inclusive: since_ms 1000 also returns an account removed at 1000. The rows come in
// no promised order.
std::vector<std::pair<std::string, std::int64_t>> AccountStore::removed_since(std::int64_t since_ms) {
  std::lock_guard lock(mutex_);
  Statement st(sql_, "SELECT uid, removed_ms FROM removed_accounts WHERE removed_ms >= ?");
  st.integer(1, since_ms);
  std::vector<std::pair<std::string, std::int64_t>> out;
  while (st.step() == SQLITE_ROW) out.emplace_back(st.column_text(0), st.column_integer(1));
  return out;
}

std::string new_uid() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // Each round draws 32 bytes for 28 characters; bytes from 248 up are skipped, so another round
  // runs if too few remain. Byte 247 gives 247 % 62 = 61, the last character, '9'.
  while (out.size() < 28) {
    unsigned char bytes[32];
    // Without random bytes the uid could be predictable, so the process stops.
    if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
    for (unsigned char b : bytes)
      if (b < 248 && out.size() < 28) out += kAlphabet[b % 62];  // 248 = 4 * 62: no bias
  }
  return out;
}

HttpResponse identity_error(int status, const std::string& message, const char* status_name) {
  json error = {{"code", status},
                {"message", message},
                {"errors", json::array({{{"message", message}, {"domain", "global"}, {"reason", "invalid"}}})}};
  if (status_name) error["status"] = status_name;
  HttpResponse res;
  res.status = status;
  // Invalid UTF-8 in the message is replaced; the default handler would throw here.
  res.body = json{{"error", error}}.dump(-1, ' ', false, json::error_handler_t::replace);
  return res;
}

HttpResponse preflight_reply() {
  HttpResponse res;
  res.status = 204;
  res.headers = {{"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS"},
                 {"Access-Control-Allow-Headers",
                  "Authorization, Content-Type, X-Goog-Upload-Protocol, X-Goog-Upload-Command, "
                  "X-Firebase-Storage-Version, Access-Control-Allow-Credentials, Access-Control-Allow-Origin"},
                 {"Access-Control-Max-Age", "3600"}};
  return res;
}

// Scheme names match exactly, case and trailing space included: "Firebase abc" gives "abc", while
// "bearer abc" gives the same empty string as a missing header.
std::string bearer_token(const HttpRequest& req) {
  const std::string* h = req.header("authorization");
  if (!h) return "";
  for (const char* scheme : {"Bearer ", "Firebase "}) {
    std::string s(scheme);
    if (h->compare(0, s.size(), s) == 0) return h->substr(s.size());
  }
  return "";
}

}  // namespace dd::server
