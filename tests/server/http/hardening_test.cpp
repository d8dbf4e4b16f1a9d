// Hostile requests against a real droplane-server with the shipped rules: each is refused with
// a clear status, and the server keeps answering reads, writes and sign-ups afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "tests/support/server_process.h"

namespace dd::test {
namespace {

using nlohmann::json;

// Both fields stay empty when a sign-up failed, so callers test uid before using the token.
struct Player {
  std::string uid, token;
};

Player sign_up(const ServerProcess& server) {
  HttpReply r = http_request("POST", server.base_url() + "/identitytoolkit/v3/relyingparty/signupNewUser?key=" +
                                         server.options().api_key,
                             R"({"returnSecureToken":true})", {"Content-Type: application/json"});
  // With exceptions turned off, a reply that is not JSON parses to a discarded value, which is not
  // an object. A refusal and a garbled reply therefore both end as an empty Player.
  json j = json::parse(r.body, nullptr, false);
  if (!j.is_object() || !j.contains("localId")) return {};
  return {j["localId"].get<std::string>(), j["idToken"].get<std::string>()};
}

// A depth of 2 gives [[1]]. The text is valid JSON at any depth, so only the nesting can be the
// reason for a refusal.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// The same token with its header replaced (the signature no longer matches either way).
std::string with_header(const std::string& token, const std::string& header_json) {
  // Everything from the first dot on is kept, so a token h.p.s becomes H.p.s, with H the encoded
  // new header.
  return base64url_encode(header_json) + token.substr(token.find('.'));
}

TEST(HostileRequests, AreRefusedAndLeaveTheServerServing) {
  ServerProcess server;
  Player me = sign_up(server);
  ASSERT_FALSE(me.uid.empty());
  const std::string mine = "auth=" + url_encode(me.token);
  // A complete match body for the case with the bad path key, so the key is the odd part of that
  // request. The .sv value asks the server to fill in its own time.
  const std::string match = R"({"P1":")" + me.uid + R"(","match":{"playerStarter":")" + me.uid + R"(","playerTurn":")" +
                            me.uid + R"(","lastUpdate":{".sv":"timestamp"}}})";
  struct Case {
    const char* what;
    std::string method, url, body;
    long status;
  };
  // The statuses also fix which check answers. The first case has no token yet expects 400 and not
  // 401, so the nesting must be refused before the missing token counts. The 15 MiB name is
  // well-formed JSON and expects 401, not a parse error.
  const Case cases[] = {
      {"16,000 nested arrays in a PUT, no token", "PUT", server.db_url("t"), nested_arrays(16000), 400},
      {"16,000 nested arrays in a PATCH", "PATCH", server.db_url("t", mine), R"({"a":)" + nested_arrays(16000) + "}", 400},
      {"16,000 nested arrays in a POST", "POST", server.db_url("t", mine), nested_arrays(16000), 400},
      {"16,000 nested objects", "PUT", server.db_url("t", mine), [] {
         // Builds the object form of the nesting: two rounds would give {"a":{"a":1}}.
         std::string s;
         for (int i = 0; i < 16000; ++i) s += R"({"a":)";
         return s + "1" + std::string(16000, '}');
       }(), 400},
      {"nesting in a query value", "GET", server.db_url("t", mine + "&orderBy=" + url_encode(nested_arrays(16000))), "", 400},
      {"nesting in a function body", "POST", server.base_url() + "/functions/matchmaking_visiblePlayers",
       R"({"token":)" + nested_arrays(16000) + "}", 400},
      {"a key that is not UTF-8 in the path", "PUT", server.base_url() + "/db/Matchmaking/Games/%FF%FE.json?" + mine, match,
       400},
      {"a key that is not UTF-8 in the body", "PUT", server.db_url("Users/" + me.uid, mine), "{\"\xff\xfe\":1}", 400},
      {"a PATCH path that is not UTF-8", "PATCH", server.db_url("Users/" + me.uid, mine), "{\"a/\xc0\xaf\":1}", 400},
      {"a 15 MiB name", "PUT", server.db_url("Users/" + me.uid + "/name", mine), "\"" + std::string(15u << 20, 'a') + "\"", 401},
      {"a function name that is not UTF-8", "POST", server.base_url() + "/functions/%FF", "{}", 404},
      {"a token header whose alg is a number", "GET", server.db_url("Users/" + me.uid, "auth=" + url_encode(with_header(me.token, R"({"alg":1})"))), "", 401},
      {"a token header whose alg is an object", "GET", server.db_url("Users/" + me.uid, "auth=" + url_encode(with_header(me.token, R"({"alg":{"x":1}})"))), "", 401},
      {"a token header that is not an object", "GET", server.db_url("Users/" + me.uid, "auth=" + url_encode(with_header(me.token, "[[[[1]]]]"))), "", 401},
  };
  // Each hostile request is followed by an ordinary write from the same player, so a server that
  // was harmed is reported under the case that did it and not at the end of the list.
  for (const auto& c : cases) {
    HttpReply r = http_request(c.method, c.url, c.body, {"Content-Type: application/json"});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // Still serving: a player's write, a sign-up and the root read.
    EXPECT_EQ(http_request("PUT", server.db_url("Users/" + me.uid + "/name", mine), R"("Ana")").status, 200) << c.what;
  }
  EXPECT_FALSE(sign_up(server).uid.empty());
  EXPECT_EQ(http_request("GET", server.db_url("", server.admin_query())).status, 200);
  // and after a restart too
  server.restart();
  // The restart makes the server load its stored data again, so this would fail if one of the
  // requests above had left something on disk that it cannot read back.
  EXPECT_EQ(http_request("GET", server.db_url("", server.admin_query())).status, 200);
}

