// The rules evaluator on its own: expressions, cascading grants, validation of merged data,
// wildcards, and refusal of what it does not understand.

#include <gtest/gtest.h>

#include <ostream>

#include "server/rules/rules.h"

namespace dd::server {
namespace {

using nlohmann::json;

const json kTree = json::parse(R"({
  "Users": {"u1": {"uid": "u1", "name": "Ana", "ranking": 1000, "verified": true},
            "u2": {"uid": "u2", "name": "Bo"}},
  "Matchmaking": {"Games": {"g1": {"P1": "u1", "P2": "u2", "P1_wins": 2}}},
  "config": {"limit": 10, "label": "Hello World"}
})");

// The uid appears both as auth.uid and as auth.token.sub, so expressions can reach it either way.
// A request without a token is passed as json(), which is null, and does not go through here.
json auth_for(const std::string& uid) { return {{"uid", uid}, {"provider", "anonymous"}, {"token", {{"sub", uid}}}}; }

// Wraps the rules in the outer "rules" object that Rules::parse expects. When they do not parse,
// the test is marked failed and goes on with an empty rule set that grants nothing, because a
// function returning a value cannot use ASSERT.
Rules must_parse(const json& rules) {
  std::string error;
  auto r = Rules::parse(json{{"rules", rules}}.dump(), &error);
  EXPECT_TRUE(r) << error;
  return r ? std::move(*r) : *Rules::parse(R"({"rules":{}})", nullptr);
}

// One expression as the read rule of /Users/$uid, read at /Users/u1 by u1 at now = 5000.
struct ExprCase {
  const char* expr;
  bool expected;
};
// Names each case by its expression; without it the test names would carry the case's raw
// bytes (an address and padding), different in every build.
void PrintTo(const ExprCase& c, std::ostream* os) { *os << c.expr; }

class ReadExpression : public ::testing::TestWithParam<ExprCase> {};

// $uid binds to u1, so data is the node /Users/u1 and data.parent() is /Users. The rule sits on
// the wildcard with no other grant above it, so the answer of can_read is the answer of the
// expression.
TEST_P(ReadExpression, EvaluatesAsExpected) {
  Rules rules = must_parse({{"Users", {{"$uid", {{".read", GetParam().expr}}}}}});
  EXPECT_EQ(rules.can_read({"Users", "u1"}, auth_for("u1"), kTree, 5000), GetParam().expected) << GetParam().expr;
}

// Worked values: config/limit is 10, so 10 * 2 + 1 is 21 and 10 % 3 is 1; "Hello World" has 11
// characters. A number joined to a string makes text, yet 1 == '1' stays false, as comparison does
// not convert. An error ends the whole rule rather than yielding a value, which is why both photo
// length cases are false, the negated one included.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadExpression,
    ::testing::Values(
        ExprCase{"auth.uid == $uid", true}, ExprCase{"auth.uid === 'u2'", false}, ExprCase{"auth != null", true},
        ExprCase{"auth.token.sub == $uid", true}, ExprCase{"auth.provider == 'anonymous'", true},
        ExprCase{"data.child('name').val() == 'Ana'", true}, ExprCase{"data.child('name').isString()", true},
        ExprCase{"data.child('ranking').isNumber() && data.child('ranking').val() >= 1000", true},
        ExprCase{"data.child('verified').isBoolean() && data.child('verified').val()", true},
        ExprCase{"data.hasChild('uid')", true}, ExprCase{"data.hasChild('photo')", false},
        ExprCase{"data.hasChildren()", true}, ExprCase{"data.hasChildren(['uid', 'name'])", true},
        ExprCase{"data.hasChildren(['uid', 'photo'])", false}, ExprCase{"data.child('photo').exists()", false},
        ExprCase{"data.parent().child('u2/name').val() == 'Bo'", true},
        ExprCase{"root.child('config/limit').val() * 2 + 1 == 21", true},
        ExprCase{"root.child('config').child('limit').val() % 3 == 1", true},
        ExprCase{"root.child('config/label').val().length == 11", true},
        ExprCase{"root.child('config/label').val().toLowerCase() == 'hello world'", true},
        ExprCase{"root.child('config/label').val().toUpperCase().beginsWith('HELLO')", true},
        ExprCase{"root.child('config/label').val().endsWith('World')", true},
        ExprCase{"root.child('config/label').val().contains('o W')", true},
        ExprCase{"root.child('config/label').val().replace('o', '0') == 'Hell0 W0rld'", true},
        ExprCase{"root.child('config/label').val().matches(/^hello w.*$/i)", true},
        ExprCase{"root.child('config/label').val().matches(/^hello/)", false},
        ExprCase{"$uid.matches(/^u[0-9]+$/)", true}, ExprCase{"'x' + 1 == 'x1'", true},
        ExprCase{"now > 4999 && now < 5001", true}, ExprCase{"!(now == 5000)", false},
        ExprCase{"now == 5000 ? true : false", true}, ExprCase{"1 != 1 || -2 < -1", true},
        ExprCase{"'abc' < 'abd'", true}, ExprCase{"1 == '1'", false}, ExprCase{"1 === 1", true},
        ExprCase{"data.getPriority() == null", true},
        // Errors while running make the rule false, never true.
        ExprCase{"data.child('photo').val().length == 0", false}, ExprCase{"!(data.child('photo').val().length == 0)", false},
        ExprCase{"1 < 'a'", false}, ExprCase{"root.parent().exists()", false}, ExprCase{"'ranking'", false},
        ExprCase{"!data.child('name')", false}));

