// The rules tree: parsing the rules document and applying it to reads and writes.
//
// .read/.write grant the node and its whole subtree: the first true rule on the way down from
// the root wins. .validate is checked on every node that holds data after the write: the
// written nodes, everything below them and the ancestors whose merged value changes; nodes left
// empty (deleted) are not validated. A named child beats a "$wildcard" sibling.

#include "server/rules/rules.h"

#include "server/core/untrusted_json.h"

#include <map>
#include <set>

#include "server/rules/expr.h"

namespace dd::server {

using nlohmann::json;

// One level of the parsed rules. An absent read or write rule grants nothing, while an absent
// validate rule restricts nothing. A level has at most one wildcard, and its name keys the
// variable map when expressions run.
struct RulesNode {
  std::optional<rules::Expr> read, write, validate;
  std::vector<std::string> index_on;
  std::map<std::string, RulesNode> children;
  std::string wildcard_name;  // "$uid"
  std::unique_ptr<RulesNode> wildcard;

  // The rules child for `key`, binding the wildcard's variable when that is what matched.
  const RulesNode* child(const std::string& key, std::map<std::string, std::string>& vars) const {
    // The exact name is tried first, and a hit leaves vars unbound. With children "admin" and
    // "$uid", key "admin" binds nothing, while "bob" sets vars["$uid"] to "bob".
    auto it = children.find(key);
    if (it != children.end()) return &it->second;
    if (!wildcard) return nullptr;
    vars[wildcard_name] = key;
    return wildcard.get();
  }
};

namespace {

// Bounds the recursion of parse_node and valid_below, which both go one call deeper per rules
// level.
constexpr std::size_t kMaxRulesNesting = 64;

// Fills `node` from one JSON object, recursing into its children. `vars` works as a stack of the
// wildcard names bound above this node and is restored before returning, on failure too. `where`
// only serves the error messages.
bool parse_node(const json& node_json, const std::string& where, std::vector<std::string>& vars, RulesNode& node,
                std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "rules " + (where.empty() ? std::string("/") : where) + ": " + why;
    return false;
  };
  if (!node_json.is_object()) return fail("expected an object");
  for (auto it = node_json.begin(); it != node_json.end(); ++it) {
    const std::string& key = it.key();
    const json& value = *it;
    if (key == ".read" || key == ".write" || key == ".validate") {
      std::string text;
      // A boolean becomes its expression text, so both forms take the same compile path.
      if (value.is_boolean()) text = value.get<bool>() ? "true" : "false";
      else if (value.is_string()) text = value.get<std::string>();
      else return fail(key + " must be a boolean or an expression text");
      std::string why;
      // Only ".read" is compiled without newData, matching can_read, which supplies no tree after
      // the request.
      auto expr = rules::Expr::compile(text, vars, key == ".read", &why);
      if (!expr) return fail(key + ": " + why);
      (key == ".read" ? node.read : key == ".write" ? node.write : node.validate) = std::move(expr);
    } else if (key == ".indexOn") {
      if (value.is_string()) node.index_on.push_back(value.get<std::string>());
      else if (value.is_array()) {
        for (const auto& name : value) {
          if (!name.is_string()) return fail(".indexOn must list names");
          node.index_on.push_back(name.get<std::string>());
        }
      } else {
        return fail(".indexOn must be a name or a list of names");
      }
    } else if (!key.empty() && key[0] == '.') {
      // An unknown dot key, such as a misspelt ".raed", stops the parse instead of being dropped
      // or taken for a child name.
      return fail("unsupported rule " + key);
    } else if (key.empty() || key.find_first_of("/#[]") != std::string::npos ||
               key.find('$', 1) != std::string::npos) {
      // A "$" is accepted only as the first character: "a$b" ends here, "$uid" goes on to the
      // wildcard branch.
      return fail("invalid key \"" + key + "\"");
    } else if (key[0] == '$') {
      if (node.wildcard) return fail("two wildcards " + node.wildcard_name + " and " + key + " at one level");
      // Bindings are keyed by name, so a nested reuse would overwrite the outer value. Wildcards
      // in separate branches may share a name, because each is popped after its subtree.
      for (const auto& v : vars)
        if (v == key) return fail("wildcard " + key + " is already in use above");
      node.wildcard_name = key;
      node.wildcard = std::make_unique<RulesNode>();
      // The name is in scope for the rules below the wildcard, not for those of the node that
      // declares it.
      vars.push_back(key);
      bool ok = parse_node(value, where + "/" + key, vars, *node.wildcard, error);
      vars.pop_back();
      if (!ok) return false;
    } else {
      // The child is created in place before it is parsed. A failure leaves a partial tree, which
      // Rules::parse discards.
      if (!parse_node(value, where + "/" + key, vars, node.children[key], error)) return false;
    }
  }
  return true;
}

// The context of one request. It borrows everything, so it must not outlive the caller's locals.
// `after` is null for reads, and the valid functions dereference it, so they are for writes only.
struct Checker {
  const RulesNode& root;
  const json& auth;
  std::int64_t now_ms;
  const rules::Overlay* before;
  const rules::Overlay* after;

  bool run(const rules::Expr& e, const Path& path, const std::map<std::string, std::string>& vars) const {
    rules::Scope scope{&auth, now_ms, before, after, &path, &vars};
    return e.evaluate(scope);
  }