// A new code match of `p`, created as the game creates it.
std::string new_code_match(const Player& p) {
  return R"({"P1":")" + p.uid + R"(","match":{"playerStarter":")" + p.uid + R"(","playerTurn":")" + p.uid +
         R"(","lastUpdate":{".sv":"timestamp"}}})";
}

TEST(HostileRequests, InboxesAndCodeEntriesStayWithTheirOwners) {
  ServerProcess server;
  const Player a = sign_up(server), b = sign_up(server), stranger = sign_up(server), owner = sign_up(server);
  ASSERT_FALSE(owner.uid.empty());
  auto as = [&](const Player& p) { return "auth=" + url_encode(p.token); };
  auto url = [&](const std::string& path, const Player& p) { return server.db_url(path, as(p)); };
  const std::string key = a.uid < b.uid ? a.uid + b.uid : b.uid + a.uid;
  ASSERT_EQ(http_request("PUT", server.db_url("Matchmaking/Games/" + key, server.admin_query()),
                         json{{"P1", a.uid}, {"P2", b.uid}, {"match", {{"playerStarter", a.uid}, {"playerTurn", a.uid}, {"lastUpdate", 1}}}}.dump())
                .status,
            200);
  const std::string chat = "Matchmaking/Games/" + key + "/interaction/chat/";

  // b's message waits in a's inbox; b can neither remove it nor the inbox, a removes it by key.
  HttpReply pushed = http_request("POST", url(chat + "P1", b), R"("hi")");
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  const std::string message = json::parse(pushed.body)["name"].get<std::string>();
  EXPECT_EQ(http_request("DELETE", url(chat + "P1", b)).status, 400);
  EXPECT_EQ(http_request("DELETE", url(chat + "P1/" + message, b)).status, 400);
  EXPECT_EQ(http_request("PUT", url(chat + "P1", b), R"({"-Nq000000000000000zz":"mine"})").status, 400)
      << "nor replace the inbox";
  EXPECT_EQ(json::parse(http_request("GET", url(chat + "P1/" + message, a)).body), "hi");
  EXPECT_EQ(http_request("DELETE", url(chat + "P1/" + message, a)).status, 200);

  // Only the members and messages the game writes, and a bounded number of them unread.
  const std::string megabyte = json(std::string(1u << 20, 'x')).dump();
  EXPECT_EQ(http_request("PUT", url(chat + "junk", a), megabyte).status, 401);
  EXPECT_EQ(http_request("PUT", url(chat + "P2", a), megabyte).status, 401);
  json many = json::object();
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    many["-Nq" + std::string(17 - n.size(), '0') + n] = "hello";
  }
  EXPECT_EQ(http_request("PATCH", url(chat + "P2", a), many.dump()).status, 200) << "a hundred unread messages";
  HttpReply beyond = http_request("POST", url(chat + "P2", a), R"("one more")");
  EXPECT_EQ(beyond.status, 400) << beyond.body;
  EXPECT_EQ(json::parse(http_request("GET", url(chat + "P2", b)).body).size(), 100u);

  // A friend's code entry names the joiner's match; the owner listens. A stranger who knows the
  // code cannot repoint it to its own match; the joiner can, to its next match.
  const Player& joiner = a;
  ASSERT_EQ(http_request("PUT", url("Matchmaking/Games/JOINER01", joiner), new_code_match(joiner)).status, 200);
  ASSERT_EQ(http_request("PUT", url("Matchmaking/Codes/K7Q2", joiner), R"("JOINER01")").status, 200);
  EXPECT_EQ(http_request("GET", url("Matchmaking/Codes/K7Q2", owner)).status, 200);
  ASSERT_EQ(http_request("PUT", url("Matchmaking/Games/STRANGER", stranger), new_code_match(stranger)).status, 200);
  HttpReply diverted = http_request("PUT", url("Matchmaking/Codes/K7Q2", stranger), R"("STRANGER")");
  EXPECT_EQ(diverted.status, 400) << diverted.body;
  ASSERT_EQ(http_request("PUT", url("Matchmaking/Games/JOINER02", joiner), new_code_match(joiner)).status, 200);
  EXPECT_EQ(http_request("PUT", url("Matchmaking/Codes/K7Q2", joiner), R"("JOINER02")").status, 200);
  EXPECT_EQ(json::parse(http_request("GET", url("Matchmaking/Codes/K7Q2", owner)).body), "JOINER02");
}

