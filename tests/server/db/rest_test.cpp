// The database REST service, driven over real HTTP against a droplane-server child process.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/server_process.h"

namespace dd::test {
namespace {

using nlohmann::json;

// Rules for these tests: any signed-in player reads and writes /t, a player only their own
// /own/<uid>; a few indexes for queries.
const char kTestRules[] = R"rules({"rules": {
  "t": {".read": "auth != null", ".write": "auth != null"},
  "q": {".indexOn": ["score", "info/rank", ".value"]},
  "own": {"$uid": {".read": "auth != null && auth.uid == $uid", ".write": "auth != null && auth.uid == $uid",
                   "n": {".validate": "newData.isNumber()"}}}
}})rules";

// One server process serves the whole suite, and the tests keep apart by emptying the database,
// not by restarting. Every helper acts as the admin, so a test that needs other rights calls
// http_request directly with its own credential.
class Rest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test binaries running at the same time from overwriting
    // each other's rules.
    rules_file_ = (std::filesystem::temp_directory_path() / ("droplane-rest-rules-" + std::to_string(getpid()) + ".json")).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The server started below therefore finds complete rules.
    std::ofstream(rules_file_) << kTestRules;
    ServerOptions o;
    // The 65536-byte limit is low enough for the oversized-body case, which sends a string of
    // 70000 characters, and high enough for the long-key and deep-nesting cases.
    o.extra_args = {"--rules", rules_file_, "--max-body-bytes", "65536"};
    server_ = std::make_unique<ServerProcess>(o);
  }
  static void TearDownTestSuite() {
    // The process object goes before the file does, so the rules file exists for as long as the
    // server object that was given its path.
    server_.reset();
    std::filesystem::remove(rules_file_);
  }
  // The empty path is the root, so each test starts from an empty database whatever ran before it.
  // A failed assertion here makes GoogleTest skip the test body, so no test runs on leftover data.
  void SetUp() override { ASSERT_EQ(send("DELETE", "", "").status, 200); }

  // Admin request on /db/<path>.json; `query` is appended after the admin credential.
  static HttpReply send(const std::string& method, const std::string& path, const std::string& body,
                        const std::string& query = "", const std::vector<std::string>& headers = {}) {
    std::string q = server_->admin_query();
    // The credential already fills the first place in the query, so `query` must come without a
    // leading separator and with its values percent-encoded, such as orderBy=%22score%22.
    if (!query.empty()) q += "&" + query;
    return http_request(method, server_->db_url(path, q), body, headers);
  }
  // Reads as the admin and returns the parsed body. A wrong status is recorded with EXPECT because
  // ASSERT needs a function returning void, so the caller carries on. A body that is not JSON
  // becomes a discarded value instead of an exception.
  static json get_json(const std::string& path, const std::string& query = "") {
    HttpReply r = send("GET", path, "", query);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }

  // These are static because GoogleTest builds a new fixture object for each test, while the
  // server has to outlive them all.
  static std::unique_ptr<ServerProcess> server_;
  static std::string rules_file_;
};
std::unique_ptr<ServerProcess> Rest::server_;
std::string Rest::rules_file_;

// A null `reply` leaves the body unchecked, which the 400 rows use. That differs from an empty
// string, which demands an empty body as for 204.
struct Step {
  const char* method;
  const char* path;
  const char* query;
  const char* body;
  long status;
  const char* reply;       // expected reply, compared as JSON ("" = empty body)
  const char* tree_after;  // expected value of /t afterwards, as JSON
};

