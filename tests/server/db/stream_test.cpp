// The database's event streams against a real droplane-server, read by a client that knows only
// the wire format: the first put, every change in commit order and once, keep-alives, the ends
// (auth_revoked, cancel, a slow reader dropped, a killed server) and the refusals.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/event_stream.h"
#include "tests/support/server_process.h"

namespace dd::test {
namespace {

using nlohmann::json;

const char kRules[] = R"rules({"rules": {
  "t": {".read": "auth != null", ".write": "auth != null"},
  "own": {"$uid": {".read": "auth != null && auth.uid == $uid", ".write": "auth != null && auth.uid == $uid"}}
}})rules";

std::string write_rules_file() {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("droplane-stream-rules-" + std::to_string(getpid()) + ".json")).string();
  std::ofstream(path) << kRules;
  return path;
}

struct Player {
  std::string uid, id_token;
};

class Streams : public ::testing::Test {
 protected:
  Streams() {
    rules_ = write_rules_file();
    ServerOptions o;
    o.extra_args = {"--rules", rules_, "--stream-keep-alive", "1"};
    server_ = std::make_unique<ServerProcess>(o);
  }
  ~Streams() override {
    server_.reset();
    std::filesystem::remove(rules_);
  }

  std::string admin_target(const std::string& path) const { return "/db/" + path + ".json?" + server_->admin_query(); }
  HttpReply admin(const std::string& method, const std::string& path, const std::string& body = "") const {
    return http_request(method, server_->db_url(path, server_->admin_query()), body);
  }
  Player sign_up() const {
    HttpReply r = http_request("POST", server_->base_url() + "/identitytoolkit/v3/relyingparty/signupNewUser?key=test-api-key",
                               R"({"returnSecureToken":"true"})", {"Content-Type: application/json"});
    json b = json::parse(r.body, nullptr, false);
    EXPECT_EQ(r.status, 200) << r.body;
    return {b.value("localId", ""), b.value("idToken", "")};
  }

  // The next event that is not a keep-alive.
 public:
  static std::optional<StreamEvent> next_change(EventStreamReader& reader, int timeout_ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      auto e = reader.next(timeout_ms);
      if (!e || e->name != "keep-alive") return e;
    }
    return std::nullopt;
  }

 protected:
  std::string rules_;
  std::unique_ptr<ServerProcess> server_;
};

struct Expected {
  const char* name;
  const char* data;  // compared as JSON
};

void expect_events(EventStreamReader& reader, const std::vector<Expected>& expected) {
  for (const auto& want : expected) {
    std::optional<StreamEvent> got = Streams::next_change(reader);
    ASSERT_TRUE(got) << "no event where " << want.name << " " << want.data << " was expected";
    EXPECT_EQ(got->name, want.name) << got->data;
    EXPECT_EQ(json::parse(got->data, nullptr, false), json::parse(want.data)) << want.name;
  }
  EXPECT_FALSE(reader.malformed());
}

TEST_F(Streams, FirstPutThenEveryChangeBelowThePathInCommitOrder) {
  ASSERT_EQ(admin("PUT", "t", R"({"x":{"y":1}})").status, 200);
  EventStreamReader whole(server_->port(), admin_target("t"));
  ASSERT_EQ(whole.status(), 200);
  EXPECT_EQ(whole.headers().at("content-type"), "text/event-stream; charset=utf-8");
  EventStreamReader deep(server_->port(), admin_target("t/x"));
  ASSERT_EQ(deep.status(), 200);
  expect_events(whole, {{"put", R"({"path":"/","data":{"x":{"y":1}}})"}});
  expect_events(deep, {{"put", R"({"path":"/","data":{"y":1}})"}});

  ASSERT_EQ(admin("PUT", "elsewhere", "1").status, 200);  // heard by neither
  ASSERT_EQ(admin("PUT", "t/a", "5").status, 200);
  ASSERT_EQ(admin("PATCH", "t", R"({"b":2,"c/d":3})").status, 200);
  ASSERT_EQ(admin("PATCH", "t/x", R"({"y":null,"z":[1,2]})").status, 200);
  ASSERT_EQ(admin("PUT", "t/x/y", R"({"deep":true})").status, 200);
  ASSERT_EQ(admin("DELETE", "").status, 200);  // the root: every listened node goes
  expect_events(whole, {{"put", R"({"path":"/a","data":5})"},
                        {"patch", R"({"path":"/","data":{"b":2,"c/d":3}})"},
                        {"patch", R"({"path":"/x","data":{"y":null,"z":[1,2]}})"},
                        {"put", R"({"path":"/x/y","data":{"deep":true}})"},
                        {"put", R"({"path":"/","data":null})"}});
  expect_events(deep, {{"patch", R"({"path":"/","data":{"y":null,"z":[1,2]}})"},
                       {"put", R"({"path":"/y","data":{"deep":true}})"},
                       {"put", R"({"path":"/","data":null})"}});
}

