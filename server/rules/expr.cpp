// Rule expressions: tokenizer, recursive-descent parser, evaluator.
//
// Index: Overlay (tree + writes) / tokens / parser / values / evaluator.

#include "server/rules/expr.h"

#include "base/utf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <variant>

namespace dd::server::rules {

using nlohmann::json;

// ---------------------------------------------------------------- Overlay

namespace {

// A path is a prefix of itself, so a write at exactly the path asked for covers it. The size test
// comes first to keep std::equal inside `path`.
bool is_prefix(const Path& prefix, const Path& path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// A stored null counts as absent. An array answers to plain decimal keys, "0" or "12" but not
// "012", and the limit of nine digits keeps std::stoul within range.
const json* child_of(const json& node, const std::string& key) {
  if (node.is_object()) {
    auto it = node.find(key);
    return it == node.end() || it->is_null() ? nullptr : &*it;
  }
  if (node.is_array() && !key.empty() && key.size() < 10 &&
      std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      (key == "0" || key[0] != '0')) {
    std::size_t index = std::stoul(key);
    if (index < node.size() && !node[index].is_null()) return &node[index];
  }
  return nullptr;
}

// An empty range gives back `from` itself, unless it is null. The result points into the tree
// passed in, so it lives no longer than that tree.
const json* walk(const json& from, Path::const_iterator begin, Path::const_iterator end) {
  const json* node = &from;
  if (node->is_null()) return nullptr;
  for (auto it = begin; it != end; ++it) {
    node = child_of(*node, *it);
    if (!node) return nullptr;
  }
  return node;
}

bool is_empty(const json& v) { return v.is_null() || ((v.is_object() || v.is_array()) && v.empty()); }

// Puts `value` at `rel` below `target`, pruning what becomes empty.
void set_at(json& target, Path::const_iterator begin, Path::const_iterator end, const json& value) {
  // Writing null deletes, and the pruning climbs back up the recursion: null at a/b in {a: {b: 1}}
  // erases b, which leaves a empty, so a is erased too and the whole target becomes null.
  if (begin == end) {
    target = is_empty(value) ? json() : value;
    return;
  }
  // An array cannot take a named key, so it becomes an object keyed by index with its nulls
  // dropped: [10, null, 30] turns into {"0": 10, "2": 30}.
  if (target.is_array()) {
    json object = json::object();
    for (std::size_t i = 0; i < target.size(); ++i)
      if (!target[i].is_null()) object[std::to_string(i)] = target[i];
    target = std::move(object);
  }
  if (!target.is_object()) target = json::object();
  // operator[] creates a null child when the key is missing, which builds the path on the way
  // down. The erase below takes it out again if nothing was put there.
  json& child = target[*begin];
  set_at(child, begin + 1, end, value);
  if (is_empty(child)) target.erase(*begin);
  if (target.empty()) target = json();
}

}  // namespace

// Finds the value at `path` as if the writes had been applied in order. The last write at or above
// the path replaces all that came before it, so just the later writes below it are patched in.
// With a/b = 1, then a = {c: 2}, then a/d = 3, reading a starts from {c: 2} and adds d, giving {c:
// 2, d: 3}; b is gone.
const json* Overlay::at(const Path& path) const {
  int cover = -1;
  std::vector<std::size_t> below;
  if (writes_) {
    for (std::size_t i = 0; i < writes_->size(); ++i)
      if (is_prefix((*writes_)[i].path, path)) cover = static_cast<int>(i);
    // Without a covering write `cover` is -1, so the scan starts at 0 and takes in the whole list.
    for (std::size_t i = cover + 1; i < writes_->size(); ++i)
      if ((*writes_)[i].path.size() > path.size() && is_prefix(path, (*writes_)[i].path)) below.push_back(i);
  }
  // No copy is made here: `start` points into the covering write's value or into the base tree,
  // and is handed out as it is when no later write lies below.
  const json* start = cover >= 0
      ? walk((*writes_)[cover].value, path.begin() + (*writes_)[cover].path.size(), path.end())
      : walk(base_, path.begin(), path.end());
  if (below.empty()) return start && !is_empty(*start) ? start : nullptr;
  // A merged value is built once per path and kept, because callers hold plain pointers into it.
  // The unique_ptr keeps those pointers valid while the map grows. The base and the writes must
  // not change after the first read, or the kept value would be out of date.
  auto found = built_.find(path);
  if (found == built_.end()) {
    auto value = std::make_unique<json>(start ? *start : json());
    // `below` is in write order, so the later of two writes to the same place wins.
    for (std::size_t i : below) {
      const Write& w = (*writes_)[i];
      set_at(*value, w.path.begin() + path.size(), w.path.end(), w.value);
    }
    found = built_.emplace(path, std::move(value)).first;
  }
  return is_empty(*found->second) ? nullptr : found->second.get();
}

// ---------------------------------------------------------------- tokens

namespace {

// The `end` token closes each list, so the parser can look at the current token without testing
// for the end of the vector.
enum class Tok { ident, number, string, regex, punct, end };

struct Token {
  Tok kind;
  std::string text;   // identifier, string contents, punctuation, regex source
  double number = 0;
  std::string flags;  // regex flags
  std::size_t pos = 0;
};

// Thrown by the tokenizer and the parser for faulty rule text; Expr::compile turns it into its
// error message.
struct CompileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  std::size_t i = 0;
  // Tells a division from the start of a regular expression: after a name, a literal, ")" or "]" a
  // slash divides, as in `now / 1000`; elsewhere it opens a pattern, as in `matches(/^a/)`.
  auto operand_before = [&] {
    if (out.empty()) return false;
    const Token& t = out.back();
    return t.kind == Tok::ident || t.kind == Tok::number || t.kind == Tok::string ||
           (t.kind == Tok::punct && (t.text == ")" || t.text == "]"));
  };
  while (i < s.size()) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    Token t{Tok::punct, "", 0, "", i};
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      std::size_t j = i + 1;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '$')) ++j;
      t.kind = Tok::ident;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      std::size_t used = 0;
      t.kind = Tok::number;
      // std::stod finds the end of the number itself, so 1.5, .5 and 1e3 are each one token. It
      // throws for a number out of range such as 1e999, which Expr::compile catches.
      t.number = std::stod(s.substr(i), &used);
      i += used;
    } else if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      std::string text;
      while (j < s.size() && s[j] != c) {
        // Apart from \n and \t, an escaped character stands for itself, so \' puts a quote in the
        // string without ending it.
        if (s[j] == '\\' && j + 1 < s.size()) {
          char e = s[++j];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          text += s[j];
        }
        ++j;
      }
      if (j >= s.size()) throw CompileError("unterminated string at " + std::to_string(i));
      t.kind = Tok::string;
      t.text = text;
      i = j + 1;
    } else if (c == '/' && !operand_before()) {
      std::size_t j = i + 1;
      bool in_class = false;
      std::string source;
      // A slash inside a character class does not end the pattern: /[a/b]+/ is read whole.
      while (j < s.size() && (in_class || s[j] != '/')) {
        // The backslash stays in the source because the regex compiler needs it. Taking both
        // characters at once also keeps \/ from ending the pattern and \[ from opening a class.
        if (s[j] == '\\' && j + 1 < s.size()) { source += s[j]; source += s[j + 1]; j += 2; continue; }
        if (s[j] == '[') in_class = true;
        if (s[j] == ']') in_class = false;
        source += s[j++];
      }
      if (j >= s.size()) throw CompileError("unterminated regular expression at " + std::to_string(i));
      ++j;
      std::string flags;
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) flags += s[j++];
      t.kind = Tok::regex;
      t.text = source;
      t.flags = flags;
      i = j;
    } else {
      // Longer signs come before their own beginnings, since the first match is taken. With "!"
      // ahead of "!==", the latter would fall apart into pieces.
      static const char* const kPuncts[] = {"===", "!==", "==", "!=", "<=", ">=", "&&", "||", "(", ")", "[", "]",
                                            ",", ".", "?", ":", "!", "<", ">", "+", "-", "*", "/", "%"};
      bool matched = false;
      for (const char* p : kPuncts) {
        std::size_t n = std::char_traits<char>::length(p);
        if (s.compare(i, n, p) == 0) {
          t.text = p;
          i += n;
          matched = true;
          break;
        }
      }
      if (!matched) throw CompileError(std::string("unexpected character '") + c + "' at " + std::to_string(i));
    }
    out.push_back(std::move(t));
  }
  out.push_back(Token{Tok::end, "", 0, "", s.size()});
  return out;
}