TEST_F(Rest, MethodsAnswerWithTheDocumentedStatusesAndBodies) {
  // The rows form one sequence: each works on the tree the row before it left, so moving or
  // removing one changes what the later ones must expect. On arrays, keys 0, 1 and 3 fill three of
  // four slots and come back as an array with a null, 0 and 5 fill two of six and stay an object,
  // and a lone 1 fills one of two and is still an array. The key "01" is not a plain number, so
  // its siblings stay an object too.
  const Step steps[] = {
      {"PUT", "t", "", R"({"a":1,"b":{"c":"x"}})", 200, R"({"a":1,"b":{"c":"x"}})", R"({"a":1,"b":{"c":"x"}})"},
      {"GET", "t/b/c", "", "", 200, R"("x")", R"({"a":1,"b":{"c":"x"}})"},
      {"GET", "t/missing", "", "", 200, "null", R"({"a":1,"b":{"c":"x"}})"},
      {"PUT", "t/b/.", "", "", 400, nullptr, R"({"a":1,"b":{"c":"x"}})"},
      // PATCH touches only the named children; slash keys reach deeper; null deletes.
      {"PATCH", "t", "", R"({"b/d":2,"a":null,"e":{"f":true}})", 200, R"({"b/d":2,"a":null,"e":{"f":true}})",
       R"({"b":{"c":"x","d":2},"e":{"f":true}})"},
      // An object in a PATCH replaces that child whole.
      {"PATCH", "t", "", R"({"b":{"z":0}})", 200, R"({"b":{"z":0}})", R"({"b":{"z":0},"e":{"f":true}})"},
      {"DELETE", "t/e", "", "", 200, "null", R"({"b":{"z":0}})"},
      // Empty objects and objects of nulls are the same as deleting; an emptied parent vanishes.
      {"PUT", "t/b", "", R"({"z":null})", 200, "null", "null"},
      {"PUT", "t", "", R"({"k":{}, "l":[], "m":1})", 200, R"({"m":1})", R"({"m":1})"},
      // Arrays are stored under "0".."n" and come back as arrays while more than half full.
      {"PUT", "t", "", R"([10,20,30])", 200, R"([10,20,30])", R"([10,20,30])"},
      {"GET", "t", "format=export", "", 200, R"({"0":10,"1":20,"2":30})", R"([10,20,30])"},
      {"PUT", "t", "", R"({"0":"a","1":"b","3":"d"})", 200, R"(["a","b",null,"d"])", R"(["a","b",null,"d"])"},
      {"PUT", "t", "", R"({"0":"a","5":"f"})", 200, R"({"0":"a","5":"f"})", R"({"0":"a","5":"f"})"},
      {"PUT", "t", "", R"({"1":"x"})", 200, R"([null,"x"])", R"([null,"x"])"},
      {"PUT", "t", "", R"({"01":"x","1":"y"})", 200, R"({"01":"x","1":"y"})", R"({"01":"x","1":"y"})"},
      // print=silent answers 204 without a body, but still writes.
      {"PUT", "t", "print=silent", R"("quiet")", 204, "", R"("quiet")"},
      {"GET", "t", "print=silent", "", 204, "", R"("quiet")"},
      // Method override: POST carrying the real method in the query.
      {"POST", "t", "x-http-method-override=DELETE", "", 200, "null", "null"},
      {"POST", "t", "x-http-method-override=PUT", "7", 200, "7", "7"},
      {"PUT", "t/.json", "", "1", 400, nullptr, "7"},
      // A value may replace a leaf with an object and back.
      {"PUT", "t/a/b", "", "true", 200, "true", R"({"a":{"b":true}})"},
      {"PUT", "t/a", "", "false", 200, "false", R"({"a":false})"},
      // {".value": v, ".priority": p}: the value is stored.
      {"PUT", "t/a", "", R"({".value":3,".priority":1})", 200, "3", R"({"a":3})"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.method) + " " + s.path + "?" + s.query + " " + s.body);
    HttpReply r = send(s.method, s.path, s.body, s.query);
    EXPECT_EQ(r.status, s.status) << r.body;
    // The pointer is tested before it is read, since null and empty mean different things here.
    // Replies are compared as parsed JSON, so spacing and member order do not matter.
    if (s.reply && *s.reply) {
      EXPECT_EQ(json::parse(r.body, nullptr, false), json::parse(s.reply)) << r.body;
    }
    if (s.reply && !*s.reply) {
      EXPECT_EQ(r.body, "");
    }
    // The tree is read back after reads and refused requests as well, which shows that these left
    // it alone.
    EXPECT_EQ(get_json("t"), json::parse(s.tree_after));
  }
}

TEST_F(Rest, PostAddsChildrenUnderIncreasingPushKeys) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    // Each child stores its own loop index, so the tree can later be matched against the order in
    // which the keys were handed out.
    HttpReply r = send("POST", "t", json(i).dump());
    ASSERT_EQ(r.status, 200) << r.body;
    json reply = json::parse(r.body);
    ASSERT_TRUE(reply.contains("name")) << r.body;
    names.push_back(reply["name"]);
  }
  // A push key is 20 characters from a set of 64: hyphen, digits, capitals, underscore and small
  // letters. In ASCII they sort in just that order, so the plain string comparison below is the
  // key order.
  std::regex shape("[-0-9A-Z_a-z]{20}");
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(std::regex_match(names[i], shape)) << names[i];
    // The first key has no predecessor to compare with. The test is strict, so two equal keys in a
    // row fail as well.
    if (i) {
      EXPECT_LT(names[i - 1], names[i]);
    }
  }
  json tree = get_json("t");
  // Equal sizes show that no two posts landed on the same key and that nothing else was stored
  // under /t.
  ASSERT_EQ(tree.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(tree[names[i]], static_cast<int>(i));
  // POST through the override header goes to the named method instead.
  HttpReply r = send("POST", "t", R"({"only":1})", "", {"X-HTTP-Method-Override: PUT"});
  EXPECT_EQ(r.status, 200);
  // The twenty children are gone, so the request replaced the node as a PUT does. A plain POST
  // would have added a twenty-first child beside them.
  EXPECT_EQ(get_json("t"), json::parse(R"({"only":1})"));
}

TEST_F(Rest, PrettyPrintIndentsAndErrorsArePretty) {
  send("PUT", "t", R"({"a":{"b":1}})");
  // The raw text is compared because parsing would throw away the very thing under test: two-space
  // indents, a space on both sides of the colon and no newline at the end.
  EXPECT_EQ(send("GET", "t", "", "print=pretty").body, "{\n  \"a\" : {\n    \"b\" : 1\n  }\n}");
  EXPECT_EQ(send("GET", "t", "", "print=sometimes").body, "{\n  \"error\" : \"print must be pretty or silent.\"\n}");
}

