// Sign-in, the shipped rules, the server functions and picture storage, driven over HTTP
// against a real droplane-server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "tests/support/hostile_pictures.h"
#include "tests/support/server_process.h"

namespace dd {
namespace {

using nlohmann::json;
using test::http_request;
using test::HttpReply;
using test::ServerOptions;
using test::ServerProcess;
using test::url_encode;

// Part of every storage address, since objects() puts it into the path and object() builds on
// objects().
constexpr const char* kBucket = "droplane-didizu.appspot.com";

// With exceptions off, a body that is not JSON parses to a discarded value. That value equals no
// expected object, but indexing it with a key or calling value() on it still throws, so a test
// that may get such a body has to check is_object() first.
json body_of(const HttpReply& r) { return json::parse(r.body, nullptr, false); }

// The credentials of one account. Backend::db() and Backend::call() read just id_token from it, so
// a test can build a Player by hand around a refreshed token or a made-up one.
struct Player {
  std::string uid, id_token, refresh_token;
};

// Wraps one server process and builds its URLs from base_url() or db_url() at the moment of each
// call, so an address asked for after restart() is built from what the server reports then. Tests
// act as a player through db() and call(), and as admin through admin_get() and admin_put().
class Backend {
 public:
  explicit Backend(ServerOptions options = {}) : server(std::move(options)) {}

  // The default key is the one that works in these tests; a test passes another to see it refused.
  // The key goes into the query as it stands, so it must need no escaping.
  std::string identity(const std::string& op, const std::string& key = "test-api-key") const {
    return server.base_url() + "/identitytoolkit/v3/relyingparty/" + op + "?key=" + key;
  }
  std::string token_url() const { return server.base_url() + "/v1/token?key=test-api-key"; }
  std::string function(const std::string& name) const { return server.base_url() + "/functions/" + name; }
  std::string objects() const { return server.base_url() + "/v0/b/" + kBucket + "/o"; }
  // The name is encoded as one piece, a leading slash included. The tests use both "/uid.png" and
  // "uid.png".
  std::string object(const std::string& name) const { return objects() + "/" + url_encode(name); }
  // A null who leaves the auth parameter out altogether, which is how the rule cases ask without a
  // token.
  std::string db(const std::string& path, const Player* who) const {
    return server.db_url(path, who ? "auth=" + url_encode(who->id_token) : "");
  }

  // Creates an anonymous account and, when a name is given, writes it through the database as that
  // player, so the rule for own names has to hold for it to work. ASSERT cannot be used in a
  // function that returns a value: a failure is recorded, and the Player comes back anyway with
  // empty strings for the fields the reply lacks.
  Player sign_up(const std::string& name = "") const {
    HttpReply r = http_request("POST", identity("signupNewUser"), R"({"returnSecureToken":"true"})",
                               {"Content-Type: application/json"});
    json b = body_of(r);
    EXPECT_EQ(r.status, 200) << r.body;
    Player p{b.value("localId", ""), b.value("idToken", ""), b.value("refreshToken", "")};
    if (!name.empty()) {
      EXPECT_EQ(http_request("PUT", db("Users/" + p.uid + "/name", &p), json(name).dump()).status, 200);
    }
    return p;
  }

  // Reads as admin.
  json admin_get(const std::string& path) const { return body_of(http_request("GET", server.db_url(path, server.admin_query()))); }
  // Sets up states that the rules refuse to players, such as win counts. A failed ASSERT leaves
  // just this helper: the calling test is marked as failed but runs on without the data.
  void admin_put(const std::string& path, const json& value) const {
    ASSERT_EQ(http_request("PUT", server.db_url(path, server.admin_query()), value.dump()).status, 200);
  }

  // The functions take the ID token inside the JSON body, not in the query as the database does.
  // The body is passed by value so that the token can be added to it, and it must be an object,
  // because setting a key on an array or a string throws.
  HttpReply call(const std::string& name, const Player& who, json body) const {
    body["token"] = who.id_token;
    return http_request("POST", function(name), body.dump(), {"Content-Type: application/json"});
  }