// The regular expression reader adds up a repeat count or a back-reference number digit by
// digit in a long without a bound: a longer number overflows it. No count of a rule's pattern
// needs more than nine digits, so a longer one is refused before the pattern is compiled.
bool regex_numbers_fit(const std::string& pattern) {
  constexpr std::size_t kMostDigits = 9;
  bool escaped = false, in_count = false;
  std::size_t digits = 0;
  for (char c : pattern) {
    const bool digit = c >= '0' && c <= '9';
    // Digits count after "{" or a backslash, and `digits > 0` carries a back-reference on past its
    // first digit. Plain digits in a pattern are not limited, while a backslash followed by ten
    // digits is refused at the tenth.
    if (digit && (in_count || escaped || digits > 0)) {
      if (++digits > kMostDigits) return false;
      escaped = false;
      continue;
    }
    // Any other character ends the number, so the two bounds of {1,20} are measured apart.
    digits = 0;
    if (escaped) {
      escaped = false;
      // An escaped brace is a plain character and neither opens nor closes a count.
      continue;
    }
    if (c == '\\') escaped = true;
    else if (c == '{') in_count = true;
    else if (c == '}') in_count = false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- syntax tree

enum class Op {
  // eval gives the binary arithmetic and ordering operators no case of their own in its first
  // switch and treats what is left as having two operands. A new operator with another number of
  // operands needs its own case there.
  literal, var, member, call, array, regex, neg, not_, mul, div, mod, add, sub, lt, le, gt, ge, eq, ne, and_, or_, cond
};

// Bounds that keep every recursion over an expression, and the regular-expression matcher
// (which recurses per character), within a fixed depth whatever the rules or the data.
constexpr int kMaxExpressionDepth = 200;
// Measured in bytes, not letters: a text of 10,000 bytes is still matched, one of 10,001 is not.
constexpr std::size_t kMaxMatchedLength = 10'000;

// What a call or a variable names, decided when the rule is compiled.
enum class Name {
  // The order matters: is_snapshot_method and is_string_method test ranges, val to isBoolean and
  // contains to matches. A method added outside its range would compile but fail on evaluation.
  none,
  // snapshot methods
  val, child, parent, hasChild, hasChildren, exists, getPriority, isNumber, isString, isBoolean,
  // string methods
  contains, beginsWith, endsWith, replace, toLowerCase, toUpperCase, matches,
  // variables ($wildcards are `wildcard`)
  auth, now, root, data, newData, wildcard
};

// A finished tree is shared as const and not changed by evaluation. Values made by eval point to
// its literals and regexes, so the tree must outlive them.
struct Node {
  Op op;
  Name what = Name::none;       // var and call: `name` decoded
  int depth = 1;                // longest chain of operands below, this node included
  json literal;                 // literal
  std::string name;             // var, member, call
  std::vector<std::shared_ptr<const Node>> args;  // operands / call target + arguments
  std::shared_ptr<const std::regex> regex;
};

namespace {

using NodePtr = std::shared_ptr<const Node>;

// The methods a rule may call: a snapshot's, then a string's (the order of Name).
const std::map<std::string, Name> kMethods = {
    {"val", Name::val},           {"child", Name::child},       {"parent", Name::parent},
    {"hasChild", Name::hasChild}, {"hasChildren", Name::hasChildren}, {"exists", Name::exists},
    {"getPriority", Name::getPriority}, {"isNumber", Name::isNumber}, {"isString", Name::isString},
    {"isBoolean", Name::isBoolean},
    {"contains", Name::contains},       {"beginsWith", Name::beginsWith},   {"endsWith", Name::endsWith},
    {"replace", Name::replace},         {"toLowerCase", Name::toLowerCase}, {"toUpperCase", Name::toUpperCase},
    {"matches", Name::matches}};

bool is_snapshot_method(Name n) { return n >= Name::val && n <= Name::isBoolean; }
bool is_string_method(Name n) { return n >= Name::contains && n <= Name::matches; }

// Name::none tells the parser that the method does not exist, so a misspelt method is reported at
// compile time rather than making the rule false later.
Name method_named(const std::string& name) {
  auto it = kMethods.find(name);
  return it == kMethods.end() ? Name::none : it->second;
}

// Recursive descent over the token list, for one expression: each function takes the tokens of its
// own construct, moves `i_` forward and returns a node. There is no stepping back, and the first
// error leaves by way of fail(). `vars_` holds wildcard names with their leading "$".
class Parser {
 public:
  Parser(std::vector<Token> tokens, const std::vector<std::string>& vars, bool in_read)
      : t_(std::move(tokens)), vars_(vars.begin(), vars.end()), in_read_(in_read) {}

  NodePtr parse_all() {
    NodePtr n = conditional();
    // Without this check text left over after a complete expression, as in `true false`, would be
    // dropped silently.
    if (peek().kind != Tok::end) fail("unexpected '" + peek().text + "'");
    return n;
  }

 private:
  // The index stays in range because the `end` token is not consumed: each step forward follows a
  // check for another kind of token.
  const Token& peek() const { return t_[i_]; }
  bool is(const char* punct) const { return peek().kind == Tok::punct && peek().text == punct; }
  bool take(const char* punct) {
    if (!is(punct)) return false;
    ++i_;
    return true;
  }
  void expect(const char* punct) {
    if (!take(punct)) fail(std::string("expected '") + punct + "'");
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw CompileError(why + " at " + std::to_string(peek().pos));
  }
  NodePtr make(Op op, std::vector<NodePtr> args = {}, std::string name = {}, Name what = Name::none) const {
    auto n = std::make_shared<Node>();
    n->op = op;
    n->what = what;
    // The depth is one more than that of the deepest operand. This also bounds chains that the
    // parser reads in a loop: `a && b && c` leans left and has depth 3, so 200 simple terms joined
    // by && pass and 201 are refused.
    for (const auto& a : args)
      if (a) n->depth = std::max(n->depth, a->depth + 1);
    if (n->depth > kMaxExpressionDepth) fail("the expression is nested too deeply");
    n->args = std::move(args);
    n->name = std::move(name);
    return n;
  }

  // Counts how deep the parser has descended (parentheses and prefix operators make no node).
  struct Descent {
    explicit Descent(const Parser& p) : p_(p) {
      // conditional() and unary() each count one step, so a pair of parentheses costs two. A bare
      // name uses 2, with 99 pairs around it 200, and the hundredth pair is refused.
      if (++p_.nesting_ > kMaxExpressionDepth) p_.fail("the expression is nested too deeply");
    }
    ~Descent() { --p_.nesting_; }
    const Parser& p_;
  };

  NodePtr conditional() {
    Descent descent(*this);
    NodePtr c = binary(0);
    if (!take("?")) return c;
    // Both branches are read as full conditionals, which makes the operator group to the right: `a
    // ? b : c ? d : e` means `a ? b : (c ? d : e)`.
    NodePtr a = conditional();
    expect(":");
    NodePtr b = conditional();
    return make(Op::cond, {c, a, b});
  }

  // Precedence levels, loosest first.
  NodePtr binary(int level) {
    // The double and triple equality signs map to the same operators, so there is no loose
    // comparison: strictly_equal decides both.
    static const std::vector<std::vector<std::pair<const char*, Op>>> kLevels = {
        {{"||", Op::or_}},
        {{"&&", Op::and_}},
        {{"===", Op::eq}, {"!==", Op::ne}, {"==", Op::eq}, {"!=", Op::ne}},
        {{"<=", Op::le}, {">=", Op::ge}, {"<", Op::lt}, {">", Op::gt}},
        {{"+", Op::add}, {"-", Op::sub}},
        {{"*", Op::mul}, {"/", Op::div}, {"%", Op::mod}},
    };
    if (level == static_cast<int>(kLevels.size())) return unary();
    NodePtr left = binary(level + 1);
    for (;;) {
      bool found = false;
      for (const auto& [text, op] : kLevels[level]) {
        if (take(text)) {
          // The right side is read one level tighter and the result becomes the new left side, so
          // operators of one level group to the left: 8 - 3 - 2 is (8 - 3) - 2 = 3.
          left = make(op, {left, binary(level + 1)});
          found = true;
          break;
        }
      }
      if (!found) return left;
    }
  }

  // Prefix operators bind tighter than the binary ones but looser than a dot: `!data.exists()`
  // negates the result of the call, and `-2 * 3` is (-2) * 3.
  NodePtr unary() {
    Descent descent(*this);
    if (take("!")) return make(Op::not_, {unary()});
    if (take("-")) return make(Op::neg, {unary()});
    return postfix();
  }

  // Each dot wraps what was read so far, so in `data.child('a').val()` the outer node is val, its
  // target is child, and the target of that is data.
  NodePtr postfix() {
    NodePtr n = primary();
    while (take(".")) {
      if (peek().kind != Tok::ident) fail("expected a name after '.'");
      std::string name = t_[i_++].text;
      if (take("(")) {
        const Name what = method_named(name);
        if (what == Name::none) fail("unknown method " + name + "()");
        std::vector<NodePtr> args{n};
        if (!take(")")) {
          do {
            // A bracketed list is read just here, as an argument of hasChildren; anywhere else the
            // "[" is an error.
            args.push_back(name == "hasChildren" && is("[") ? array() : conditional());
          } while (take(","));
          expect(")");
        }
        // The first argument is the call's target and is not counted. Since the count is checked
        // here, call_snapshot and call_string index their arguments without testing how many there
        // are.
        check_arity(name, args.size() - 1);
        n = make(Op::call, std::move(args), name, what);
      } else {
        n = make(Op::member, {n}, name);
      }
    }
    if (is("[")) fail("indexing with [] is not supported");
    return n;
  }

  void check_arity(const std::string& name, std::size_t n) const {
    // Each method in kMethods needs a row here as well. Without one, at() throws and any rule that
    // uses the method fails to compile.
    static const std::map<std::string, std::pair<std::size_t, std::size_t>> kArity = {
        {"val", {0, 0}}, {"child", {1, 1}}, {"parent", {0, 0}}, {"hasChild", {1, 1}}, {"hasChildren", {0, 1}},
        {"exists", {0, 0}}, {"getPriority", {0, 0}}, {"isNumber", {0, 0}}, {"isString", {0, 0}},
        {"isBoolean", {0, 0}}, {"contains", {1, 1}}, {"beginsWith", {1, 1}}, {"endsWith", {1, 1}},
        {"replace", {2, 2}}, {"toLowerCase", {0, 0}}, {"toUpperCase", {0, 0}}, {"matches", {1, 1}}};
    auto [lo, hi] = kArity.at(name);
    if (n < lo || n > hi) fail(name + "() takes " + std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi)) + " arguments");
  }

  // The names go into one JSON array in the node, so evaluation hands out a pointer to it instead
  // of building a list each time.
  NodePtr array() {
    expect("[");
    auto n = std::make_shared<Node>();
    n->op = Op::array;
    n->literal = json::array();
    if (!take("]")) {
      do {
        if (peek().kind != Tok::string) fail("hasChildren() takes a list of quoted names");
        n->literal.push_back(t_[i_++].text);
      } while (take(","));
      expect("]");
    }
    return n;
  }

  NodePtr primary() {
    // The reference stays good after `i_` moves on, because the token vector does not change
    // during parsing.
    const Token& t = peek();
    if (take("(")) {
      NodePtr n = conditional();
      expect(")");
      return n;
    }
    if (t.kind == Tok::number || t.kind == Tok::string) {
      auto n = std::make_shared<Node>();
      n->op = Op::literal;
      n->literal = t.kind == Tok::number ? json(t.number) : json(t.text);
      ++i_;
      return n;
    }
    if (t.kind == Tok::regex) {
      // Other flags are refused rather than ignored, so a rule cannot quietly mean something else
      // than its text says.
      for (char f : t.flags)
        if (f != 'i') fail(std::string("unsupported regular expression flag '") + f + "'");
      auto n = std::make_shared<Node>();
      n->op = Op::regex;
      // This has to come before the std::regex constructor, which is where an overlong number
      // would be added up.
      if (!regex_numbers_fit(t.text)) fail("invalid regular expression /" + t.text + "/ (a number too long)");
      try {
        auto flags = std::regex::ECMAScript;
        if (!t.flags.empty()) flags |= std::regex::icase;
        n->regex = std::make_shared<std::regex>(t.text, flags);
      } catch (const std::regex_error&) {
        fail("invalid regular expression /" + t.text + "/");
      }
      ++i_;
      return n;
    }
    if (t.kind == Tok::ident) {
      std::string name = t.text;
      ++i_;
      auto n = std::make_shared<Node>();
      if (name == "true" || name == "false" || name == "null") {
        n->op = Op::literal;
        n->literal = name == "null" ? json() : json(name == "true");
        return n;
      }
      // Checked apart from the unknown names to give a clearer message: a read has no state after
      // it that newData could show.
      if (name == "newData" && in_read_) fail("newData is not available in .read");
      // A wildcard must be among the names given for the rule's place, so a misspelt one is caught
      // here and not when the rule runs.
      bool known = name == "auth" || name == "now" || name == "root" || name == "data" || name == "newData" ||
                   (name[0] == '$' && vars_.count(name));
      if (!known) fail("unknown variable " + name);
      n->op = Op::var;
      n->name = name;
      n->what = name == "auth" ? Name::auth : name == "now" ? Name::now : name == "root" ? Name::root
              : name == "data" ? Name::data : name == "newData" ? Name::newData : Name::wildcard;
      return n;
    }
    fail(t.kind == Tok::end ? "unexpected end of expression" : "unexpected '" + t.text + "'");
  }

  std::vector<Token> t_;
  std::size_t i_ = 0;
  std::set<std::string> vars_;
  bool in_read_;
  // Mutable because Descent holds the parser by const reference and still has to count up and
  // down.
  mutable int nesting_ = 0;
};

// ---------------------------------------------------------------- values

struct EvalError {};

struct Value {
  // The order matters: strictly_equal takes the kinds up to `string` as the ones that can be
  // compared.
  enum Kind { null, boolean, number, string, snapshot, object, regex, list } kind = null;
  bool b = false;
  double n = 0;
  std::string s;
  Snapshot snap;
  // Borrowed from the tree, the auth data or a syntax node, so a Value must not outlive its
  // source.
  const json* j = nullptr;        // object / list (auth members, val() of a node)
  const std::regex* re = nullptr;
};

// A missing node and a JSON null give the same null value. Primitives are copied and containers
// are pointed to. Numbers become doubles, so integers beyond 2^53 may lose their last digits.
Value from_json(const json* v) {
  Value out;
  if (!v || v->is_null()) return out;
  if (v->is_boolean()) { out.kind = Value::boolean; out.b = v->get<bool>(); }
  else if (v->is_number()) { out.kind = Value::number; out.n = v->get<double>(); }
  else if (v->is_string()) { out.kind = Value::string; out.s = v->get<std::string>(); }
  else { out.kind = v->is_array() ? Value::list : Value::object; out.j = v; }
  return out;
}

std::string number_text(double n) {
  // Whole numbers are written without a decimal part, so 3.0 joins a text as "3". The bound of
  // 1e15 keeps the cast within long long; infinities and NaN fail the test and go to snprintf.
  if (std::floor(n) == n && std::fabs(n) < 1e15) return std::to_string(static_cast<long long>(n));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", n);
  return buffer;
}

Path split_child_path(const std::string& text) {
  Path out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    // Empty parts are skipped: "a//b/" gives a and b, and "" gives no part at all, so child('')
    // stays at the same place.
    if (slash > start) out.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// The need_ functions convert nothing. A value of the wrong kind throws, and the error ends the
// whole rule as false, even when it arises under a "!".
const std::string& need_string(const Value& v) {
  if (v.kind != Value::string) throw EvalError{};
  return v.s;
}
bool need_bool(const Value& v) {
  // There is no truthiness: 1 or a non-empty string is an error where a condition is expected.
  if (v.kind != Value::boolean) throw EvalError{};
  return v.b;
}
double need_number(const Value& v) {
  if (v.kind != Value::number) throw EvalError{};
  return v.n;
}
Value boolean(bool b) {
  Value v;
  v.kind = Value::boolean;
  v.b = b;
  return v;
}

// Values of different primitive kinds are unequal without an error, so 1 == '1' is false.
// Comparing two snapshots, or an object with a string, throws and makes the rule false.
bool strictly_equal(const Value& a, const Value& b) {
  // null compares with anything (an object or snapshot is never null); other kinds need primitives.
  if (a.kind == Value::null || b.kind == Value::null) return a.kind == b.kind;
  auto comparable = [](const Value& v) { return v.kind <= Value::string; };
  if (!comparable(a) || !comparable(b)) throw EvalError{};
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::null: return true;
    case Value::boolean: return a.b == b.b;
    case Value::number: return a.n == b.n;
    default: return a.s == b.s;
  }
}

// ---------------------------------------------------------------- evaluator

Value eval(const Node& n, const Scope& sc);

// A snapshot is just a tree and a path, so child() and parent() build a new path without asking
// whether anything is there. A snapshot of a missing place is valid: its exists() is false and its
// val() is null.
Value call_snapshot(Name name, const Snapshot& snap, const std::vector<Value>& args) {
  const json* node = snap.tree->at(snap.path);
  if (name == Name::val) return from_json(node);
  if (name == Name::exists) return boolean(node != nullptr);
  if (name == Name::isNumber) return boolean(node && node->is_number());
  if (name == Name::isString) return boolean(node && node->is_string());
  if (name == Name::isBoolean) return boolean(node && node->is_boolean());
  if (name == Name::getPriority) return node ? from_json(child_of(*node, ".priority")) : Value{};
  if (name == Name::child || name == Name::hasChild) {
    Path sub = snap.path;
    // The argument may be a path of several steps: child('a/b') goes down two levels.
    for (auto& key : split_child_path(need_string(args[0]))) sub.push_back(key);
    if (name == Name::hasChild) return boolean(snap.tree->at(sub) != nullptr);
    Value v;
    v.kind = Value::snapshot;
    v.snap = Snapshot{snap.tree, std::move(sub)};
    return v;
  }
  if (name == Name::parent) {
    // The root has no parent, so a rule that climbs too far is false.
    if (snap.path.empty()) throw EvalError{};
    Value v;
    v.kind = Value::snapshot;
    v.snap = Snapshot{snap.tree, Path(snap.path.begin(), snap.path.end() - 1)};
    return v;
  }
  if (name == Name::hasChildren) {
    if (!node || !(node->is_object() || node->is_array())) return boolean(false);
    // Overlay::at does not return an empty container, so an object or array that gets this far has
    // something in it.
    if (args.empty()) return boolean(true);
    if (args[0].kind != Value::list) throw EvalError{};
    for (const auto& key : *args[0].j) {
      Path sub = snap.path;
      for (auto& k : split_child_path(key.get<std::string>())) sub.push_back(k);
      // All names must be present. Each may itself be a path, and the lookup goes through the tree
      // so that pending writes count.
      if (!snap.tree->at(sub)) return boolean(false);
    }
    return boolean(true);
  }
  throw EvalError{};
}

Value call_string(Name name, const std::string& s, const std::vector<Value>& args) {
  Value out;
  out.kind = Value::string;
  if (name == Name::toLowerCase || name == Name::toUpperCase) {
    out.s = s;
    // Works byte by byte, so a letter that takes several bytes in UTF-8 is not converted as one
    // letter.
    for (char& c : out.s) c = static_cast<char>(name == Name::toLowerCase ? std::tolower(static_cast<unsigned char>(c))
                                                                      : std::toupper(static_cast<unsigned char>(c)));
    return out;
  }
  if (name == Name::matches) {
    // The pattern must be a regex literal. A quoted string compiles as an argument but fails here.
    if (args[0].kind != Value::regex) throw EvalError{};
    if (s.size() > kMaxMatchedLength) throw EvalError{};  // the rule is false for such a text
    // Searches for a match anywhere in the text, so a rule that means the whole text has to anchor
    // its pattern with ^ and $. It sees bytes: a dot takes one byte of a longer UTF-8 letter.
    return boolean(std::regex_search(s, *args[0].re));
  }
  const std::string& a = need_string(args[0]);
  if (name == Name::contains) return boolean(s.find(a) != std::string::npos);
  if (name == Name::beginsWith) return boolean(s.compare(0, a.size(), a) == 0 && s.size() >= a.size());
  // The size test must come first, or the subtraction would wrap around for a text shorter than
  // its ending and compare() would throw.
  if (name == Name::endsWith) return boolean(s.size() >= a.size() && s.compare(s.size() - a.size(), a.size(), a) == 0);
  if (name == Name::replace) {
    const std::string& b = need_string(args[1]);
    // An empty search text is found at each position without moving `pos` forward, so the loop
    // below would not end.
    if (a.empty()) { out.s = s; return out; }
    std::size_t pos = 0;
    // Replaces every occurrence from left to right and does not look again at what it has put in:
    // 'aaa' with 'aa' replaced by 'b' gives 'ba'.
    for (std::size_t hit; (hit = s.find(a, pos)) != std::string::npos; pos = hit + a.size()) {
      out.s += s.substr(pos, hit - pos);
      out.s += b;
    }
    out.s += s.substr(pos);
    return out;
  }
  throw EvalError{};
}

// Computes a node from the values of its operands, recursing no deeper than the parser's depth
// limit. A kind that does not fit throws EvalError, which passes through all operators up to
// Expr::evaluate.
Value eval(const Node& n, const Scope& sc) {
  switch (n.op) {
    case Op::literal: return from_json(&n.literal);
    case Op::array: {
      Value v;
      v.kind = Value::list;
      v.j = &n.literal;
      return v;
    }
    case Op::regex: {
      Value v;
      v.kind = Value::regex;
      v.re = n.regex.get();
      return v;
    }
    case Op::var: {
      Value v;
      if (n.what == Name::auth) return from_json(sc.auth);
      if (n.what == Name::now) { v.kind = Value::number; v.n = static_cast<double>(sc.now_ms); return v; }
      // at() throws if the scope lacks the wildcard, so the scope must supply the names the rule
      // was compiled with.
      if (n.what == Name::wildcard) { v.kind = Value::string; v.s = sc.vars->at(n.name); return v; }
      v.kind = Value::snapshot;
      // root and data both read the tree before the write, in write rules too. The tree after it
      // is reached through newData, from which parent() can climb to see the rest of the new
      // state.
      if (n.what == Name::root) v.snap = Snapshot{sc.before, {}};
      else if (n.what == Name::data) v.snap = Snapshot{sc.before, *sc.path};
      else if (!sc.after) throw EvalError{};
      else v.snap = Snapshot{sc.after, *sc.path};
      return v;
    }
    case Op::member: {
      Value obj = eval(*n.args[0], sc);
      if (obj.kind == Value::string && n.name == "length") {
        Value v;
        v.kind = Value::number;
        // Counted in UTF-16 units, as the hosted database counts.
        v.n = static_cast<double>(utf16_length(obj.s));
        return v;
      }
      // A member of null is an error, not null: `auth.uid` without a signed-in user makes the rule
      // false. A key missing from an existing object gives null instead.
      if (obj.kind != Value::object) throw EvalError{};
      auto it = obj.j->find(n.name);
      return it == obj.j->end() ? Value{} : from_json(&*it);
    }
    case Op::call: {
      Value obj = eval(*n.args[0], sc);
      std::vector<Value> args;
      for (std::size_t i = 1; i < n.args.size(); ++i) args.push_back(eval(*n.args[i], sc));
      // The method has to fit the kind of its target. `data.contains('a')` compiles but fails
      // here, as contains belongs to strings and needs `data.val()` first.
      if (obj.kind == Value::snapshot && is_snapshot_method(n.what)) return call_snapshot(n.what, obj.snap, args);
      if (obj.kind == Value::string && is_string_method(n.what)) return call_string(n.what, obj.s, args);
      throw EvalError{};
    }
    case Op::not_: return boolean(!need_bool(eval(*n.args[0], sc)));
    case Op::neg: {
      Value v;
      v.kind = Value::number;
      v.n = -need_number(eval(*n.args[0], sc));
      return v;
    }
    // The right side is evaluated just when the left does not settle the result, so `newData.val()
    // == null || newData.val().length < 10` does not fail on null. An error on the left still
    // makes the rule false, even if the right side would be true.
    case Op::and_: return boolean(need_bool(eval(*n.args[0], sc)) && need_bool(eval(*n.args[1], sc)));
    case Op::or_: return boolean(need_bool(eval(*n.args[0], sc)) || need_bool(eval(*n.args[1], sc)));
    // The branch not chosen is not evaluated, so the condition can guard against an error in it.
    case Op::cond: return need_bool(eval(*n.args[0], sc)) ? eval(*n.args[1], sc) : eval(*n.args[2], sc);
    case Op::eq: return boolean(strictly_equal(eval(*n.args[0], sc), eval(*n.args[1], sc)));
    case Op::ne: return boolean(!strictly_equal(eval(*n.args[0], sc), eval(*n.args[1], sc)));
    default: break;
  }
  Value a = eval(*n.args[0], sc);
  Value b = eval(*n.args[1], sc);
  // One string is enough to turn + into joining. Grouping to the left matters here: 1 + 2 + 'a' is
  // '3a', while 'a' + 1 + 2 is 'a12'. Null, objects and snapshots cannot be joined.
  if (n.op == Op::add && (a.kind == Value::string || b.kind == Value::string)) {
    auto text = [](const Value& v) -> std::string {
      switch (v.kind) {
        case Value::string: return v.s;
        case Value::number: return number_text(v.n);
        case Value::boolean: return v.b ? "true" : "false";
        default: throw EvalError{};
      }
    };
    Value v;
    v.kind = Value::string;
    v.s = text(a) + text(b);
    return v;
  }
  if (n.op == Op::lt || n.op == Op::le || n.op == Op::gt || n.op == Op::ge) {
    // Texts are ordered by their bytes, so '10' comes before '9'. A number and a text have no
    // order and make the rule false.
    int c;
    if (a.kind == Value::number && b.kind == Value::number) c = a.n < b.n ? -1 : a.n > b.n ? 1 : 0;
    else if (a.kind == Value::string && b.kind == Value::string) c = a.s.compare(b.s);
    else throw EvalError{};
    switch (n.op) {
      case Op::lt: return boolean(c < 0);
      case Op::le: return boolean(c <= 0);
      case Op::gt: return boolean(c > 0);
      default: return boolean(c >= 0);
    }
  }
  double x = need_number(a), y = need_number(b);
  Value v;
  v.kind = Value::number;
  switch (n.op) {
    case Op::add: v.n = x + y; break;
    case Op::sub: v.n = x - y; break;
    case Op::mul: v.n = x * y; break;
    // Dividing by zero raises no error: the double becomes an infinity or NaN, and the rule goes
    // on with it.
    case Op::div: v.n = x / y; break;
    // The remainder takes the sign of the left side: -7 % 3 is -1.
    case Op::mod: v.n = std::fmod(x, y); break;
    default: throw EvalError{};
  }
  return v;
}

}  // namespace

// Gives an Expr for valid text, or nothing and the reason in `error` if the caller passed one.
// `error` is left untouched on success, so the returned optional is what tells the outcome.
std::optional<Expr> Expr::compile(const std::string& text, const std::vector<std::string>& vars, bool in_read,
                                  std::string* error) {
  try {
    Parser parser(tokenize(text), vars, in_read);
    Expr e;
    e.node_ = parser.parse_all();
    return e;
  } catch (const CompileError& ex) {
    if (error) *error = ex.what();
  } catch (const std::exception& ex) {  // number conversion
    if (error) *error = std::string("cannot read expression: ") + ex.what();
  }
  return std::nullopt;
}

// Grants only on a boolean true; a rule that ends in a number, a text or a snapshot is false, and
// so is one that fails on the way. `node_` is not checked, so the Expr must be one that compile
// returned.
bool Expr::evaluate(const Scope& scope) const {
  try {
    Value v = eval(*node_, scope);
    return v.kind == Value::boolean && v.b;
  } catch (const EvalError&) {
    return false;
  } catch (const std::exception&) {  // a regular expression too complex to run, a bad conversion
    return false;
  }
}

}  // namespace dd::server::rules
