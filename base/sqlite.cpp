/*
 * Owns a prepared statement through a handle that is null after a failed prepare or a move.
 * Binding and resetting then do nothing and step() returns SQLITE_ERROR, so a chained call reports
 * the failure at its end. Column reads belong after a step() that returned SQLITE_ROW.
 */
#include "base/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace dd {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql, bool persistent) {
  if (sqlite3_prepare_v3(db, sql, -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &s_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s_);
    s_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(s_); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalised before the new one is taken; without the self-check,
    // moving onto itself would destroy it.
    sqlite3_finalize(s_);
    s_ = std::exchange(other.s_, nullptr);
  }
  return *this;
}

SqliteStatement& SqliteStatement::reset() {
  if (s_) {
    // sqlite3_reset() keeps the bindings, so they are cleared separately; otherwise a parameter
    // left unbound would reuse its previous value.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  return *this;
}

SqliteStatement& SqliteStatement::text(int i, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the view need not outlive it.
  if (s_) sqlite3_bind_text(s_, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::integer(int i, std::int64_t value) {
  if (s_) sqlite3_bind_int64(s_, i, value);
  return *this;
}

int SqliteStatement::step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }

bool SqliteStatement::run() {
  int rc;
  while ((rc = step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

std::string SqliteStatement::column_text(int i) const {
  const unsigned char* t = sqlite3_column_text(s_, i);
  if (!t) return "";
  // The byte count is asked for after the text, since fetching it may convert the column; using it
  // keeps embedded zero bytes.
  return std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s_, i)));
}

std::int64_t SqliteStatement::column_integer(int i) const { return sqlite3_column_int64(s_, i); }

bool sqlite_exec(sqlite3* db, const char* sql, std::string* error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  if (error) *error = std::string("SQLite: ") + (msg ? msg : sqlite3_errmsg(db));
  sqlite3_free(msg);
  return false;
}

}  // namespace dd
