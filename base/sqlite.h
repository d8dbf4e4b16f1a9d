#pragma once
// A prepared SQLite statement that finalises itself, with chained binds and typed columns.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace dd {

/// One prepared statement; not copyable, movable. Binds copy their text.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  /// Prepares `sql` on `db`; ok() is false when that fails. `persistent` hints that the
  /// statement is kept and run many times.
  SqliteStatement(sqlite3* db, const char* sql, bool persistent = false);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  /// True when the statement was prepared.
  bool ok() const { return s_ != nullptr; }
  /// Clears the previous run and its bindings, ready to bind and step again.
  SqliteStatement& reset();
  /// Binds text (copied) to parameter `i` (from 1).
  SqliteStatement& text(int i, std::string_view value);
  /// Binds a 64-bit integer to parameter `i` (from 1).
  SqliteStatement& integer(int i, std::int64_t value);
  /// One step: SQLITE_ROW, SQLITE_DONE or an error code (SQLITE_ERROR when not prepared).
  int step();
  /// Runs to the end; true when it finished without an error.
  bool run();
  /// Column `i` (from 0) of the current row as text ("" for NULL); may hold any bytes.
  std::string column_text(int i) const;
  /// Column `i` (from 0) of the current row as an integer.
  std::int64_t column_integer(int i) const;

 private:
  sqlite3_stmt* s_ = nullptr;
};

/// Runs one or more statements without results; false with `*error` ("SQLite: ...") on failure.
bool sqlite_exec(sqlite3* db, const char* sql, std::string* error = nullptr);

}  // namespace dd