  ServerProcess server;
};

// ---------------------------------------------------------------- sign-in

TEST(SignIn, AnonymousChainRefreshAndAccountInfo) {
  Backend b;
  Player p = b.sign_up();
  // With an empty uid the paths below would name the whole Users node, so the test stops here.
  ASSERT_FALSE(p.uid.empty());
  // The whole node is compared, so an extra field written at sign-up would fail this as well as a
  // missing one.
  EXPECT_EQ(b.admin_get("Users/" + p.uid), json({{"uid", p.uid}, {"ranking", 1000}})) << "sign-up creates the user node";

  // The token endpoint takes form data where the identity calls take JSON, and it answers in
  // snake_case (id_token, user_id) where sign-up answers in camelCase (idToken, localId).
  HttpReply t = http_request("POST", b.token_url(), "grant_type=refresh_token&refresh_token=" + url_encode(p.refresh_token),
                             {"Content-Type: application/x-www-form-urlencoded"});
  ASSERT_EQ(t.status, 200) << t.body;
  json tb = body_of(t);
  EXPECT_EQ(tb["user_id"], p.uid);
  // The lifetime is a string in this reply. A number 3600 would not compare equal to it.
  EXPECT_EQ(tb["expires_in"], "3600");
  // A refresh hands back the same refresh token, so a client can go on using the one it has
  // stored.
  EXPECT_EQ(tb["refresh_token"], p.refresh_token);
  EXPECT_EQ(tb["token_type"], "Bearer");

  HttpReply info = http_request("POST", b.identity("getAccountInfo"), json{{"idToken", tb["id_token"]}}.dump());
  ASSERT_EQ(info.status, 200) << info.body;
  json user = body_of(info)["users"][0];
  EXPECT_EQ(user["localId"], p.uid);
  EXPECT_FALSE(user.contains("providerUserInfo")) << "an anonymous account has no provider entries";

  // The new ID token works on the database.
  Player refreshed{p.uid, tb["id_token"], p.refresh_token};
  EXPECT_EQ(http_request("GET", b.db("Users/" + p.uid, &refreshed)).status, 200);
  // The log is searched last, when the refresh token has been through the sign-up reply, the
  // refresh request and the refresh reply, all places where it could have been written out.
  EXPECT_EQ(b.server.output().find(p.refresh_token), std::string::npos) << "no token in the log";
  EXPECT_EQ(b.server.output().find(p.id_token), std::string::npos) << "no token in the log";
}

TEST(SignIn, SessionsSurviveARestart) {
  Backend b;
  // Both tokens are issued before the restart and tried after it, the ID token on the database and
  // the refresh token on the token endpoint. Either could be lost without the other, so one check
  // does not stand for both.
  Player p = b.sign_up();
  b.server.restart();
  EXPECT_EQ(http_request("GET", b.db("Users/" + p.uid, &p)).status, 200) << "the signing key is kept";
  HttpReply t = http_request("POST", b.token_url(), "grant_type=refresh_token&refresh_token=" + p.refresh_token);
  EXPECT_EQ(t.status, 200) << t.body;
  EXPECT_EQ(body_of(t).value("user_id", ""), p.uid);
}

TEST(SignIn, RefusalsUseTheIdentityErrorShape) {
  Backend b;
  Player p = b.sign_up();
  // The loop demands status 400 for every case, a wrong API key included, so the message is what
  // tells them apart. The tokens run from plain garbage to a genuine ID token given where a custom
  // token belongs. The last case carries a valid refresh token, so that the grant type alone can
  // be the reason for the refusal.
  struct Case {
    std::string url, body, message;
  } cases[] = {
      {b.identity("signupNewUser", "wrong-key"), "{}", "API key not valid. Please pass a valid API key."},
      {b.identity("getAccountInfo"), R"({"idToken":"x.y.z"})", "INVALID_ID_TOKEN"},
      {b.identity("deleteAccount"), R"({"idToken":"garbage"})", "INVALID_ID_TOKEN"},
      {b.identity("verifyCustomToken"), R"({"token":"x.y.z","returnSecureToken":"true"})", "INVALID_CUSTOM_TOKEN"},
      {b.identity("verifyCustomToken"), json{{"token", p.id_token}}.dump(), "INVALID_CUSTOM_TOKEN"},
      {b.token_url(), "grant_type=refresh_token&refresh_token=not-a-token", "INVALID_REFRESH_TOKEN"},
      {b.token_url(), "grant_type=refresh_token", "MISSING_REFRESH_TOKEN"},
      {b.token_url(), "grant_type=password&refresh_token=" + p.refresh_token, "INVALID_GRANT_TYPE"},
  };
  for (const auto& c : cases) {
    HttpReply r = http_request("POST", c.url, c.body);
    // In a JSON object without an error member this reads as null, and indexing null creates empty
    // entries instead of throwing. A reply of the wrong shape therefore fails the comparisons
    // below and the remaining cases still run.
    json e = body_of(r)["error"];
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(e["code"], 400) << c.body;
    EXPECT_EQ(e["message"], c.message) << c.body;
    EXPECT_EQ(e["errors"][0]["message"], c.message) << c.body;
  }
}

TEST(SignIn, CustomSignUpNeedsTheAdminSecretThenSignsInAsThatUid) {
  Backend b;
  // The Access-Control headers are sent with the request here and must make no difference: without
  // the secret the call is refused.
  HttpReply open = http_request("POST", b.function("customSignUp"), R"({"uid":"alice"})",
                                {"Access-Control-Allow-Credentials: true", "Access-Control-Allow-Origin: *"});
  EXPECT_EQ(open.status, 403) << "no secret, no custom token";
  EXPECT_EQ(body_of(open).value("token", ""), "");
  EXPECT_EQ(http_request("POST", b.function("customSignUp") + "?auth=wrong", R"({"uid":"alice"})").status, 403);
  // With the right secret the uid itself is judged, and the refusal turns from 403 into 400. A
  // slash in a uid would split a path such as Users/a/b into one level more than intended.
  EXPECT_EQ(http_request("POST", b.function("customSignUp") + "?" + b.server.admin_query(), R"({"uid":"a/b"})").status, 400);

  HttpReply minted = http_request("POST", b.function("customSignUp") + "?" + b.server.admin_query(), R"({"uid":"alice"})");
  ASSERT_EQ(minted.status, 200) << minted.body;
  // The minted token is not used on the database directly. It is traded here for an ID token and a
  // refresh token, and isNewUser is true because alice signs in for the first time on this server.
  HttpReply signed_in = http_request("POST", b.identity("verifyCustomToken"),
                                     json{{"token", body_of(minted)["token"]}, {"returnSecureToken", "true"}}.dump());
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  json s = body_of(signed_in);
  EXPECT_TRUE(s["isNewUser"].get<bool>());
  Player alice{"alice", s["idToken"], s["refreshToken"]};
  EXPECT_EQ(http_request("PUT", b.db("Users/alice/name", &alice), "\"Alice\"").status, 200);
  // The player wrote nothing but the name, so uid and ranking must come from the sign-in, just as
  // for an anonymous account.
  EXPECT_EQ(b.admin_get("Users/alice"), json({{"uid", "alice"}, {"name", "Alice"}, {"ranking", 1000}}));
  // The same valid token fails on another uid's node: being signed in is not enough, the uid in
  // the path has to be the token's own.
  EXPECT_EQ(http_request("PUT", b.db("Users/bob/name", &alice), "\"Bob\"").status, 401);
}

TEST(SignIn, DeletedAccountCannotRefreshAndItsTokensAreRefusedAtOnce) {
  Backend b;
  Player p = b.sign_up();
  // Shows that the token works before the deletion, so that the refusals below can be put down to
  // the deletion.
  ASSERT_EQ(http_request("GET", b.db("Users/" + p.uid, &p)).status, 200);
  HttpReply del = http_request("POST", b.identity("deleteAccount"), json{{"idToken", p.id_token}}.dump());
  ASSERT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(body_of(del)["kind"], "identitytoolkit#DeleteAccountResponse");
  HttpReply t = http_request("POST", b.token_url(), "grant_type=refresh_token&refresh_token=" + p.refresh_token);
  EXPECT_EQ(t.status, 400);
  EXPECT_EQ(body_of(t)["error"]["message"], "INVALID_REFRESH_TOKEN");
  EXPECT_EQ(body_of(http_request("POST", b.identity("getAccountInfo"), json{{"idToken", p.id_token}}.dump()))["error"]["message"],
            "INVALID_ID_TOKEN");
  EXPECT_EQ(http_request("GET", b.db("Users/" + p.uid, &p)).status, 401) << "the database refuses the token at once";
  EXPECT_EQ(b.call("matchmaking_visiblePlayers", p, json::object()).status, 401) << "and so do the functions";
  // The signing key outlives a restart and the token's hour is not over, so its signature and
  // times still hold. Refusing it now takes knowledge of the deletion that was kept across the
  // restart.
  b.server.restart();
  EXPECT_EQ(http_request("GET", b.db("Users/" + p.uid, &p)).status, 401) << "also after a restart";
}

// ---------------------------------------------------------------- rules over HTTP

TEST(RulesOverHttp, WhoMayReadAndWriteWhat) {
  Backend b;
  Player u1 = b.sign_up("Ana"), u2 = b.sign_up("Bo"), u3 = b.sign_up("Cy");
  // P1_wins starts at 1 rather than absent, so that the check at the end can tell an untouched
  // count from the 9 that a case below tries to write.
  b.admin_put("Matchmaking/Games/g12", {{"P1", u1.uid}, {"P2", u2.uid}, {"P1_wins", 1},
                                         {"match", {{"playerStarter", u1.uid}, {"playerTurn", u1.uid}, {"lastUpdate", 1}}}});
  // The .sv placeholder asks the server to fill in its own clock. as_p1 differs from this match in
  // P1 alone, so when u3 sends both, the one difference decides between 200 and 401.
  const json fresh_match = {{"P1", u3.uid}, {"match", {{"playerStarter", u3.uid}, {"playerTurn", u3.uid}, {"lastUpdate", {{".sv", "timestamp"}}}}}};
  json as_p1 = fresh_match;
  as_p1["P1"] = u1.uid;
  // The cases run in order on one server and lean on one another. Match new1 has to exist before
  // u3 announces it under WXYZ and before u2 joins it, and u1 reads WXYZ before u3 writes it,
  // after which u2 may not remove the entry but u1 may. A new case belongs after the ones it
  // depends on and must not disturb those that follow.
  struct Case {
    const char* method;
    std::string path;
    // Null stands for a request without a token.
    const Player* who;
    std::string body;
    long status;
    const char* what;
  } cases[] = {
      {"GET", "Users/" + u1.uid, &u1, "", 200, "own user node"},
      {"GET", "Users/" + u2.uid, &u1, "", 200, "another player's node"},
      {"GET", "Users/" + u1.uid, nullptr, "", 401, "no token"},
      {"GET", "Users", &u1, "", 401, "the whole player list"},
      {"PUT", "Users/" + u1.uid + "/name", &u1, "\"Anna\"", 200, "own name"},
      {"PUT", "Users/" + u2.uid + "/name", &u1, "\"Mallory\"", 401, "someone else's name"},
      {"PUT", "Users/" + u1.uid + "/ranking", &u1, "9999", 401, "own ranking"},
      {"PATCH", "Users/" + u1.uid, &u1, R"({"name":"A","wins":50})", 401, "name with wins in one update"},
      {"PUT", "Users/" + u1.uid + "/name", nullptr, "\"Anon\"", 401, "writing without a token"},
      {"GET", "Matchmaking/Games/g12", &u2, "", 200, "a match one plays in"},
      {"GET", "Matchmaking/Games/g12", &u3, "", 401, "a match one does not play in"},
      {"PUT", "Matchmaking/Games/g12/match/playerTurn", &u3, json(u3.uid).dump(), 401, "moving in someone else's match"},
      {"PATCH", "Matchmaking/Games/g12", &u1, R"({"P1_wins": 9})", 401, "own match wins"},
      {"PUT", "Matchmaking/Games/new1", &u3, fresh_match.dump(), 200, "creating a match as P1"},
      {"GET", "Matchmaking/Codes/WXYZ", &u1, "", 200, "the code's owner listening"},
      {"PUT", "Matchmaking/Codes/WXYZ", &u3, json("new1").dump(), 200, "announcing one's match in a friend's code"},
      {"DELETE", "Matchmaking/Codes/WXYZ", &u2, "", 400, "removing a code entry its owner listens to"},
      {"PATCH", "Matchmaking/Codes", &u2, R"({"WXYZ":null})", 400, "the same from above"},
      {"DELETE", "Matchmaking/Codes/WXYZ", &u1, "", 200, "the code's owner clearing its entry"},
      {"PUT", "Matchmaking/Games/new2", &u3, as_p1.dump(), 401, "creating a match for someone else"},
      {"PUT", "Matchmaking/Games/new1/P2", &u2, json(u2.uid).dump(), 200, "joining by code as P2"},
      {"DELETE", "Matchmaking/Games/g12", &u3, "", 401, "deleting someone else's match"},
      {"PUT", "Private/" + u1.uid + "/FCM", &u1, R"({"token":"t1","os":"Android"})", 200, "own push token"},
      {"GET", "Private/" + u1.uid, &u1, "", 200, "own private branch"},
      {"GET", "Private/" + u1.uid + "/FCM", &u2, "", 401, "another player's push token"},
      {"GET", "Private/" + u1.uid + "/updates", &u2, "", 401, "another player's notices"},
      {"GET", "Private", &u1, "", 401, "every private branch"},
      {"PUT", "Private/" + u2.uid + "/FCM", &u1, R"({"token":"t1","os":"Android"})", 401, "someone else's push token"},
      {"PUT", "Private/" + u1.uid + "/FCM", &u1, R"({"token":"t1","os":"Web"})", 401, "an unknown platform"},
      {"PUT", "Private/" + u1.uid + "/updates/x", &u1, R"({"context":"g12"})", 401, "writing oneself a notice"},
      {"DELETE", "Private/" + u1.uid + "/updates", &u1, "", 200, "clearing own notices"},
      {"PUT", "Users/" + u1.uid + "/name", &u1, json(std::string(21, 'n')).dump(), 401, "a name longer than the game allows"},
      {"PUT", "Matchmaking/visiblePlayers/" + u1.uid, &u1, "99999999999999", 401, "presence in the future"},
      {"PUT", "Matchmaking/visiblePlayers/" + u1.uid, &u1, R"({".sv":"timestamp"})", 200, "presence at server time"},
  };
  for (const auto& c : cases) {
    HttpReply r = http_request(c.method, b.db(c.path, c.who), c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // Refusals by the rules share one status and one text. The two cases that expect 400, both
    // attempts by u2 to remove the WXYZ entry, are checked by status alone.
    if (c.status == 401) {
      EXPECT_EQ(body_of(r)["error"], "Permission denied") << c.what;
    }
  }
  // A refusal must also leave the data alone, so the targets of refused writes are read back as
  // admin. The push token still says Android and not Web, and wins reads as null, meaning absent,
  // although it was sent in one update with a name the player may write.
  EXPECT_EQ(b.admin_get("Private/" + u1.uid + "/FCM"), json({{"token", "t1"}, {"os", "Android"}}));
  EXPECT_EQ(b.admin_get("Users/" + u2.uid + "/name"), "Bo");
  EXPECT_EQ(b.admin_get("Users/" + u1.uid + "/wins"), nullptr);
  EXPECT_EQ(b.admin_get("Matchmaking/Games/g12/P1_wins"), 1);
}

TEST(RulesOverHttp, ExpiredTokensAreRefusedEverywhere) {
  ServerOptions options;
  // Token times count whole seconds, so a token lives between lifetime − 1 and lifetime seconds;
  // three leave the refreshed token below at least two seconds on a busy machine.
  options.token_lifetime_s = 3;
  Backend b(options);
  Player p = b.sign_up();
  // Just over the lifetime, whatever part of a second the token was issued in. Issued at 10.0 it
  // expires at 13.0 and is tried at 13.1; issued at 10.9 it counts as 10, expires at 13 and is
  // tried at 14.0.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  HttpReply db = http_request("GET", b.db("Users/" + p.uid, &p));
  EXPECT_EQ(db.status, 401);
  // An expired token gets its own text instead of "Permission denied", so a client can tell that a
  // refresh will help.
  EXPECT_EQ(body_of(db)["error"], "Auth token is expired");
  HttpReply fn = b.call("matchmaking_visiblePlayers", p, json::object());
  EXPECT_EQ(fn.status, 401);
  // The functions shape their errors differently from the database: message is itself an object
  // with a code and a text.
  json message = body_of(fn)["message"];
  EXPECT_EQ(message["code"], "auth/argument-error") << fn.body;
  EXPECT_NE(message.value("message", "").find("expired"), std::string::npos) << fn.body;
  // Storage takes the token in an Authorization header. This player has no picture, so 401 instead
  // of 404 also shows that the token is judged before the object is looked up.
  EXPECT_EQ(http_request("GET", b.object(p.uid + "_200x200.png"), "", {"Authorization: Firebase " + p.id_token}).status, 401);
  // The refresh token still gives a working ID token.
  HttpReply t = http_request("POST", b.token_url(), "grant_type=refresh_token&refresh_token=" + p.refresh_token);
  ASSERT_EQ(t.status, 200);
  // The refresh token was issued together with the expired ID token, so it has to live longer than
  // token_lifetime_s.
  Player fresh{p.uid, body_of(t)["id_token"], p.refresh_token};
  EXPECT_EQ(http_request("GET", b.db("Users/" + p.uid, &fresh)).status, 200);
}

// ---------------------------------------------------------------- functions

class Functions : public ::testing::Test {
 protected:
  // One server serves the whole suite and keeps its data from test to test. Each test therefore
  // signs up its own players and uses its own match keys, and must not expect shared lists such as
  // visiblePlayers to hold its entries alone.
  static void SetUpTestSuite() {
    ServerOptions options;
    // The country test expects exactly this value back from geoLocation_set.
    options.extra_args = {"--country", "AT"};
    backend_ = new Backend(options);
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  // A match between a and b in which a (P1, to move) wins by dropping into column 3.
  void one_move_from_a_win(const std::string& key, const Player& a, const Player& bb) {
    // Each board string is a column, filled from its first character. Player 1 holds the first
    // place in columns 0, 1 and 2. The last move, by player 2 into column 6, is not on the board
    // yet: it still reads 220000 there and becomes 222000 when that move is applied. The field
    // named row holds the column.
    backend_->admin_put("Matchmaking/Games/" + key,
                        {{"P1", a.uid}, {"P2", bb.uid},
                         {"match", {{"playerStarter", a.uid}, {"playerTurn", a.uid}, {"lastUpdate", 1},
                                    {"board", {"100000", "100000", "100000", "000000", "000000", "000000", "220000"}},
                                    {"lastMove", {{"row", 6}, {"player", bb.uid}}}}}});
  }
  // What `mover` writes for a move into `column` on that board: the position so far (the stored
  // board with its last move applied) and the move.
  static json move(const Player& mover, const Player& next, int column) {
    // The board is the same whatever the column, because the mover's own disc appears in lastMove
    // and not on the board. Column 3 then completes 0 to 3 along the first row; any other column
    // does not.
    return {{"playerStarter", mover.uid}, {"playerTurn", next.uid}, {"lastUpdate", {{".sv", "timestamp"}}},
            {"board", {"100000", "100000", "100000", "000000", "000000", "000000", "222000"}},
            {"lastMove", {{"row", column}, {"player", mover.uid}}}};
  }
  // matchResultsUpdate takes its context as a string that itself contains JSON, hence the dump():
  // the path segments under the keys "0", "1" and "2". The nudge function takes the bare match key
  // instead.
  static json reference(const std::string& key) { return json({{"0", "Matchmaking"}, {"1", "Games"}, {"2", key}}).dump(); }
  // The caller supplies the token while winner and loser just fill in the body, so a test can
  // report in someone else's name. The field must be sent as losser.
  HttpReply report(const std::string& key, const Player& caller, const Player& winner, const Player& loser) {
    return backend_->call("matchResultsUpdate", caller, {{"context", reference(key)}, {"winner", winner.uid}, {"losser", loser.uid}});
  }
  // Gives wins, losses and ranking as an array, with null for a counter that does not exist yet. A
  // new player reads as null, null, 1000.
  json stats(const Player& p) {
    json u = backend_->admin_get("Users/" + p.uid);
    return {u.value("wins", json()), u.value("losses", json()), u.value("ranking", json())};
  }

  static Backend* backend_;
};
Backend* Functions::backend_ = nullptr;

TEST_F(Functions, MatchResultsCountAWinOnceAndRefuseFalseReports) {
  Backend& b = *backend_;
  Player w = b.sign_up("Win"), l = b.sign_up("Lose"), stranger = b.sign_up();
  one_move_from_a_win("r1", w, l);
  // The winning move is stored before the reports, so the refusals below are about who reports
  // what and not about a missing move.
  ASSERT_EQ(http_request("PUT", b.db("Matchmaking/Games/r1/match", &w), move(w, l, 3).dump()).status, 200);

  EXPECT_EQ(report("r1", l, w, l).status, 403) << "only the winner reports";
  // The stranger names itself as the winner and so gets past the check that the caller is the
  // winner. It fails at the match, with 409 instead of 403.
  EXPECT_EQ(report("r1", stranger, stranger, l).status, 409) << "the winner must play in the match";
  EXPECT_EQ(b.call("matchResultsUpdate", w, {{"context", json({{"0", "Users"}, {"1", w.uid}}).dump()}, {"winner", w.uid}, {"losser", l.uid}}).status,
            400) << "context must name a match";
  // Read before the valid report, to show that none of the three refused ones was counted.
  EXPECT_EQ(stats(w), json({nullptr, nullptr, 1000}));

  HttpReply first = report("r1", w, w, l);
  EXPECT_EQ(first.status, 200) << first.body;
  // Two players at 1000 move by 16 each, to 1016 and 984, so the sum stays 2000. Losses stay null
  // for the winner and wins for the loser, because a report creates just the counter it raises.
  EXPECT_EQ(stats(w), json({1, nullptr, 1016}));
  EXPECT_EQ(stats(l), json({nullptr, 1, 984}));
  EXPECT_EQ(b.admin_get("Matchmaking/Games/r1/P1_wins"), 1);
  // Counters go out as whole numbers, as the hosted database writes them.
  EXPECT_EQ(http_request("GET", b.server.db_url("Users/" + w.uid, b.server.admin_query())).body.find(".0"), std::string::npos);
  // Compared as raw text, because json equality takes 1 and 1.0 as the same and would let a
  // floating-point counter through.
  EXPECT_EQ(http_request("GET", b.server.db_url("Matchmaking/Games/r1/P1_wins", b.server.admin_query())).body, "1");

  EXPECT_EQ(report("r1", w, w, l).status, 409) << "a repeated report";
  EXPECT_EQ(stats(w), json({1, nullptr, 1016}));
  EXPECT_EQ(b.admin_get("Matchmaking/Games/r1/P1_wins"), 1);

  // A move that does not make four, reported as a win.
  one_move_from_a_win("r2", w, l);
  // Column 4 leaves column 3 empty: the first row then reads 1 1 1 0 1 0 2, three in a row and a
  // gap.
  ASSERT_EQ(http_request("PUT", b.db("Matchmaking/Games/r2/match", &w), move(w, l, 4).dump()).status, 200);
  HttpReply fake = report("r2", w, w, l);
  EXPECT_EQ(fake.status, 409) << fake.body;
  // These are the numbers left by r1, since both matches have the same two players.
  EXPECT_EQ(stats(w), json({1, nullptr, 1016}));
  EXPECT_EQ(b.admin_get("Matchmaking/Games/r2/P1_wins"), nullptr);
}

TEST_F(Functions, AReportThatArrivesBeforeItsMoveCountsWhenTheMoveIsStored) {
  Backend& b = *backend_;
  Player w = b.sign_up(), l = b.sign_up();
  one_move_from_a_win("early", w, l);
  // Here it is still the winner's turn in the stored match, so the winning move may yet come and
  // the answer is 202, accepted but not counted. In r2 above the move was already stored and made
  // no four, which gave 409.
  EXPECT_EQ(report("early", w, w, l).status, 202);
  EXPECT_EQ(stats(w), json({nullptr, nullptr, 1000}));
  ASSERT_EQ(http_request("PUT", b.db("Matchmaking/Games/early/match", &w), move(w, l, 3).dump()).status, 200);
  // The waiting report is counted after the move's write, which on a busy machine may trail the reply.
  json after;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls until wins appears or 20 seconds have passed. The last reading stays in after, so on a
  // timeout the comparison below fails and prints what was there.
  while ((after = stats(w))[0].is_null() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(after, json({1, nullptr, 1016}));
  EXPECT_EQ(b.admin_get("Matchmaking/Games/early/P1_wins"), 1);
}

TEST_F(Functions, NudgeChecksThePlayersAndIsLimitedToOnePerMinute) {
  Backend& b = *backend_;
  Player p1 = b.sign_up("Ana"), p2 = b.sign_up("Bo"), stranger = b.sign_up();
  // It is p2's turn, so p1 may nudge p2 and nobody else. The three refusals that follow break this
  // in turn: a caller outside the match, a target outside the match, and the caller as its own
  // target.
  b.admin_put("Matchmaking/Games/n1", {{"P1", p1.uid}, {"P2", p2.uid},
                                       {"match", {{"playerStarter", p1.uid}, {"playerTurn", p2.uid}, {"lastUpdate", 1}}}});
  EXPECT_EQ(b.call("matchUpdateNotification_nudge", stranger, {{"context", "n1"}, {"turn", p2.uid}}).status, 403);
  EXPECT_EQ(b.call("matchUpdateNotification_nudge", p1, {{"context", "n1"}, {"turn", stranger.uid}}).status, 400);
  EXPECT_EQ(b.call("matchUpdateNotification_nudge", p1, {{"context", "n1"}, {"turn", p1.uid}}).status, 400);
  EXPECT_EQ(b.admin_get("Private/" + p2.uid + "/updates"), nullptr);

  // The refused calls before this one must not use up p1's minute, or this would answer 429.
  ASSERT_EQ(b.call("matchUpdateNotification_nudge", p1, {{"context", "n1"}, {"turn", p2.uid}}).status, 200);
  json updates = b.admin_get("Private/" + p2.uid + "/updates");
  // The notice's key is not known to the test, so the value is read through begin(). That needs an
  // object with an entry in it, which is why this is an ASSERT.
  ASSERT_TRUE(updates.is_object() && updates.size() == 1) << updates;
  EXPECT_EQ(updates.begin().value(), json({{"context", "n1"}, {"player", "Ana"}, {"uid", p1.uid}}));
  EXPECT_EQ(b.call("matchUpdateNotification_nudge", p1, {{"context", "n1"}, {"turn", p2.uid}}).status, 429);
  EXPECT_EQ(b.admin_get("Private/" + p2.uid + "/updates").size(), 1u);
}

TEST_F(Functions, MovesAndChatMessagesLeaveNoticesForTheOtherPlayer) {
  Backend& b = *backend_;
  Player p1 = b.sign_up("Ana"), p2 = b.sign_up("Bo");
  // A challenge: the key is made of the two uids.
  const std::string c1 = p1.uid < p2.uid ? p1.uid + p2.uid : p2.uid + p1.uid;
  json created = {{"P1", p1.uid}, {"P2", p2.uid},
                  {"match", {{"playerStarter", p1.uid}, {"playerTurn", p1.uid}, {"lastUpdate", {{".sv", "timestamp"}}}}}};
  ASSERT_EQ(http_request("PUT", b.db("Matchmaking/Games/" + c1, &p1), created.dump()).status, 200);
  EXPECT_EQ(b.admin_get("Private/" + p2.uid + "/updates"), nullptr) << "creating a match is nobody's move";

  // The board is still empty although a move is made, because it shows the position before the
  // move. The disc for column 3 is in lastMove, and the turn passes to p2.
  json moved = {{"playerStarter", p1.uid}, {"playerTurn", p2.uid}, {"lastUpdate", {{".sv", "timestamp"}}},
                {"board", {"000000", "000000", "000000", "000000", "000000", "000000", "000000"}},
                {"lastMove", {{"row", 3}, {"player", p1.uid}}}};
  ASSERT_EQ(http_request("PUT", b.db("Matchmaking/Games/" + c1 + "/match", &p1), moved.dump()).status, 200);
  json turn = b.admin_get("Private/" + p2.uid + "/updates");
  ASSERT_EQ(turn.size(), 1u) << turn;
  EXPECT_EQ(turn.begin().value(), json({{"context", c1}, {"player", "Ana"}, {"uid", p1.uid}}));
  EXPECT_EQ(b.admin_get("Private/" + p1.uid + "/updates"), nullptr) << "the mover gets no notice";

  // p2 writes under chat/P1 and p1 gets the notice, so the slot names the player being written to.
  // POST adds the message under a new key where PUT would replace the node.
  ASSERT_EQ(http_request("POST", b.db("Matchmaking/Games/" + c1 + "/interaction/chat/P1", &p2), "\"hello\"").status, 200);
  json message = b.admin_get("Private/" + p1.uid + "/updates");
  ASSERT_EQ(message.size(), 1u) << message;
  // A move's notice has the same first three fields, so isMessage is what tells a chat message
  // from a move.
  EXPECT_EQ(message.begin().value(), json({{"context", c1}, {"player", "Bo"}, {"uid", p2.uid}, {"isMessage", true}}));
  // The player deletes the notices after reading them.
  EXPECT_EQ(http_request("DELETE", b.db("Private/" + p1.uid + "/updates", &p1)).status, 200);
}

TEST_F(Functions, VisiblePlayersAreFreshOthersNewestFirst) {
  Backend& b = *backend_;
  Player me = b.sign_up(), a = b.sign_up(), c = b.sign_up();
  ASSERT_EQ(http_request("PUT", b.db("Matchmaking/visiblePlayers/" + me.uid, &me), R"({".sv":"timestamp"})").status, 200);
  ASSERT_EQ(http_request("PUT", b.db("Matchmaking/visiblePlayers/" + a.uid, &a), R"({".sv":"timestamp"})").status, 200);
  ASSERT_EQ(http_request("PUT", b.db("Matchmaking/visiblePlayers/" + c.uid, &c), R"({".sv":"timestamp"})").status, 200);
  // The time the server gave c is the reference for the other two, in milliseconds. a is set one
  // millisecond before it, which fixes the order even if both heartbeats fell in the same
  // millisecond, and the stale entry is a full minute older.
  double newest = b.admin_get("Matchmaking/visiblePlayers/" + c.uid).get<double>();
  b.admin_put("Matchmaking/visiblePlayers/" + a.uid, newest - 1);  // a heartbeat a moment older
  b.admin_put("Matchmaking/visiblePlayers/stale", newest - 60'000);
  HttpReply r = b.call("matchmaking_visiblePlayers", me, json::object());
  ASSERT_EQ(r.status, 200);
  json list = body_of(r)["list"];
  // Other tests of this suite may have their own fresh entries; ours come in order.
  std::vector<std::string> ours;
  for (const auto& uid : list)
    if (uid == a.uid || uid == c.uid || uid == me.uid || uid == "stale") ours.push_back(uid);
  // me has a fresh heartbeat too but is the caller, so it is left out, and stale is too old to be
  // listed.
  EXPECT_EQ(ours, (std::vector<std::string>{c.uid, a.uid}));
  EXPECT_EQ(b.call("matchmaking_visiblePlayers", Player{"x", "bad.token.here", ""}, json::object()).status, 401);
}

TEST_F(Functions, CountryIsRecordedAndReturned) {
  Backend& b = *backend_;
  Player p = b.sign_up();
  HttpReply r = b.call("geoLocation_set", p, json::object());
  EXPECT_EQ(r.status, 200);
  // The reply is the bare text without JSON quotes, so the body is compared directly and not
  // parsed.
  EXPECT_EQ(r.body, "AT");
  EXPECT_EQ(b.admin_get("Users/" + p.uid + "/country"), "AT");
  EXPECT_EQ(http_request("POST", b.function("geoLocation_set"), "{}").status, 401);
  EXPECT_EQ(http_request("POST", b.function("noSuchFunction"), "{}").status, 404);
  EXPECT_EQ(http_request("OPTIONS", b.function("geoLocation_set")).status, 204) << "browser preflight";
}

// ---------------------------------------------------------------- storage

std::string encode_picture(int w, int h, bool jpeg) {
  // Three bytes per pixel in rows without padding. The cast on w makes the whole product a size_t
  // and not an int.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // In a picture 320 wide, the pixel at x = 2, y = 1 starts at byte (1 * 320 + 2) * 3 = 966.
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 3];
      // Red grows from left to right and green from top to bottom. The division keeps them within
      // a byte: at x = 319 of 320 the value is 319 * 255 / 320 = 254.
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      p[2] = 128;
    }
  std::string out;
  // stb hands over the encoded bytes in pieces, and the context pointer carries the string they
  // are added to. The lambda captures nothing, which is what lets it convert to the plain function
  // pointer stb takes.
  auto append = [](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), n); };
  if (jpeg) stbi_write_jpg_to_func(append, &out, w, h, 3, pixels.data(), 90);
  else stbi_write_png_to_func(append, &out, w, h, 3, pixels.data(), w * 3);
  return out;
}

TEST(Storage, UploadMakesTheRenditionWhichOthersCanFetch) {
  Backend b;
  Player owner = b.sign_up(), other = b.sign_up();
  const std::string as_owner = "Authorization: Firebase " + owner.id_token;
  const std::string as_other = "Authorization: Firebase " + other.id_token;
  HttpReply up = http_request("POST", b.objects() + "?name=" + url_encode("/" + owner.uid + ".png"),
                              encode_picture(320, 240, false), {as_owner, "Content-Type: image/png"});
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_EQ(body_of(up)["contentType"], "image/png");

  // The test uploaded no object of this name: the server makes the rendition while it handles the
  // upload, and it is there as soon as the upload is answered.
  HttpReply meta = http_request("GET", b.object("/" + owner.uid + "_200x200.png"), "", {as_other});
  ASSERT_EQ(meta.status, 200) << meta.body;
  // Another signed-in player gets the download token from the metadata. The picture is then
  // fetched with that token in the URL and no Authorization header.
  std::string token = body_of(meta)["downloadTokens"];
  ASSERT_FALSE(token.empty());
  HttpReply pic = http_request("GET", b.object("/" + owner.uid + "_200x200.png") + "?alt=media&token=" + url_encode(token));
  ASSERT_EQ(pic.status, 200);
  EXPECT_EQ(pic.headers["content-type"], "image/png");
  int w = 0, h = 0, n = 0;
  ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(pic.body.data()), static_cast<int>(pic.body.size()), &w, &h, &n));
  // The original is 320 x 240, so a rendition that kept its proportions would fail one of these
  // two checks.
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 200);

  EXPECT_EQ(http_request("GET", b.object("/" + owner.uid + "_200x200.png") + "?alt=media&token=wrong").status, 403);
  EXPECT_EQ(http_request("GET", b.object("/" + owner.uid + ".png"), "", {as_other}).status, 403) << "the original is the owner's";
  EXPECT_EQ(http_request("GET", b.object("/" + owner.uid + ".png"), "", {as_owner}).status, 200);
  EXPECT_EQ(http_request("GET", b.object("/" + owner.uid + "_200x200.png")).status, 401) << "metadata needs a sign-in";
  EXPECT_EQ(http_request("GET", b.object("/nobody_200x200.png"), "", {as_other}).status, 404);

  EXPECT_EQ(http_request("DELETE", b.object("/" + owner.uid + ".png"), "", {as_other}).status, 403);
  // Deleting the original takes the rendition with it: the same request by the other player that
  // succeeded above now finds nothing.
  EXPECT_EQ(http_request("DELETE", b.object("/" + owner.uid + ".png"), "", {as_owner}).status, 204);
  EXPECT_EQ(http_request("GET", b.object("/" + owner.uid + "_200x200.png"), "", {as_other}).status, 404);
}

