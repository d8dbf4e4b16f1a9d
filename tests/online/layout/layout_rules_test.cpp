/*
 * Checks the write rules of a real server against the references that the layout builds. Two
 * players sign up, then one of them tries a PUT on each place in a table, and the status tells
 * whether the rules let it through. The references go through path_of to become database paths,
 * and the first player's token is sent each time, so the cases on the other player's nodes test
 * ownership. The cases run in order on one server, and accepted writes stay in place for the later
 * ones.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "backend/reference.h"
#include "online/layout/layout.h"
#include "tests/support/server_process.h"

namespace dd {
namespace {

using test::http_request;
using test::ServerProcess;

struct Player {
  std::string uid, token;
};

// Creates an account and returns its uid and token. A reply that is not a JSON object, or has no
// localId, gives an empty Player instead of an exception, which the test catches by asserting on
// uid.
Player sign_up(const ServerProcess& server) {
  const auto r = http_request("POST", server.base_url() + "/identitytoolkit/v3/relyingparty/signupNewUser?key=" +
                                          server.options().api_key,
                              R"({"returnSecureToken":true})", {"Content-Type: application/json"});
  const auto j = nlohmann::json::parse(r.body, nullptr, false);
  if (!j.is_object() || !j.contains("localId")) return {};
  return {j["localId"].get<std::string>(), j["idToken"].get<std::string>()};
}

std::string path_of(const std::string& ref) {
  std::string out;
  for (const std::string& s : reference_segments(ref).value_or(std::vector<std::string>{})) out += (out.empty() ? "" : "/") + s;
  return out;
}

// The writes the layout gives each player, as the server's rules see them.
TEST(DatabaseLayoutOnTheServer, PlayersWriteOnlyWhatTheLayoutGivesThem) {
  ServerProcess server;
  const Player me = sign_up(server), other = sign_up(server);
  ASSERT_FALSE(me.uid.empty());
  ASSERT_FALSE(other.uid.empty());
  struct Case {
    const char* name;
    std::string ref;
    const char* value;
    bool allowed;
  };
  // Order matters: the match abcdefgh must be stored before the code entry that points at it. An
  // empty value stands for new_match, which holds the uid and so is built at run time.
  const Case cases[] = {
      {"own name", layout::user_name(me.uid), R"("Ana")", true},
      {"own photo", layout::user_photo(me.uid), R"("Sprite_profile_2")", true},
      {"own push registration", layout::user_fcm(me.uid), R"({"token":"t","os":"Android"})", true},
      {"own presence", layout::visible_player(me.uid), R"({".sv":"timestamp"})", true},
      {"a new match of its own", layout::match("abcdefgh"), "", true},
      {"a friend's code entry for that match", layout::code_entry("K7Q2"), R"("abcdefgh")", true},
      {"a code entry for a match it is not in", layout::code_entry("K7Q3"), R"("zzzzzzzz")", false},
      {"another player's name", layout::user_name(other.uid), R"("Eve")", false},
      {"another player's photo", layout::user_photo(other.uid), R"("Sprite_profile_2")", false},
      {"own ranking (server side)", layout::user_ranking(me.uid), "5000", false},
      {"own country (server side)", layout::user_country(me.uid), R"("ZZ")", false},
      {"another player's presence", layout::visible_player(other.uid), "1", false},
      {"the version gate", layout::versions_depressed(), "-1", false},
  };
  const std::string new_match =
      R"({"P1":")" + me.uid + R"(","match":{"playerStarter":")" + me.uid + R"(","playerTurn":")" + me.uid +
      R"(","lastUpdate":{".sv":"timestamp"}}})";
  for (const Case& c : cases) {
    const std::string body = *c.value ? c.value : new_match;
    const auto r = http_request("PUT", server.db_url(path_of(c.ref), "auth=" + test::url_encode(me.token)), body);
    EXPECT_EQ(r.status == 200, c.allowed) << c.name << ": " << r.status << " " << r.body;
  }
  // and the version gate can be read by a signed-in player
  EXPECT_EQ(http_request("GET", server.db_url(path_of(layout::versions_depressed()), "auth=" + test::url_encode(me.token))).status,
            200);
}

}  // namespace
}  // namespace dd
