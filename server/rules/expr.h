#pragma once
// Internal to the rules module: the expression language of one rule (".read", ".write",
// ".validate"), compiled to a small tree and evaluated against snapshots of the database.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/database.h"

namespace dd::server::rules {

/// The tree before a request, with the request's writes laid over it. Looking at a node that
/// no write touches costs nothing; a node with writes below it is built once and cached.
class Overlay {
 public:
  Overlay(const nlohmann::json& base, const std::vector<Write>* writes) : base_(base), writes_(writes) {}
  /// Value at `path` (nullptr when absent).
  const nlohmann::json* at(const Path& path) const;

 private:
  const nlohmann::json& base_;
  const std::vector<Write>* writes_;
  mutable std::map<Path, std::unique_ptr<nlohmann::json>> built_;
};

/// A position in an overlay: what `root`, `data` and `newData` are.
struct Snapshot {
  const Overlay* tree = nullptr;
  Path path;
};

/// What an expression sees while it runs.
struct Scope {
  const nlohmann::json* auth = nullptr;  // null JSON = unauthenticated
  std::int64_t now_ms = 0;
  const Overlay* before = nullptr;  // root and data
  const Overlay* after = nullptr;   // newData; nullptr in .read
  const Path* path = nullptr;       // the rule's location
  const std::map<std::string, std::string>* vars = nullptr;  // "$name" -> key
};

struct Node;

/// A compiled rule expression.
class Expr {
 public:
  /// Compiles `text`. `vars` are the wildcard names in scope ("$uid"); `in_read` forbids
  /// newData. Returns nullopt and sets *error for anything not understood.
  static std::optional<Expr> compile(const std::string& text, const std::vector<std::string>& vars,
                                     bool in_read, std::string* error);
  /// Runs the expression; an error while running (a method on a missing value, a type
  /// mismatch) or a result that is not a boolean counts as false.
  bool evaluate(const Scope& scope) const;

 private:
  std::shared_ptr<const Node> node_;
};

}  // namespace dd::server::rules