TEST(RateLimits, SignUpsWritesAndNoticesAreLimitedAndAnswered429) {
  ServerOptions options;
  // The limits are set low enough to be reached with a handful of requests. The sign-ups for a, b
  // and the third player use up the minute's allowance of three.
  options.extra_args = {"--signup-rate", "3", "--write-rate", "2", "--notice-rate", "2"};
  ServerProcess server(options);
  Player a = sign_up(server), b = sign_up(server);
  ASSERT_FALSE(a.uid.empty());
  ASSERT_FALSE(b.uid.empty());
  EXPECT_FALSE(sign_up(server).uid.empty()) << "the third sign-up of the minute";
  HttpReply fourth = http_request("POST", server.base_url() + "/identitytoolkit/v3/relyingparty/signupNewUser?key=" +
                                              server.options().api_key,
                                  R"({"returnSecureToken":true})", {"Content-Type: application/json"});
  EXPECT_EQ(fourth.status, 429) << fourth.body;

  // Writes: two a second, four at once; reads are not limited.
  const std::string mine = "auth=" + url_encode(a.token);
  int ok = 0, limited = 0;
  // A status other than 200 or 429 adds 0 to `limited`, so the sum checked below would fall short
  // of 8 and expose it.
  for (int i = 0; i < 8; ++i) {
    long status = http_request("PUT", server.db_url("Users/" + a.uid + "/name", mine), R"("Ana")").status;
    (status == 200 ? ok : limited) += status == 200 || status == 429;
  }
  // Four writes pass at once from the full allowance. At two a second, up to two more may pass if
  // the loop takes as long as a second, hence a range instead of an exact count.
  EXPECT_GE(ok, 4);
  EXPECT_LE(ok, 6);
  EXPECT_EQ(ok + limited, 8);
  // This read comes right after the writes ran into their limit, on the same account, so it would
  // fail if reads drew on the write allowance.
  EXPECT_EQ(http_request("GET", server.db_url("Users/" + a.uid, mine)).status, 200);
  EXPECT_EQ(http_request("PUT", server.db_url("Users/" + b.uid + "/name", "auth=" + url_encode(b.token)), R"("Bo")").status, 200)
      << "another account has its own allowance";

  // Notices: a's chat messages to b leave at most two notices a minute.
  const std::string key = a.uid < b.uid ? a.uid + b.uid : b.uid + a.uid;
  // The match key joins both uids with the smaller one first, so "a" and "b" give "ab" whichever
  // player is the sender. Writing it with the admin query sets the match up without spending a's
  // write allowance.
  ASSERT_EQ(http_request("PUT", server.db_url("Matchmaking/Games/" + key, server.admin_query()),
                         json{{"P1", a.uid}, {"P2", b.uid}, {"match", {{"playerStarter", a.uid}, {"playerTurn", a.uid}, {"lastUpdate", 1}}}}.dump())
                .status,
            200);
  // At two a second, 2.1 seconds restore all four writes. Without the wait some chat messages
  // could be stopped by the write limit, and the count below would no longer measure the notice
  // limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // a's write allowance fills up again
  for (int i = 0; i < 4; ++i)
    http_request("POST", server.db_url("Matchmaking/Games/" + key + "/interaction/chat/P2", server.admin_query() + "&auth_variable_override=" + url_encode(json{{"uid", a.uid}}.dump())), R"("hi")");
  // Four messages were sent but only the notices stored for b are counted. A missing node reads as
  // null, which the object check below turns into a failure.
  json notices = json::parse(http_request("GET", server.db_url("Private/" + b.uid + "/updates", server.admin_query())).body, nullptr, false);
  ASSERT_TRUE(notices.is_object()) << notices;
  EXPECT_EQ(notices.size(), 2u) << notices;
}

