#pragma once
// An in-process droplane-server for the server's fuzz targets: the database in a fresh folder
// on a RAM disk holding a small game (three players, a match in play, an open match with its
// code, private records), the shipped rules, a token verifier with a fixed key and the
// database, function and storage routes (with the functions' write hook). Requests go to the router as the HTTP layer hands them over, without a
// socket, so one input costs microseconds.
//
// DD_FUZZ_TRACE=1 in the environment prints every request and its answer.
//
// What counts as a fault besides a crash: a handler that throws or answers 500 (the transport
// would hide it behind "Internal error."), and a 200 JSON answer whose body is not JSON.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/http/router.h"

namespace dd::server {
class Database;
class Rules;
}  // namespace dd::server

namespace dd::fuzz {

/// Who sends a request: nobody, the admin secret, or the ID token of a player. Players one and
/// two play the match "u1u2"; the stranger owns the open match "open" and its code "ABCD".
enum class Caller { nobody, admin, player_one, player_two, stranger };
inline constexpr int kCallerCount = 5;

/// The caller named by `byte` (any value picks one).
Caller caller_from(std::uint8_t byte);

class FuzzServer {
 public:
  /// The one server of this process, made on first use; its folder is removed at exit.
  static FuzzServer& instance();
  ~FuzzServer();

  /// Answers `method` on `target` (as received: still percent-encoded, with its query) with
  /// `body` and one `header` line ("Name: value", may be empty), the caller's credential added
  /// as each service takes it. A malformed target answers 400 as the transport does. Aborts on
  /// a handler that throws or answers 500, and on a 200 JSON answer that does not parse.
  server::HttpResponse send(const std::string& method, const std::string& target, std::string body, Caller who,
                            const std::string& header = "");

  /// Puts the starting tree back (after a write went through).
  void reset();

  server::Database& database();
  const server::Rules& rules() const;
  /// The rules' view of `who` ({"uid", "provider", "token"}), null for nobody and admin.
  nlohmann::json auth(Caller who) const;
  /// The fixed server time, milliseconds.
  std::int64_t now_ms() const;
  /// The tree as the database stores it at the start (arrays as objects keyed "0".."n").
  const nlohmann::json& starting_tree() const;

 private:
  FuzzServer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The bytes as text, and the input split at its first newline (the rest empty without one).
std::string_view as_text(const std::uint8_t* data, std::size_t size);
std::pair<std::string_view, std::string_view> split_first_line(std::string_view text);

/// Ends the process with `what` on standard error: a fault the fuzzer must report.
[[noreturn]] void fault(const std::string& what);

}  // namespace dd::fuzz