  // Walks from the root towards `path`, calling visit(node, path so far, vars) at each level
  // that has rules; returns the node at `path` (nullptr when the rules stop before it).
  template <typename Visit>
  const RulesNode* walk(const Path& path, std::map<std::string, std::string>& vars, Visit visit) const {
    const RulesNode* node = &root;
    Path here;
    for (std::size_t depth = 0;; ++depth) {
      // The visit comes before the depth test, so both the root and the target are visited: path
      // users/bob gives three visits. A true result stops the walk and also returns nullptr, so
      // callers need their own flag to tell the two cases apart.
      if (visit(*node, here, vars)) return nullptr;
      if (depth == path.size()) return node;
      node = node->child(path[depth], vars);
      if (!node) return nullptr;
      here.push_back(path[depth]);
    }
  }

  bool granted(const Path& path, bool write) const {
    bool ok = false;
    std::map<std::string, std::string> vars;
    walk(path, vars, [&](const RulesNode& node, const Path& here, const auto& v) {
      const auto& rule = write ? node.write : node.read;
      // Overwritten at each level. Since a true value ends the walk, the flag stays false unless
      // some level granted access; with no rule on the way, access is denied.
      ok = rule && run(*rule, here, v);
      return ok;  // stop at the first grant
    });
    return ok;
  }

  bool valid_here(const RulesNode& node, const Path& here, const std::map<std::string, std::string>& vars,
                  std::set<Path>& seen) const {
    if (!node.validate || !after->at(here)) return true;
    // Marks the path before its rule runs, so writes to a/b and a/c check their common ancestors
    // once. Skipping a repeat cannot hide a failure, because the first failure ends the whole
    // request.
    if (!seen.insert(here).second) return true;
    return run(*node.validate, here, vars);
  }

  bool valid_below(const RulesNode& node, Path& here, std::map<std::string, std::string>& vars,
                   std::set<Path>& seen) const {
    // Without rules further down there is nothing to check, so large data is not walked.
    if (node.children.empty() && !node.wildcard) return true;
    const json* value = after->at(here);
    if (!value || !value->is_object()) return true;
    for (auto it = value->begin(); it != value->end(); ++it) {
      // Each key gets its own copy, so a wildcard bound for one sibling does not leak into the
      // next.
      auto child_vars = vars;
      const RulesNode* child = node.child(it.key(), child_vars);
      if (!child) continue;
      here.push_back(it.key());
      bool ok = valid_here(*child, here, child_vars, seen) && valid_below(*child, here, child_vars, seen);
      // Popped before the result is tested, so `here` is back at the parent on every return.
      here.pop_back();
      if (!ok) return false;
    }
    return true;
  }

  bool valid(const Path& path, std::set<Path>& seen) const {
    std::map<std::string, std::string> vars;
    bool ok = true;
    const RulesNode* node = walk(path, vars, [&](const RulesNode& n, const Path& here, const auto& v) {
      ok = valid_here(n, here, v, seen);
      return !ok;
    });
    // Tested before `node`, because walk returns nullptr both for a failed rule and when the rules
    // end above the path. Only the second case is valid.
    if (!ok) return false;
    if (!node) return true;
    Path here = path;
    return valid_below(*node, here, vars, seen);
  }
};

}  // namespace

std::optional<Rules> Rules::parse(const std::string& json_text, std::string* error) {
  // The rules tree is walked recursively: its nesting is bounded before it is read.
  if (!json_nesting_within(json_text, kMaxRulesNesting)) {
    if (error) *error = "rules: nested more than " + std::to_string(kMaxRulesNesting) + " levels deep";
    return std::nullopt;
  }
  // Exceptions are off, so malformed text yields a discarded value, tested next.
  json doc = json::parse(json_text, nullptr, false, /*ignore_comments=*/true);
  if (doc.is_discarded() || !doc.is_object()) {
    if (error) *error = "rules: not a JSON object";
    return std::nullopt;
  }
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.key() != "rules") {
      if (error) *error = "rules: unknown top-level member \"" + it.key() + "\"";
      return std::nullopt;
    }
  }
  if (!doc.contains("rules")) {
    if (error) *error = "rules: missing \"rules\"";
    return std::nullopt;
  }
  auto node = std::make_shared<RulesNode>();
  std::vector<std::string> vars;
  if (!parse_node(doc["rules"], "", vars, *node, error)) return std::nullopt;
  Rules r;
  // The tree becomes const here, and copies of Rules share it.
  r.root_ = std::move(node);
  return r;
}

bool Rules::can_read(const Path& path, const json& auth, const json& root, std::int64_t now_ms) const {
  rules::Overlay before(root, nullptr);
  Checker c{*root_, auth, now_ms, &before, nullptr};
  return c.granted(path, false);
}

// Every write must be granted before any validation runs, and one refusal rejects the whole
// request. Both steps see newData with all the writes applied, so a rule on one path can depend on
// another write of the same request.
bool Rules::can_write(const std::vector<Write>& writes, const json& auth, const json& root_before,
                      std::int64_t now_ms) const {
  rules::Overlay before(root_before, nullptr);
  rules::Overlay after(root_before, &writes);
  Checker c{*root_, auth, now_ms, &before, &after};
  for (const auto& w : writes)
    if (!c.granted(w.path, true)) return false;
  std::set<Path> seen;
  for (const auto& w : writes)
    if (!c.valid(w.path, seen)) return false;
  return true;
}

// Looks only at the node matching the full path; an index declared on an ancestor does not count.
// The bindings are collected just because child() needs somewhere to put them.
bool Rules::has_index(const Path& path, const std::string& child) const {
  const RulesNode* node = root_.get();
  std::map<std::string, std::string> vars;
  for (const auto& key : path) {
    node = node->child(key, vars);
    if (!node) return false;
  }
  for (const auto& name : node->index_on)
    if (name == child) return true;
  return false;
}

}  // namespace dd::server