TEST_F(Streams, ConcurrentWritesArriveEachExactlyOnce) {
  EventStreamReader reader(server_->port(), admin_target("t"));
  expect_events(reader, {{"put", R"({"path":"/","data":null})"}});
  constexpr int kWriters = 4, kEach = 40;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) admin("PUT", "t/w" + std::to_string(w) + "_" + std::to_string(i), std::to_string(i));
    });
  for (auto& t : writers) t.join();
  std::multiset<std::string> heard;
  std::map<int, int> last_of_writer;
  for (int n = 0; n < kWriters * kEach; ++n) {
    auto e = next_change(reader);
    ASSERT_TRUE(e) << "after " << n << " events";
    ASSERT_EQ(e->name, "put");
    json d = json::parse(e->data);
    const std::string path = d["path"];
    heard.insert(path);
    // Each writer's own writes were acknowledged one after another: they come in that order.
    const int writer = path[2] - '0', index = std::stoi(path.substr(4));
    EXPECT_EQ(index, last_of_writer.count(writer) ? last_of_writer[writer] + 1 : 0) << path;
    last_of_writer[writer] = index;
  }
  EXPECT_EQ(heard.size(), static_cast<std::size_t>(kWriters * kEach));
  for (const auto& p : heard) EXPECT_EQ(heard.count(p), 1u) << p;
  auto extra = next_change(reader, 1500);
  EXPECT_FALSE(extra) << "an event too many: " << extra->data;
}

TEST_F(Streams, AQuietStreamHearsKeepAlives) {
  EventStreamReader reader(server_->port(), admin_target("t"));
  ASSERT_TRUE(reader.next());  // the first put
  const auto t0 = std::chrono::steady_clock::now();
  auto e = reader.next(4000);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "keep-alive");
  EXPECT_EQ(e->data, "null");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2600));
  EXPECT_FALSE(reader.malformed());
}

TEST_F(Streams, RefusalsAreErrorRepliesBeforeAnyEvent) {
  Player ana = sign_up();
  struct Case {
    std::string target;
    int status;
  } cases[] = {
      {"/db/t.json", 401},                                                 // nobody
      {"/db/t.json?auth=not-a-token", 401},                                // a broken credential
      {"/db/own/someone-else.json?auth=" + url_encode(ana.id_token), 401},  // the rules say no
      {"/db/t.json?orderBy=%22%24key%22&" + server_->admin_query(), 400},  // queries are not streamed
  };
  for (const auto& c : cases) {
    EventStreamReader reader(server_->port(), c.target);
    EXPECT_EQ(reader.status(), c.status) << c.target;
    json body = json::parse(reader.body(), nullptr, false);
    EXPECT_TRUE(body.is_object() && body.contains("error")) << c.target << ": " << body;
  }
  EventStreamReader own(server_->port(), "/db/own/" + ana.uid + ".json", {"Authorization: Bearer " + ana.id_token});
  EXPECT_EQ(own.status(), 200);
  expect_events(own, {{"put", R"({"path":"/","data":null})"}});
}

TEST_F(Streams, ReplacedRulesThatForbidTheReadCancelTheStream) {
  Player ana = sign_up();
  EventStreamReader reader(server_->port(), "/db/t.json?auth=" + url_encode(ana.id_token));
  expect_events(reader, {{"put", R"({"path":"/","data":null})"}});
  const char kClosed[] = R"({"rules": {"t": {".read": false, ".write": "auth != null"}}})";
  ASSERT_EQ(http_request("PUT", server_->base_url() + "/db/.settings/rules.json?" + server_->admin_query(), kClosed).status, 200);
  auto e = next_change(reader, 4000);
  ASSERT_TRUE(e) << "no cancel";
  EXPECT_EQ(e->name, "cancel");
  EXPECT_EQ(e->data, "null");
  EXPECT_FALSE(reader.next(3000));
  EXPECT_TRUE(reader.ended());
}

TEST_F(Streams, AClientThatDoesNotReadIsDroppedAndOthersGoOn) {
  EventStreamReader slow(server_->port(), admin_target("t"), {}, 4096);
  ASSERT_EQ(slow.status(), 200);
  EventStreamReader fine(server_->port(), admin_target("t/last"));
  ASSERT_TRUE(fine.next());
  const std::string big = json(std::string(64 * 1024, 'x')).dump();
  for (int i = 0; i < 60; ++i) ASSERT_EQ(admin("PUT", "t/b" + std::to_string(i), big).status, 200);  // ~4 MB
  ASSERT_EQ(admin("PUT", "t/last", "1").status, 200);
  expect_events(fine, {{"put", R"({"path":"/","data":1})"}});
  // The slow reader gets what fitted in its backlog, then the end: not all 61 changes.
  int events = 0;
  while (slow.next(3000)) ++events;
  EXPECT_TRUE(slow.ended());
  EXPECT_LT(events, 61);
}