// Without a token auth is null, and reading auth.uid from it is an error that refuses the read
// instead of giving a null to compare.
TEST(RulesAuth, UnauthenticatedMembersAreErrorsNotMatches) {
  Rules rules = must_parse({{"Users", {{"$uid", {{".read", "auth.uid == $uid"}}}, {"u2", {{".read", "auth == null"}}}}}});
  EXPECT_FALSE(rules.can_read({"Users", "u1"}, json(), kTree, 0));
  EXPECT_TRUE(rules.can_read({"Users", "u2"}, json(), kTree, 0)) << "a named child beats the wildcard";
  EXPECT_FALSE(rules.can_read({"Users", "u1"}, auth_for("u2"), kTree, 0));
}

// A read needs a grant at the requested path or above it. Grants further down do not help, and the
// answer is yes or no rather than a trimmed result.
TEST(RulesCascade, GrantAboveCoversSubtreeAndRulesAreNotFilters) {
  Rules rules = must_parse({{"Users", {{"$uid", {{".read", "auth.uid == $uid"}, {"name", {{".read", true}}}}}}}});
  EXPECT_TRUE(rules.can_read({"Users", "u1", "ranking"}, auth_for("u1"), kTree, 0));
  EXPECT_TRUE(rules.can_read({"Users", "u2", "name"}, auth_for("u1"), kTree, 0));
  // The name of u2 is readable by itself, but asking for the whole node is refused because $uid is
  // u2 and the reader is u1.
  EXPECT_FALSE(rules.can_read({"Users", "u2"}, auth_for("u1"), kTree, 0));
  EXPECT_FALSE(rules.can_read({"Users"}, auth_for("u1"), kTree, 0));
  EXPECT_FALSE(rules.can_read({}, auth_for("u1"), kTree, 0));
  EXPECT_FALSE(rules.can_read({"Elsewhere"}, auth_for("u1"), kTree, 0)) << "no rule means no access";
}