// One address has its own allowance for all its accounts together, sized so that ten players
// each writing at their own full rate do not meet it.
TEST(RateLimits, WritesFromOneAddressShareAnAllowanceAHouseholdDoesNotMeet) {
  {
    ServerProcess server;  // the default limits
    std::vector<Player> household;
    for (int i = 0; i < 10; ++i) household.push_back(sign_up(server));
    int refused = 0;
    for (const Player& p : household)
      for (int i = 0; i < 40; ++i)  // an account's whole burst
        refused += http_request("PUT", server.db_url("Users/" + p.uid + "/name", "auth=" + url_encode(p.token)), R"("Ana")")
                       .status != 200;
    EXPECT_EQ(refused, 0) << "ten players at their own limits, behind one address";
  }
  ServerOptions options;
  options.extra_args = {"--write-rate", "0", "--address-write-rate", "2"};
  ServerProcess server(options);
  std::vector<Player> accounts = {sign_up(server), sign_up(server), sign_up(server)};
  int ok = 0, limited = 0;
  for (const Player& p : accounts)
    for (int i = 0; i < 3; ++i) {
      long status = http_request("PUT", server.db_url("Users/" + p.uid + "/name", "auth=" + url_encode(p.token)), R"("Bo")").status;
      (status == 200 ? ok : limited) += status == 200 || status == 429;
    }
  EXPECT_GE(ok, 4) << "two a second, four at once, for the address";
  EXPECT_LE(ok, 6);
  EXPECT_EQ(ok + limited, 9);
  EXPECT_EQ(http_request("PUT", server.db_url("Users/" + accounts[0].uid + "/name", server.admin_query()), R"("Al")").status, 200)
      << "admin requests are not limited";
}

}  // namespace
}  // namespace dd::test