// The first put of a node larger than the backlog takes a while to go out even to a client that
// reads: a change meanwhile waits behind it instead of ending the stream.
TEST_F(Streams, AChangeWhileALargeFirstPutGoesOutKeepsTheStream) {
  json big = json::object();
  for (int i = 0; i < 40'000; ++i) big["k" + std::to_string(i)] = std::string(200, 'x');  // ~8.5 MB, beyond the kernel's buffers
  ASSERT_EQ(admin("PUT", "t", big.dump()).status, 200);
  EventStreamReader reader(server_->port(), admin_target("t"), {}, 4096);
  ASSERT_EQ(reader.status(), 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // most of the first put still waits
  ASSERT_EQ(admin("PUT", "t/change", "1").status, 200);
  std::optional<StreamEvent> first = reader.next();
  ASSERT_TRUE(first) << "the stream ended during its first put";
  EXPECT_EQ(json::parse(first->data, nullptr, false), json({{"path", "/"}, {"data", big}}));
  expect_events(reader, {{"put", R"({"path":"/change","data":1})"}});
}

TEST_F(Streams, AKilledServerEndsTheStreamAndARestartedOneStartsWithAFreshPut) {
  ASSERT_EQ(admin("PUT", "t", R"({"kept":1})").status, 200);
  {
    EventStreamReader reader(server_->port(), admin_target("t"));
    expect_events(reader, {{"put", R"({"path":"/","data":{"kept":1}})"}});
    server_->kill(SIGKILL);
    EXPECT_FALSE(reader.next(3000));
    EXPECT_TRUE(reader.ended());
  }
  server_->restart();
  EventStreamReader again(server_->port(), admin_target("t"));
  expect_events(again, {{"put", R"({"path":"/","data":{"kept":1}})"}});
  ASSERT_EQ(admin("PUT", "t/more", "2").status, 200);
  expect_events(again, {{"put", R"({"path":"/more","data":2})"}});
}

TEST(StreamTokens, AnExpiredOrRevokedCredentialEndsTheStreamWithAuthRevoked) {
  const std::string rules = write_rules_file();
  ServerOptions o;
  o.extra_args = {"--rules", rules, "--stream-keep-alive", "1"};
  o.token_lifetime_s = 2;
  ServerProcess server(o);
  HttpReply r = http_request("POST", server.base_url() + "/identitytoolkit/v3/relyingparty/signupNewUser?key=test-api-key",
                             R"({"returnSecureToken":"true"})", {"Content-Type: application/json"});
  const std::string token = json::parse(r.body).value("idToken", "");
  EventStreamReader reader(server.port(), "/db/t.json?auth=" + url_encode(token));
  ASSERT_EQ(reader.status(), 200);
  const auto t0 = std::chrono::steady_clock::now();
  std::optional<StreamEvent> e;
  do e = reader.next(1000);
  while ((!e || e->name != "auth_revoked") && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(6));
  ASSERT_TRUE(e && e->name == "auth_revoked") << "no auth_revoked";
  EXPECT_EQ(e->data, "credential is no longer valid");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_FALSE(reader.next(3000));
  EXPECT_TRUE(reader.ended());
  std::filesystem::remove(rules);
}

TEST(StreamLimits, StreamsCountAgainstTheConnectionCap) {
  ServerOptions o;
  o.extra_args = {"--max-connections", "3"};
  ServerProcess server(o);
  const std::string target = "/db/t.json?" + server.admin_query();
  EventStreamReader a(server.port(), target), b(server.port(), target), c(server.port(), target);
  for (auto* s : {&a, &b, &c}) ASSERT_EQ(s->status(), 200);
  EventStreamReader d(server.port(), target);
  EXPECT_EQ(d.status(), 503);
}

TEST(StreamRoot, TheDatabaseAtTheRootPathAndConditionalWritesAnswerTheirTag) {
  ServerOptions o;
  o.extra_args = {"--db-root"};
  ServerProcess server(o);
  EventStreamReader reader(server.port(), "/t.json?" + server.admin_query());
  ASSERT_EQ(reader.status(), 200);
  ASSERT_TRUE(reader.next());
  HttpReply tag = http_request("GET", server.base_url() + "/t.json?" + server.admin_query(), "", {"X-Firebase-ETag: true"});
  ASSERT_EQ(tag.status, 200);
  HttpReply put = http_request("PUT", server.base_url() + "/t.json?" + server.admin_query(), "7",
                               {"if-match: " + tag.headers["etag"]});
  ASSERT_EQ(put.status, 200) << put.body;
  ASSERT_TRUE(put.headers.count("etag")) << "a conditional write answers the new value's tag";
  HttpReply again = http_request("GET", server.base_url() + "/t.json?" + server.admin_query(), "", {"X-Firebase-ETag: true"});
  EXPECT_EQ(put.headers["etag"], again.headers["etag"]);
  auto e = reader.next();
  ASSERT_TRUE(e);
  EXPECT_EQ(json::parse(e->data), json::parse(R"({"path":"/","data":7})"));
}

}  // namespace
}  // namespace dd::test