TEST_F(Rest, ServerValuesAreResolvedWhenWritten) {
  // Wall-clock milliseconds since the epoch. The server is a child process on the same machine, so
  // its timestamps can be held against these directly.
  auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The clock is read on both sides of the request, so the time the server puts in must lie
  // between the two. Both bounds are inclusive because all three readings can fall in the same
  // millisecond.
  auto before = now_ms();
  HttpReply r = send("PUT", "t/stamp", R"({".sv":"timestamp"})");
  auto after = now_ms();
  ASSERT_EQ(r.status, 200) << r.body;
  json stamp = get_json("t/stamp");
  ASSERT_TRUE(stamp.is_number_integer()) << stamp;
  EXPECT_GE(stamp.get<std::int64_t>(), before);
  EXPECT_LE(stamp.get<std::int64_t>(), after);
  EXPECT_EQ(json::parse(r.body), stamp) << "the echo carries the resolved value";

  struct Case {
    const char* start;  // value before, as JSON ("null" = absent)
    const char* delta;
    const char* result;
  };
  // A start value that is absent, a string or an object counts as zero, so "text" plus 3 gives 3.
  // The last row adds 1 to the largest signed 64-bit integer and expects the sum to go on as a
  // floating-point number instead of wrapping to a negative one.
  const Case cases[] = {
      {"null", "5", "5"},          {"10", "5", "15"},       {"10", "-15", "-5"},
      {"1.5", "1", "2.5"},         {"1", "0.25", "1.25"},   {"\"text\"", "3", "3"},
      {"{\"x\":1}", "2", "2"},     {"9223372036854775807", "1", "9223372036854775808.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + c.delta);
    // Writing null removes the node, which is how the first row gets its absent start and why
    // nothing carries over from the row before.
    send("PUT", "t/n", c.start);
    HttpReply inc = send("PATCH", "t", std::string(R"({"n":{".sv":{"increment":)") + c.delta + "}}}");
    ASSERT_EQ(inc.status, 200) << inc.body;
    // Both sides are compared as doubles, so whole and fractional results go through the same
    // check.
    EXPECT_DOUBLE_EQ(get_json("t/n").get<double>(), json::parse(c.result).get<double>());
  }
  // Many increments from parallel clients: none is lost.
  send("PUT", "t/count", "0");
  // Four threads with 25 increments each must add up to 100. If the server read and wrote the
  // count in separate steps, two clients could start from the same number and the total would fall
  // short.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 25; ++i) send("PUT", "t/count", R"({".sv":{"increment":1}})");
    });
  // All writers must be joined before the count is read, or increments still under way would be
  // missing from it.
  for (auto& t : threads) t.join();
  EXPECT_EQ(get_json("t/count"), 100);
}

TEST_F(Rest, ShallowReplacesChildrenByTrue) {
  send("PUT", "t", R"({"a":{"deep":{"x":1}},"b":2})");
  // The leaf b is shown as true just like the object a, so a shallow answer does not tell values
  // from subtrees. Read at the leaf itself, as in the next line, the value comes back.
  EXPECT_EQ(get_json("t", "shallow=true"), json::parse(R"({"a":true,"b":true})"));
  EXPECT_EQ(get_json("t/b", "shallow=true"), 2);
  EXPECT_EQ(get_json("t/none", "shallow=true"), nullptr);
}

// Players keyed so that key order, value order and child order all differ.
const char kPlayers[] = R"({
  "p1": {"score": 30, "info": {"rank": "b"}},
  "p2": {"score": 10, "info": {"rank": "c"}},
  "p3": {"score": "ten"},
  "p4": {"score": true},
  "p5": {"score": false, "info": {"rank": "a"}},
  "p6": {"other": 1},
  "p7": {"score": 10},
  "p8": {"score": {"nested": 1}}
})";