TEST(RulesWrite, NewDataSeesTheMergedTreeOfAllWrites) {
  // Writing needs the grant on $uid and then has to pass the .validate rules. A named child such
  // as ranking takes its own rule, and what is left falls to $other, which turns away members it
  // does not list, such as hack.
  Rules rules = must_parse({{"Users",
                             {{"$uid",
                               {{".write", "auth.uid == $uid"},
                                {".validate", "newData.hasChildren(['uid', 'name'])"},
                                {"name", {{".validate", "newData.isString() && newData.val().length <= 10"}}},
                                {"ranking", {{".validate", "newData.val() == data.val()"}}},
                                {"$other", {{".validate", "$other == 'photo' || $other == 'uid'"}}}}}}}});
  // Validation looks at the tree after the writes, the parent included. Setting name to null skips
  // the rule of name itself, but the merged u1 then has uid without name and hasChildren fails.
  // The photo may go, since nothing requires it. "Anastasia-Maria" has 15 characters against a
  // limit of 10.
  struct Case {
    // Applied in order to one tree: name set to null and then to "Al" ends as "Al" and passes.
    std::vector<Write> writes;
    const char* uid;
    bool expected;
    const char* why;
  } cases[] = {
      {{{{"Users", "u1", "name"}, "Anna"}}, "u1", true, "own member"},
      {{{{"Users", "u2", "name"}, "Anna"}}, "u1", false, "someone else's node"},
      {{{{"Users", "u1", "name"}, "Anastasia-Maria"}}, "u1", false, "too long"},
      {{{{"Users", "u1", "name"}, 7}}, "u1", false, "not a string"},
      {{{{"Users", "u1", "ranking"}, 3000}}, "u1", false, "a member that must not change"},
      {{{{"Users", "u1", "ranking"}, 1000}}, "u1", true, "the same value is no change"},
      {{{{"Users", "u1", "photo"}, "cat"}}, "u1", true, "a declared extra member"},
      {{{{"Users", "u1", "hack"}, true}}, "u1", false, "an undeclared member"},
      {{{{"Users", "u1", "name"}, nullptr}}, "u1", false, "the parent would lose a required child"},
      {{{{"Users", "u1", "photo"}, nullptr}}, "u1", true, "deleting skips the deleted node's validation"},
      {{{{"Users", "u1"}, nullptr}}, "u1", true, "deleting the whole node"},
      {{{{"Users", "u1", "name"}, nullptr}, {{"Users", "u1", "name"}, "Al"}}, "u1", true, "later writes win"},
      {{{{"Users", "u1", "name"}, "Al"}, {{"Users", "u2", "name"}, "Al"}}, "u1", false, "one denied write denies all"},
      {{{{"Users", "u3"}, {{"uid", "u3"}, {"name", "Cy"}}}}, "u3", true, "creating a node whole"},
      {{{{"Users", "u3"}, {{"uid", "u3"}, {"name", "Cy"}, {"x", 1}}}}, "u3", false, "validation inside the value"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules.can_write(c.writes, auth_for(c.uid), kTree, 0), c.expected) << c.why;
}

TEST(RulesWrite, DataIsBeforeAndRootIsBeforeTheWrite) {
  // The validate rule holds while root and data both show the old state. Going from 4 to 5, each
  // side is 4; if root were the merged tree it would be 5 against 4 and the write would be
  // refused.
  Rules rules = must_parse({{"counter",
                             {{".write", "!data.exists() || newData.val() == data.val() + 1"},
                              {".validate", "root.child('counter').val() == data.val()"}}}});
  json tree = {{"counter", 4}};
  EXPECT_TRUE(rules.can_write({{{"counter"}, 5}}, json(), tree, 0));
  EXPECT_FALSE(rules.can_write({{{"counter"}, 6}}, json(), tree, 0));
  // Nothing is stored yet, so !data.exists() grants the 100, and the validate rule compares null
  // with null.
  EXPECT_TRUE(rules.can_write({{{"counter"}, 100}}, json(), json::object(), 0));
}

TEST(RulesIndex, IndexOnIsFoundThroughWildcards) {
  // .indexOn takes a list or a single string. $kind matches visiblePlayers, so that path finds the
  // index declared on the wildcard.
  Rules rules = must_parse({{"Users", {{".indexOn", {"ranking", "name"}}}},
                            {"Matchmaking", {{"$kind", {{".indexOn", ".value"}}}}}});
  EXPECT_TRUE(rules.has_index({"Users"}, "ranking"));
  EXPECT_FALSE(rules.has_index({"Users"}, "uid"));
  EXPECT_TRUE(rules.has_index({"Matchmaking", "visiblePlayers"}, ".value"));
  EXPECT_FALSE(rules.has_index({"Nowhere"}, ".value"));
}

// A rule set that is not understood must be refused as a whole when it is read, so that a mistake
// does not turn into a wrong answer later. The cases include unknown methods and variables,
// newData in a read rule, broken syntax, wrong value types and wildcards that clash or reuse a
// name.
TEST(RulesParse, RefusesWhatItDoesNotUnderstand) {
  const char* bad[] = {
      R"J({"rules": {".read": "auth.uid.foo()"}})J",
      R"J({"rules": {".read": "query.orderByKey"}})J",
      R"J({"rules": {".read": "$nobody == 'x'"}})J",
      R"J({"rules": {".read": "newData.exists()"}})J",
      R"J({"rules": {".read": "data.child('a')["x"]"}})J",
      R"J({"rules": {".read": "auth.uid == "}})J",
      R"J({"rules": {".read": "(true"}})J",
      R"J({"rules": {".read": "'open"}})J",
      R"J({"rules": {".read": "data.val() matches /a/"}})J",
      R"J({"rules": {".read": "$x.matches(/a/g)"}})J",
      R"J({"rules": {".read": "data.exists(1)"}})J",
      R"J({"rules": {".read": 1}})J",
      R"J({"rules": {".write": "data.exists() #"}})J",
      R"J({"rules": {".priority": true}})J",
      R"J({"rules": {"$a": {}, "$b": {}}})J",
      R"J({"rules": {"$a": {"$a": {}}}})J",
      R"J({"rules": {".indexOn": 3}})J",
      R"J({"rules": {"a": true}})J",
      R"J({"rules": []})J",
      R"J({"rules": {}, "extra": 1})J",
      R"J({"norules": {}})J",
      R"J(not json)J",
  };
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(Rules::parse(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// A repeat count or back-reference number longer than the pattern reader can add up is refused
// before it reaches it; counts that fit, and long runs of literal digits, still read.
TEST(RulesParse, RefusesRegularExpressionNumbersTooLongToRead) {
  // Backslashes pass through two readers: four in the C++ source are two in the JSON text and one
  // in the rule, so the back-reference reaches the pattern reader as \1.
  const struct {
    const char* pattern;
    bool parses;
  } cases[] = {
      {"^a{5555555555555555555}$", false},
      {"^a{1,7777777777777777777}$", false},
      {"^(a)\\\\7777777777777777777$", false},
      {"^a{2,30}$", true},
      {"^(a)\\\\1$", true},
      {"^98765432109876543210$", true},
      {"^\\\\d{3}-\\\\d{4}$", true},
  };
  for (const auto& c : cases) {
    // $x is declared by the enclosing wildcard, so a refusal comes from the pattern and not from
    // an unknown variable.
    const std::string text =
        std::string(R"J({"rules": {"$x": {".read": "$x.matches(/)J") + c.pattern + R"J(/)"}}})J";
    std::string error;
    EXPECT_EQ(Rules::parse(text, &error).has_value(), c.parses) << c.pattern << ": " << error;
  }
}

// Rules an admin may now send over HTTP: nesting that would drive a recursion deep is refused
// when the rules are read, and a regular expression is never run over a huge text.
TEST(RulesParse, RefusesNestingThatWouldRecurseDeep) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Four ways to nest: parentheses, a chain of prefix operators, a chain of ||, and a conditional
  // whose last branch is another conditional. The last two look flat in the text and still have to
  // count as depth.
  const std::string deep[] = {
      repeat("(", 5000) + "true" + repeat(")", 5000),
      repeat("!", 5000) + "true",
      repeat("true || ", 5000) + "true",
      repeat("true ? true : ", 5000) + "true",
  };
  for (const auto& expr : deep) {
    std::string error;
    EXPECT_FALSE(Rules::parse(json{{"rules", {{".read", expr}}}}.dump(), &error)) << expr.substr(0, 40);
    // The message is checked as well, because a syntax error would also make the parse fail and
    // hide a missing depth limit.
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
  }
  std::string nested_rules = "{\"rules\":" + repeat("{\"a\":", 5000) + "{}" + repeat("}", 5000) + "}";
  std::string error;
  EXPECT_FALSE(Rules::parse(nested_rules, &error));
  EXPECT_NE(error.find("nested more than"), std::string::npos) << error;
  // Comments may hold brackets; they must not hide nesting from the bound (this one ended the process).
  std::string commented = "{\"rules\":" + repeat("{\"a\": /* ]] */ ", 200000) + "{}" + repeat("}", 200000) + "}";
  // Each level opens one brace and has two closing brackets in its comment. A count that included
  // comments would fall by one per level and never reach the limit, even at 200000 levels.
  EXPECT_FALSE(Rules::parse(commented, &error));
  EXPECT_NE(error.find("nested more than"), std::string::npos) << error;
  EXPECT_TRUE(Rules::parse("{\"rules\": {\"a\": /* [[[ */ {\".read\": true}}}", &error)) << error;
  // Moderate nesting stays fine.
  EXPECT_TRUE(Rules::parse(json{{"rules", {{".read", repeat("(", 50) + "true" + repeat(")", 50)}}}}.dump(), &error)) << error;

  Rules matches = must_parse({{"t", {{".write", "newData.val().matches(/^a+$/)"}}}});
  EXPECT_TRUE(matches.can_write({{{"t"}, std::string(100, 'a')}}, auth_for("u1"), kTree, 5));
  // A million times the letter a matches the pattern just as 100 do, so the refusal can come from
  // the length alone.
  EXPECT_FALSE(matches.can_write({{{"t"}, std::string(1'000'000, 'a')}}, auth_for("u1"), kTree, 5))
      << "a text too long to match is refused, not matched by a recursion per character";
}

}  // namespace
}  // namespace dd::server
