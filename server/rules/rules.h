#pragma once
// Access rules for the database: a rules file in the hosted database's rules language
// (".read", ".write", ".validate", ".indexOn", "$" wildcards), parsed once and evaluated
// for every request. Parsing is strict: anything the evaluator does not understand is a
// parse error, never a rule that silently passes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/database.h"

namespace dd::server {

struct RulesNode;

class Rules {
 public:
  /// Parses a rules document ({"rules": {...}}); on failure returns nullopt and sets *error
  /// (if given) to a message naming the rule and the problem.
  static std::optional<Rules> parse(const std::string& json_text, std::string* error);

  /// True when `auth` (null = unauthenticated; else {"uid","provider","token"}) may read
  /// `path` of the tree `root`; `now_ms` is the server time in milliseconds.
  bool can_read(const Path& path, const nlohmann::json& auth, const nlohmann::json& root,
                std::int64_t now_ms) const;

  /// True when all `writes` of one request (applied in order; a null value deletes; server
  /// values already resolved) are granted and valid against the tree as it would be after
  /// them. `root_before` is the tree before the request.
  bool can_write(const std::vector<Write>& writes, const nlohmann::json& auth,
                 const nlohmann::json& root_before, std::int64_t now_ms) const;

  /// True when the rules at `path` declare ".indexOn" for `child` (".value" for value order).
  bool has_index(const Path& path, const std::string& child) const;

 private:
  std::shared_ptr<const RulesNode> root_;
};

}  // namespace dd::server