TEST(Storage, RefusesOtherPathsAndWhatIsNotAPicture) {
  ServerOptions options;
  // Low enough that the 300008-byte body below goes over it, while the small test pictures stay
  // under.
  options.extra_args = {"--max-picture-bytes", "200000"};
  Backend b(options);
  Player p = b.sign_up(), other = b.sign_up();
  const std::string auth = "Authorization: Firebase " + p.id_token;
  std::string png = encode_picture(64, 48, false);
  // A PNG begins with an 8-byte signature and a 25-byte header chunk, 33 bytes in all. Cutting at
  // 40 keeps both and loses the image data, so this is recognised as a PNG but cannot be decoded.
  std::string broken = png.substr(0, 40);
  // The path cases send a good picture and the first two picture cases use a good path, so each
  // has a single reason to fail. The last body is no picture either, yet it expects 413 and not
  // 400: the size is judged before the content.
  struct Case {
    std::string name, body;
    std::vector<std::string> headers;
    long status;
    const char* what;
  } cases[] = {
      {"/" + other.uid + ".png", png, {auth}, 403, "someone else's picture"},
      {"/" + p.uid + "_200x200.png", png, {auth}, 403, "the rendition"},
      {"/../" + p.uid + ".png", png, {auth}, 403, "a path that climbs"},
      {"/pictures/" + p.uid + ".png", png, {auth}, 403, "another folder"},
      {"/" + p.uid + ".png", png, {}, 401, "no sign-in"},
      {"/" + p.uid + ".png", "GIF89a not a picture we take", {auth}, 400, "not PNG or JPEG"},
      {"/" + p.uid + ".png", broken, {auth}, 400, "a PNG that does not decode"},
      {"/" + p.uid + ".png", std::string(8, '\x89') + std::string(300000, 'x'), {auth}, 413, "too large"},
  };
  for (const auto& c : cases) {
    HttpReply r = http_request("POST", b.objects() + "?name=" + url_encode(c.name), c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  EXPECT_EQ(http_request("GET", b.object("/" + p.uid + "_200x200.png"), "", {auth}).status, 404) << "nothing was stored";

  // A JPEG sent as a multipart upload is taken too.
  std::string boundary = "dd-boundary-1";
  // A multipart body of two parts, first the JSON metadata and then the picture bytes. An empty
  // line ends the headers of each part, and the closing delimiter has two more dashes after the
  // boundary.
  std::string body = "--" + boundary + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" +
                     json{{"name", p.uid + ".png"}, {"contentType", "image/jpeg"}}.dump() + "\r\n--" + boundary +
                     "\r\nContent-Type: image/jpeg\r\n\r\n" + encode_picture(120, 90, true) + "\r\n--" + boundary + "--";
  HttpReply up = http_request("POST", b.objects() + "?name=" + url_encode(p.uid + ".png"), body,
                              {auth, "X-Goog-Upload-Protocol: multipart", "Content-Type: multipart/related; boundary=" + boundary});
  ASSERT_EQ(up.status, 200) << up.body;
  // The object is named .png but the bytes are JPEG, so the extension does not decide the type.
  EXPECT_EQ(body_of(up)["contentType"], "image/jpeg");
  // The owner's Authorization header is enough for the picture itself, without a download token.
  EXPECT_EQ(http_request("GET", b.object(p.uid + "_200x200.png") + "?alt=media", "", {auth}).status, 200);
}

// ---------------------------------------------------------------- hostile pictures

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Declares the body as plain bytes, so the content type gives the server no hint of the format. It
// just reads b and p, which the tests that call it from several threads rely on.
HttpReply upload(const Backend& b, const Player& p, const std::string& bytes) {
  return http_request("POST", b.objects() + "?name=" + url_encode(p.uid + ".png"), bytes,
                      {"Authorization: Firebase " + p.id_token, "Content-Type: application/octet-stream"});
}

// Unbounded, the JPEG kept a core busy for about two minutes and the PNG for about ten seconds.
TEST(Storage, HostilePicturesAreRefusedFastWithAJsonError) {
  Backend b;
  Player p = b.sign_up();
  // The first two cases are refused with 413 for the work or data they demand, the third with 400
  // because it is merely incomplete. The message has to contain the same words for all three.
  const struct {
    const char* what;
    std::string bytes;
    long status;
  } cases[] = {
      {"a 4 MB progressive 4096 x 4096 JPEG repeating its last scan", test::repeated_scan_jpeg(4096, 4'000'000), 413},
      {"a 10 x 10 PNG with 4 MB of image data", test::endless_data_png(10, 4'000'000), 413},
      {"a JPEG cut short", test::cut_jpeg(512, false, 0.7), 400},
  };
  for (const auto& c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    HttpReply r = upload(b, p, c.bytes);
    // Covers sending 4 MB on a busy machine as well, and is still well under the times given
    // above.
    EXPECT_LT(seconds_since(t0), 5.0) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // error is null when the reply has none. Indexing it in the next check turns that null into an
    // object, which value() after it needs, because value() throws on null; keep the two in this
    // order.
    json reply = body_of(r), error = reply.is_object() ? reply["error"] : json();
    EXPECT_EQ(error["code"], c.status) << c.what;
    EXPECT_NE(error.value("message", "").find("Not a usable picture"), std::string::npos) << r.body;
  }
  EXPECT_EQ(http_request("GET", b.object(p.uid + "_200x200.png"), "", {"Authorization: Firebase " + p.id_token}).status, 404)
      << "nothing was stored";
}

// A second upload while the first is decoded is refused at once with 429 (the game uploads one
// picture and waits for its answer); once answered, the next one is taken.
TEST(Storage, APlayerHasOnePictureDecodingAtATime) {
  Backend b;
  Player p = b.sign_up();
  const std::string slow = test::repeated_scan_jpeg(4096, 4'000'000);  // well over half a second to refuse
  HttpReply first, second;
  // Each thread writes its own reply, and both are joined before either is read, so no lock is
  // needed.
  std::thread a([&] { first = upload(b, p, slow); });
  std::thread c([&] { second = upload(b, p, slow); });
  a.join();
  c.join();
  // Either upload may arrive first, so the two statuses are sorted and the refused reply is picked
  // by its status, not by its thread.
  std::vector<long> statuses{first.status, second.status};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<long>{413, 429})) << first.body << second.body;
  const HttpReply& refused = first.status == 429 ? first : second;
  json refusal = body_of(refused);
  EXPECT_TRUE(refusal.is_object() && refusal["error"]["code"] == 429) << refused.body;
  EXPECT_EQ(refused.headers.count("retry-after"), 1u);
  // The earlier upload ended in a refusal, and even so the player's slot must be free again.
  HttpReply next = upload(b, p, encode_picture(64, 64, false));
  EXPECT_EQ(next.status, 200) << next.body;
}