TEST_F(Rest, QueriesFilterInTheServicesOrder) {
  ASSERT_EQ(send("PUT", "q", kPlayers).status, 200);
  // Order by score: missing, false, true, numbers (ties by key), strings, objects.
  const std::vector<std::string> by_score = {"p6", "p5", "p4", "p2", "p7", "p1", "p3", "p8"};
  // A JSON object carries no order, so the order is worked out from growing limits. With n = 4 the
  // first four must be p6, p5, p4 and p2, and the last four p7, p1, p3 and p8. Running n up to 8
  // pins the place of every player.
  for (std::size_t n = 1; n <= by_score.size(); ++n) {
    json r = get_json("q", "orderBy=%22score%22&limitToFirst=" + std::to_string(n));
    ASSERT_TRUE(r.is_object()) << r;
    EXPECT_EQ(r.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(r.contains(by_score[i])) << "first " << n << ": " << r;
    json last = get_json("q", "orderBy=%22score%22&limitToLast=" + std::to_string(n));
    for (std::size_t i = by_score.size() - n; i < by_score.size(); ++i)
      EXPECT_TRUE(last.contains(by_score[i])) << "last " << n << ": " << last;
  }

  struct Case {
    const char* query;
    std::vector<std::string> keys;
  };
  // Bounds follow the order across types. Starting at the string "a" also takes in p8, whose score
  // is an object, and ending at true takes in p6, which has no score, and p5, whose score is
  // false. No player has a priority, so that order falls back to the keys and gives p1 and p2.
  const Case cases[] = {
      {"orderBy=%22score%22&startAt=10&endAt=30", {"p1", "p2", "p7"}},
      {"orderBy=%22score%22&equalTo=10", {"p2", "p7"}},
      {"orderBy=%22score%22&startAt=%22a%22", {"p3", "p8"}},
      {"orderBy=%22score%22&endAt=true", {"p4", "p5", "p6"}},
      {"orderBy=%22score%22&startAt=11&limitToFirst=1", {"p1"}},
      {"orderBy=%22score%22&equalTo=null", {"p6"}},
      {"orderBy=%22info/rank%22&startAt=%22b%22", {"p1", "p2"}},
      {"orderBy=%22%24key%22&startAt=%22p3%22&endAt=%22p5%22", {"p3", "p4", "p5"}},
      {"orderBy=%22%24key%22&limitToLast=2", {"p7", "p8"}},
      {"orderBy=%22%24key%22&equalTo=%22p9%22", {}},
      {"orderBy=%22%24priority%22&limitToFirst=2", {"p1", "p2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    json r = get_json("q", c.query);
    // A query that matches nothing must answer an empty object, not null; the row asking for p9
    // depends on this.
    ASSERT_TRUE(r.is_object()) << r;
    std::vector<std::string> keys;
    // The JSON library iterates an object in sorted key order, so the expected keys in the table
    // must be listed in ascending order too, whatever order the query used.
    for (const auto& [k, _] : r.items()) keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
    // A filter picks children but must not trim them, so each one is compared with its full
    // original.
    for (const auto& k : keys) EXPECT_EQ(r[k], json::parse(kPlayers)[k]);
  }
}

TEST_F(Rest, KeyAndValueOrderFollowTheServicesRules) {
  // Keys that are 32-bit integers come first, numerically, then the others by bytes.
  ASSERT_EQ(send("PUT", "q", R"({"b":1,"10":2,"9":3,"-4":4,"a":5,"2147483648":6,"A":7})").status, 200);
  // 2147483648 is one above the largest signed 32-bit integer, so it counts as text. It comes
  // after -4, 9 and 10, and before the letters because digits have lower byte values.
  const std::vector<std::string> by_key = {"-4", "9", "10", "2147483648", "A", "a", "b"};
  for (std::size_t n = 1; n <= by_key.size(); ++n) {
    json r = get_json("q", "orderBy=%22%24key%22&limitToFirst=" + std::to_string(n));
    ASSERT_EQ(r.size(), n) << r;
    // Looking for the newest key is enough: the size is exactly n, and the earlier rounds have
    // already placed the keys before it.
    EXPECT_TRUE(r.contains(by_key[n - 1])) << n << ": " << r;
  }
  // Values: numbers before strings; equal values by key.
  ASSERT_EQ(send("PUT", "q", R"({"x":"b","y":2,"z":"a","w":2,"v":1.5})").status, 200);
  // v holds 1.5, w and y both hold 2 and are settled by key, and the strings follow with z holding
  // "a" and x holding "b".
  const std::vector<std::string> by_value = {"v", "w", "y", "z", "x"};
  for (std::size_t n = 1; n <= by_value.size(); ++n) {
    json r = get_json("q", "orderBy=%22%24value%22&limitToFirst=" + std::to_string(n));
    ASSERT_EQ(r.size(), n) << r;
    EXPECT_TRUE(r.contains(by_value[n - 1])) << n << ": " << r;
  }
}

TEST_F(Rest, EtagsMakeWritesConditional) {
  send("PUT", "t", R"({"v":1})");
  HttpReply got = send("GET", "t", "", "", {"X-Firebase-ETag: true"});
  ASSERT_EQ(got.status, 200);
  std::string tag = got.headers["etag"];
  ASSERT_FALSE(tag.empty());
  EXPECT_TRUE(send("GET", "t", "").headers.count("etag") == 0) << "ETags only when asked";

  // A stale tag: 412, the current value, and the current tag to retry with.
  send("PUT", "t", R"({"v":2})");
  // The tag was taken while v was 1 and the node has changed since, so this write must be turned
  // down.
  HttpReply stale = send("PUT", "t", R"({"v":3})", "", {"if-match: " + tag});
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(json::parse(stale.body, nullptr, false), json::parse(R"({"v":2})"));
  // The refusal carries the current tag although this request did not ask for one, so a client can
  // retry without another read. The retry below does that.
  std::string current = stale.headers["etag"];
  EXPECT_NE(current, tag);
  EXPECT_EQ(get_json("t"), json::parse(R"({"v":2})"));

  HttpReply ok = send("PUT", "t", R"({"v":3})", "", {"if-match: " + current, "X-Firebase-ETag: true"});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(get_json("t"), json::parse(R"({"v":3})"));
  // The tag returned by the write must be that of the new value, so a client can chain conditional
  // writes without reading in between.
  EXPECT_EQ(ok.headers["etag"], send("GET", "t", "", "", {"X-Firebase-ETag: true"}).headers["etag"]);

  // An absent location has the tag null_etag: a create-only write.
  EXPECT_EQ(send("GET", "t/new", "", "", {"X-Firebase-ETag: true"}).headers["etag"], "null_etag");
  // The first of these two writes finds nothing there and creates the node. The second finds the 1
  // and must be refused, which the read after them confirms.
  EXPECT_EQ(send("PUT", "t/new", "1", "", {"if-match: null_etag"}).status, 200);
  EXPECT_EQ(send("PUT", "t/new", "2", "", {"if-match: null_etag"}).status, 412);
  EXPECT_EQ(get_json("t/new"), 1);

  // DELETE honours if-match too.
  EXPECT_EQ(send("DELETE", "t", "", "", {"if-match: " + tag}).status, 412);
  EXPECT_TRUE(get_json("t").is_object());
}

struct BadRequest {
  const char* what;
  const char* method;
  std::string path;  // raw, already percent-encoded where needed
  std::string query;
  std::string body;
  std::vector<std::string> headers;
  long status;
  const char* error;  // expected substring of the "error" member
};

TEST_F(Rest, BadRequestsGetTheirErrorAndChangeNothing) {
  // One byte over the 768 that KeysAndDepthUpToTheLimitsAreAccepted sends with success. The two
  // depth strings likewise go one level beyond what that test stores, so the pair of tests fixes
  // each limit from both sides.
  const std::string long_key(769, 'k');
  std::string deep_body = "1";
  for (int i = 0; i < 32; ++i) deep_body = "{\"k\":" + deep_body + "}";  // 33 levels under /t
  std::string deep_path = "t";
  for (int i = 0; i < 32; ++i) deep_path += "/k";  // 33 keys
  const BadRequest cases[] = {
      {"malformed JSON", "PUT", "t", "", "{\"a\":", {}, 400, "couldn't parse JSON"},
      {"missing body", "PUT", "t", "", "", {}, 400, "couldn't parse JSON"},
      {"trailing garbage", "POST", "t", "", "{} x", {}, 400, "couldn't parse JSON"},
      {"invalid UTF-8", "PUT", "t", "", "\"\xff\xfe\"", {}, 400, "couldn't parse JSON"},
      {"dot in a body key", "PUT", "t", "", R"({"a.b":1})", {}, 400, "Key value can't be empty"},
      {"dollar in a nested key", "PUT", "t", "", R"({"a":{"$b":1}})", {}, 400, "Key value can't be empty"},
      {"empty body key", "PATCH", "t", "", R"({"":1})", {}, 400, "Key value can't be empty"},
      {"bad key in a PATCH path", "PATCH", "t", "", R"({"a/b#c":1})", {}, 400, "Key value can't be empty"},
      {"hash in the URL path", "PUT", "t/a%23b", "", "1", {}, 400, "Invalid path"},
      {"empty key in the URL path", "PUT", "t//b", "", "1", {}, 400, "Invalid path"},
      {"control character in the URL path", "PUT", "t/a%01", "", "1", {}, 400, "Invalid path"},
      {"key longer than 768 bytes", "PUT", "t", "", "{\"" + long_key + "\":1}", {}, 400, "Key value"},
      {"too deep body", "PUT", "t", "", deep_body, {}, 400, "nested more than 32"},
      {"too deep path", "PUT", deep_path, "", "1", {}, 400, "more than 32 keys"},
      {"unknown server value", "PUT", "t", "", R"({"a":{".sv":"yesterday"}})", {}, 400, "unknown server value"},
      {"increment without a number", "PUT", "t", "", R"({".sv":{"increment":"1"}})", {}, 400, "increment"},
      {"PATCH body not an object", "PATCH", "t", "", "[1,2]", {}, 400, "must be a JSON object"},
      {"PATCH paths inside each other", "PATCH", "t", "", R"({"a":{"b":1},"a/b":2})", {}, 400, "contains the path"},
      {"filter without orderBy", "GET", "t", "limitToFirst=1", "", {}, 400,
       "orderBy must be defined when other query parameters are defined"},
      {"orderBy not a JSON string", "GET", "t", "orderBy=%24key", "", {}, 400, "orderBy must be a JSON string"},
      {"$key with a number bound", "GET", "t", "orderBy=%22%24key%22&startAt=1", "", {}, 400,
       "Provided key index type is invalid, must be string"},
      {"child order without an index", "GET", "t", "orderBy=%22score%22", "", {}, 400,
       "Index not defined, add \".indexOn\": \"score\", for path \"/t\", to the rules"},
      {"value order without an index", "GET", "t", "orderBy=%22%24value%22", "", {}, 400, "\".indexOn\": \".value\""},
      {"startAfter", "GET", "q", "orderBy=%22%24key%22&startAfter=%22a%22", "", {}, 400, "not supported"},
      {"limit of zero", "GET", "q", "orderBy=%22%24key%22&limitToFirst=0", "", {}, 400, "positive integer"},
      {"both limits", "GET", "q", "orderBy=%22%24key%22&limitToFirst=1&limitToLast=1", "", {}, 400, "Only one"},
      {"shallow with a query", "GET", "q", "shallow=true&orderBy=%22%24key%22", "", {}, 400, "shallow cannot"},
      {"if-match on GET", "GET", "t", "", "", {"if-match: null_etag"}, 400, "if-match"},
      {"if-match on PATCH", "PATCH", "t", "", R"({"a":2})", {"if-match: null_etag"}, 400, "if-match"},
      {"wrong method", "PROPFIND", "t", "", "", {}, 405, "Method not allowed"},
      {"wrong override method", "POST", "t", "x-http-method-override=TRACE", "1", {}, 405, "Method not allowed"},
      {"path without .json", "GET", "t.xml", "", "", {}, 404, "end in .json"},
      {"malformed percent escape", "PUT", "t/%zz", "", "1", {}, 400, "percent-encoding"},
      {"oversized body", "PUT", "t", "", "\"" + std::string(70000, 'x') + "\"", {}, 413, "too large"},
  };
  // Both nodes get data first: an empty database would hide a refused request that had deleted
  // something, and several rows query /q.
  ASSERT_EQ(send("PUT", "", R"({"t":{"a":1,"keep":"me"},"q":{"x":1}})").status, 200);
  const json before = get_json("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The URL is built here from the raw path, so a double slash, a broken escape or a wrong
    // ending stays part of the case.
    std::string url = server_->base_url() + "/db/" + c.path + ".json?" + server_->admin_query();
    // The row that tests the ending brings its own, so .json is not added to it.
    if (c.path.size() > 2 && c.path.substr(c.path.size() - 4) == ".xml")
      url = server_->base_url() + "/db/" + c.path + "?" + server_->admin_query();
    if (!c.query.empty()) url += "&" + c.query;
    HttpReply r = http_request(c.method, url, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    json body = json::parse(r.body, nullptr, false);
    // This has to stop the test, because the next line reads the member as a string and would
    // throw if it were missing.
    ASSERT_TRUE(body.is_object() && body.contains("error")) << r.body;
    EXPECT_NE(body["error"].get<std::string>().find(c.error), std::string::npos) << r.body;
    // The whole database is compared, not just the addressed node, so a stray write anywhere else
    // shows up as well.
    EXPECT_EQ(get_json(""), before);
  }
}

TEST_F(Rest, KeysAndDepthUpToTheLimitsAreAccepted) {
  const std::string long_key(768, 'k');
  std::string deep_body = "1";
  // 31 wrappers plus the key t make 32 levels, the deepest that is accepted.
  for (int i = 0; i < 31; ++i) deep_body = "{\"k\":" + deep_body + "}";  // 32 levels under /t
  EXPECT_EQ(send("PUT", "t", "{\"" + long_key + "\":1}").status, 200);
  EXPECT_EQ(get_json("t/" + long_key), 1);
  EXPECT_EQ(send("PUT", "t", deep_body).status, 200);
  // The escapes decode to two-byte UTF-8 letters, a space and a plus sign. The next line looks the
  // key up by its raw bytes, which shows that it is stored decoded.
  EXPECT_EQ(send("PUT", "t/%C3%A9t%C3%A9%20%2B", "\"unicode and spaces\"").status, 200);
  EXPECT_EQ(get_json("t")["\xC3\xA9t\xC3\xA9 +"], "unicode and spaces");
  // The decoding header of the service is accepted and changes nothing.
  EXPECT_EQ(send("GET", "t/%C3%A9t%C3%A9%20%2B", "", "", {"X-Firebase-Decoding: 1"}).body, "\"unicode and spaces\"");
}

TEST_F(Rest, CredentialsDecideAccess) {
  ASSERT_EQ(send("PUT", "t", "1").status, 200);
  struct Case {
    const char* what;
    std::string query;
    long status;
    const char* error;
  };
  const Case cases[] = {
      {"no credential", "", 401, "Permission denied"},
      {"a wrong secret", "auth=not-the-secret", 401, "Could not parse auth token."},
      {"a forged token", "auth=eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOiJ4In0.c2ln", 401, "Could not parse auth token."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* method : {"GET", "PUT", "DELETE"}) {
      // The second letter is U in PUT and E in GET and DELETE, so only the PUT carries a body. Its
      // 2 differs from the stored 1, so a write that slipped through would be seen after the loop.
      HttpReply r = http_request(method, server_->db_url("t", c.query), method[1] == 'U' ? "2" : "");
      EXPECT_EQ(r.status, c.status) << method << " " << r.body;
      EXPECT_NE(r.body.find(c.error), std::string::npos) << r.body;
    }
    EXPECT_EQ(get_json("t"), 1);
  }
}

// What an admin client library and a browser ask of the service beyond the plain methods.
TEST_F(Rest, QueryOptionsHeadersAndAliasesAreHonouredOrRefusedClearly) {
  ASSERT_EQ(send("PUT", "t", R"({"a":1})").status, 200);
  const std::string admin = server_->admin_query();
  struct Case {
    const char* what;
    std::string url;
    std::vector<std::string> headers;
    long status;
  };
  // Each row has a complete URL because the credential and even the path outside /db/ vary. With
  // the override, the admin request is judged by the rules: null fails the "auth != null" of /t,
  // and u9 passes it but may not read /own/u8. Without the secret the override gives no rights.
  const Case cases[] = {
      {"timeout in seconds", server_->db_url("t", admin + "&timeout=3s"), {}, 200},
      {"timeout at the limit", server_->db_url("t", admin + "&timeout=15min"), {}, 200},
      {"timeout over the limit", server_->db_url("t", admin + "&timeout=16min"), {}, 400},
      {"timeout without a unit", server_->db_url("t", admin + "&timeout=3"), {}, 400},
      {"timeout that is no number", server_->db_url("t", admin + "&timeout=soon"), {}, 400},
      {"a JSONP callback", server_->db_url("t", admin + "&callback=f"), {}, 400},
      {"a streaming listener with a query", server_->db_url("t", admin + "&orderBy=" + url_encode("\"$key\"")),
       {"Accept: text/event-stream"}, 400},
      {"the root as /db.json", server_->base_url() + "/db.json?" + admin, {}, 200},
      {"the admin secret as a bearer credential", server_->db_url("t"),
       {"Authorization: Bearer " + server_->options().admin_secret}, 200},
      {"a wrong bearer credential", server_->db_url("t"), {"Authorization: Bearer nope"}, 401},
      {"reduced rights as nobody", server_->db_url("t", admin + "&auth_variable_override=null"), {}, 401},
      {"reduced rights as a player", server_->db_url("t", admin + "&auth_variable_override=" + url_encode(R"({"uid":"u9"})")), {}, 200},
      {"reduced rights as a player, elsewhere", server_->db_url("own/u8", admin + "&auth_variable_override=" + url_encode(R"({"uid":"u9"})")), {}, 401},
      {"reduced rights that are not an object", server_->db_url("t", admin + "&auth_variable_override=5"), {}, 400},
      {"reduced rights without the secret", server_->db_url("t", "auth_variable_override=null"), {}, 401},
  };
  for (const auto& c : cases) {
    HttpReply r = http_request("GET", c.url, "", c.headers);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  // Both spellings of the root must give the same text, not just the same status.
  EXPECT_EQ(http_request("GET", server_->base_url() + "/db.json?" + admin).body, send("GET", "", "").body);

  // if-none-match: 304 without a body while the node is unchanged.
  HttpReply tagged = send("GET", "t", "", "", {"X-Firebase-ETag: true"});
  const std::string etag = tagged.headers["etag"];
  ASSERT_FALSE(etag.empty());
  HttpReply same = send("GET", "t", "", "", {"If-None-Match: " + etag});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  // Changing the child a must change the tag of its parent t, so the old tag no longer matches and
  // the full answer comes back.
  ASSERT_EQ(send("PUT", "t/a", "2").status, 200);
  EXPECT_EQ(send("GET", "t", "", "", {"If-None-Match: " + etag}).status, 200);
}

TEST_F(Rest, NumbersThatJsonCannotHoldAreRefused) {
  ASSERT_EQ(send("PUT", "t/x", "1e308").status, 200);
  // Twice 1e308 is beyond the largest double, about 1.8e308. The next line sends 1e400, which does
  // not fit a double even on its own.
  EXPECT_EQ(send("PUT", "t/x", R"({".sv":{"increment":1e308}})").status, 400) << "the sum would be infinite";
  EXPECT_EQ(send("PUT", "t/y", "1e400").status, 400);
  // After both refusals x must still have its old value and y must not exist.
  EXPECT_EQ(get_json("t"), json::parse(R"({"x":1e308})"));
  ASSERT_EQ(send("PUT", "t/n", "41").status, 200);
  // The raw text is compared because as parsed numbers 42 and 42.0 would be equal.
  EXPECT_EQ(send("PUT", "t/n", R"({".sv":{"increment":1}})").body, "42") << "whole numbers stay integers";
}

TEST(RulesSettings, TheAdminReadsAndReplacesTheRulesWhichSurviveARestart) {
  // This test has a server of its own because it replaces the rules and restarts, which would
  // disturb the one shared by the fixture. It starts with the default options and so without the
  // fixture's rules file.
  ServerProcess server;
  const std::string admin = server.admin_query();
  const std::string url = server.base_url() + "/.settings/rules.json";
  HttpReply shipped = http_request("GET", url + "?" + admin);
  ASSERT_EQ(shipped.status, 200);
  EXPECT_NE(shipped.body.find("Matchmaking"), std::string::npos) << "the rules in force";
  EXPECT_EQ(http_request("GET", url).status, 401) << "only the admin";
  EXPECT_EQ(http_request("PUT", url, R"({"rules":{".read":true}})").status, 401);

  const char kOpen[] = R"({"rules": {"open": {".read": true, ".write": true}}})";
  // The JSON is well formed but the rule expression inside it is not, so the refusal has to come
  // from compiling the rules.
  HttpReply bad = http_request("PUT", url + "?" + admin, R"({"rules": {"open": {".read": "nonsense("}}})");
  EXPECT_EQ(bad.status, 400) << bad.body;
  EXPECT_EQ(http_request("PUT", server.db_url("open/x"), "1").status, 401) << "refused rules change nothing";
  ASSERT_EQ(http_request("PUT", url + "?" + admin, kOpen).status, 200);
  EXPECT_EQ(http_request("PUT", server.db_url("open/x"), "1").status, 200) << "in force at once";
  // The same document is read through the path under /db/. It must match byte for byte, so the
  // rules are given back as they were sent, not written out anew.
  EXPECT_EQ(http_request("GET", server.base_url() + "/db/.settings/rules.json?" + admin).body, kOpen);
  server.restart();
  // There is no credential here, so the answer needs both the open rule and the stored value to
  // have survived.
  EXPECT_EQ(http_request("GET", server.db_url("open/x")).body, "1") << "kept across a restart";
}

// A signed-in player's ID token, from the identity service of the same server.
std::pair<std::string, std::string> sign_up(const ServerProcess& server) {
  HttpReply r = http_request("POST",
                             server.base_url() + "/identitytoolkit/v3/relyingparty/signupNewUser?key=" +
                                 url_encode(server.options().api_key),
                             R"({"returnSecureToken":true})", {"Content-Type: application/json"});
  json body = json::parse(r.body, nullptr, false);
  // Failure is reported as a pair of empty strings, so callers must test the token before using
  // it. The lenient parse above lets an answer that is not JSON end up here too.
  if (r.status != 200 || !body.contains("idToken")) return {};
  return {body["localId"], body["idToken"]};
}

TEST_F(Rest, RulesDecideWhatASignedInPlayerMayDo) {
  auto [uid, token] = sign_up(*server_);
  // The skip applies to the first sign-up alone. Once that has worked, a second one without a
  // token is a failure.
  if (token.empty()) GTEST_SKIP() << "this server has no identity service";
  auto [other, other_token] = sign_up(*server_);
  ASSERT_FALSE(other_token.empty());
  const std::string auth = "auth=" + url_encode(token);
  auto as_player = [&](const char* method, const std::string& path, const std::string& body) {
    return http_request(method, server_->db_url(path, auth), body);
  };
  // The other player's node is filled by the admin, so a refused write or delete has something to
  // damage and the last check can notice it.
  ASSERT_EQ(send("PUT", "own/" + other, R"({"n":1})").status, 200);
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    long status;
  };
  // The rows run in order on the same data: n is set to 1, then raised by 2. Reading /own itself
  // is refused because its rules grant access below each $uid and not on the parent.
  const Case cases[] = {
      {"PUT", "own/" + uid, R"({"n":1})", 200},
      {"GET", "own/" + uid, "", 200},
      {"PATCH", "own/" + uid, R"({"n":{".sv":{"increment":2}}})", 200},
      {"POST", "own/" + uid + "/log", R"("entry")", 200},
      {"PUT", "own/" + uid + "/n", R"("not a number")", 401},
      {"GET", "own/" + other, "", 401},
      {"PUT", "own/" + other + "/n", "5", 401},
      {"DELETE", "own/" + other, "", 401},
      // One path of a multi-path update is not the player's: nothing of it happens.
      {"PATCH", "own", "{\"" + uid + "/n\":7,\"" + other + "/n\":7}", 401},
      {"GET", "own", "", 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    HttpReply r = as_player(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 401) {
      EXPECT_EQ(json::parse(r.body, nullptr, false)["error"], "Permission denied");
    }
  }
  json mine = get_json("own/" + uid);
  // 1 plus 2 gives 3. The refused text value and the 7 of the refused multi-path update must have
  // left no trace, although the player could have written that 7 alone.
  EXPECT_EQ(mine["n"], 3);
  EXPECT_EQ(mine["log"].size(), 1u);
  EXPECT_EQ(get_json("own/" + other), json::parse(R"({"n":1})"));
}

TEST(RestWithoutAdminSecret, NothingActsAsAdmin) {
  ServerOptions o;
  o.admin_secret = "";
  ServerProcess server(o);
  // Each of these credentials tries a write and must be answered with 401. The server is a
  // separate one because its options differ from those of the fixture.
  for (const char* auth : {"auth=", "auth=test-admin-secret", "auth=owner"}) {
    HttpReply r = http_request("PUT", server.db_url("t", auth), "1");
    EXPECT_EQ(r.status, 401) << auth << ": " << r.body;
  }
}

// A player's move that puts two pieces at once: the referee refuses it; with the referee off,
// as on a hosted database, the shipped rules alone decide and let the player write it.
TEST(Referee, RefusesAnImpossibleMoveUnlessTheServerRunsWithout) {
  struct Case {
    std::vector<std::string> args;
    long status;
  };
  // The same move is played against a fresh server for each setting, so the argument is the one
  // difference that can explain 400 against 200.
  for (const Case& c : {Case{{}, 400}, Case{{"--no-referee"}, 200}}) {
    SCOPED_TRACE(c.args.empty() ? "referee" : c.args[0]);
    ServerOptions o;
    o.extra_args = c.args;
    ServerProcess server(o);
    auto [uid, token] = sign_up(server);
    ASSERT_FALSE(token.empty());
    auto [other, other_token] = sign_up(server);
    // The library turns a braced list into an object when every element is a pair that starts with
    // a string. The board is a list of seven plain strings, so it stays an array.
    const json match = {{"playerStarter", uid}, {"playerTurn", uid}, {"lastUpdate", 1},
                        {"board", {"000000", "000000", "000000", "000000", "000000", "000000", "000000"}}};
    // The game is set up with the admin credential, so the match is in place before the player's
    // token is used. The player then replaces just the match below it.
    ASSERT_EQ(http_request("PUT", server.db_url("Matchmaking/Games/g1", server.admin_query()),
                           json{{"P1", uid}, {"P2", other}, {"match", match}}.dump())
                  .status,
              200);
    // The move starts as a copy of the stored match, so it differs in the board, the turn and the
    // last move alone. Two marks appear in the first string while the turn passes once, which is
    // the impossible part.
    json two = match;
    two["board"] = {"110000", "000000", "000000", "000000", "000000", "000000", "000000"};
    two["playerTurn"] = other;
    two["lastMove"] = {{"row", 0}, {"player", uid}};
    const HttpReply r =
        http_request("PUT", server.db_url("Matchmaking/Games/g1/match", "auth=" + url_encode(token)), two.dump());
    EXPECT_EQ(r.status, c.status) << r.body;
  }
}

}  // namespace
}  // namespace dd::test