// While 64 players keep uploading hostile pictures, sign-up, a function and a move (with the
// notice it leaves) keep answering at once: the uploads wait on their own small queue, or are
// turned away when it is full, instead of taking the threads those requests need.
TEST(Storage, UploadsDoNotHoldUpSignUpFunctionsOrMoves) {
  ServerOptions options;
  // This test makes 67 sign-ups from one machine in a short time: two players, 64 uploaders and
  // the one that is timed.
  options.extra_args = {"--signup-rate", "1000"};
  Backend b(options);
  Player p1 = b.sign_up("Ana"), p2 = b.sign_up("Bo");
  const std::string c1 = p1.uid < p2.uid ? p1.uid + p2.uid : p2.uid + p1.uid;
  json created = {{"P1", p1.uid}, {"P2", p2.uid},
                  {"match", {{"playerStarter", p1.uid}, {"playerTurn", p1.uid}, {"lastUpdate", {{".sv", "timestamp"}}}}}};
  ASSERT_EQ(http_request("PUT", b.db("Matchmaking/Games/" + c1, &p1), created.dump()).status, 200);
  std::vector<Player> uploaders;
  for (int i = 0; i < 64; ++i) uploaders.push_back(b.sign_up());  // twice the request threads
  const std::string bomb = test::repeated_scan_jpeg(4096, 4'000'000);
  // Guards statuses and timed_out, which all the uploader threads write.
  std::mutex mutex;
  std::map<long, int> statuses;
  int timed_out = 0;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // The uploaders end however the test does.
  struct Stopper {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    // Runs twice in a normal test, once by the explicit call and once from the destructor;
    // joinable() skips the threads that are already joined.
    void now() {
      stop = true;
      for (auto& t : threads)
        if (t.joinable()) t.join();
    }
    // Destroying a std::thread that is still joinable ends the whole process, so the join has to
    // happen on an early exit too. stopper is declared after the vector, the map and the mutex and
    // is therefore destroyed before them, while the uploaders can still use them.
    ~Stopper() { now(); }
  } stopper{stop, threads};
  for (const Player& p : uploaders)
    threads.emplace_back([&, p] {
      // stop is looked at between uploads, so an upload under way is waited for. Joining can take
      // as long as one more reply or the client's timeout.
      while (!stop) {
        const HttpReply reply = upload(b, p, bomb);
        {
          // The lock is taken after the upload has returned. Held during it, the uploads would run
          // one at a time and put no load on the server.
          std::lock_guard lock(mutex);
          // On a starved machine (a sanitizer build, every core busy) an upload can wait in the
          // server's queue past this client's 30 s: the queue is the server's to keep, so that
          // wait is counted apart from the answers, which must all be refusals.
          if (reply.status == 0 && reply.error.find("imeout") != std::string::npos)
            ++timed_out;
          else
            ++statuses[reply.status];
        }
        const long status = reply.status;
        // Turned away, it tries again a moment later (so that the test does not spend the
        // machine on sending refused bodies).
        if (status != 413) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the uploads have arrived

  // The three requests are timed one by one while the uploads go on. Their limits are checked
  // after the uploaders have stopped.
  auto t0 = std::chrono::steady_clock::now();
  b.sign_up();
  const double sign_up_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(b.call("geoLocation_set", p1, json::object()).status, 200);
  const double function_s = seconds_since(t0);
  json moved = {{"playerStarter", p1.uid}, {"playerTurn", p2.uid}, {"lastUpdate", {{".sv", "timestamp"}}},
                {"board", {"000000", "000000", "000000", "000000", "000000", "000000", "000000"}},
                {"lastMove", {{"row", 3}, {"player", p1.uid}}}};
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(http_request("PUT", b.db("Matchmaking/Games/" + c1 + "/match", &p1), moved.dump()).status, 200);
  const double move_s = seconds_since(t0);
  // Joins the uploaders, after which statuses and timed_out can be read without the mutex.
  stopper.now();

  EXPECT_EQ(b.admin_get("Private/" + p2.uid + "/updates").size(), 1u) << "the move left its notice";
  EXPECT_LT(sign_up_s, 1.0);
  EXPECT_LT(function_s, 1.0);
  EXPECT_LT(move_s, 1.0);
  // 413 is a picture refused for its content, 503 an upload turned away because the queue is full.
  // Each player sends one upload at a time, so 429 is not among the expected answers.
  for (const auto& [status, n] : statuses) EXPECT_TRUE(status == 413 || status == 503) << n << " x " << status;
  if (timed_out > 0) std::cout << timed_out << " uploads waited past the client's timeout\n";
  // If everything had been turned away, no picture would have been decoded and the times above
  // would prove little. Indexing the map gives 0 when the status did not occur, which fails the
  // check.
  EXPECT_GT(statuses[413], 0);
}

}  // namespace
}  // namespace dd
