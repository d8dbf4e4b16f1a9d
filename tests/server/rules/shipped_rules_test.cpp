// The shipped rules file against the game's database layout: who may read and write what.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/rules/rules.h"
#include "tests/support/paths.h"

namespace dd::server {
namespace {

using nlohmann::json;

// The rules file is read and parsed on the first call and shared after that. Failing to parse
// throws instead of recording a failure, since no case could mean anything without the rules; a
// static whose initializer throws stays unset, so the next call tries again.
const Rules& shipped() {
  static const Rules rules = [] {
    std::ifstream in(dd::test::source_path("server/database.rules.json"));
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto r = Rules::parse(text.str(), &error);
    if (!r) throw std::runtime_error("shipped rules do not parse: " + error);
    return std::move(*r);
  }();
  return rules;
}

// The tests judge requests against this tree at now = 10. u1 and u2 play in g12, which has a win
// recorded; gC has no P2 and is announced under ABCD; u3 plays in no match and stands for the
// stranger. Changing a member here changes what cases below test: the recorded win, for example,
// is why replacing g12 is refused.
const json kTree = json::parse(R"({
  "Users": {"u1": {"uid": "u1", "name": "Ana", "ranking": 1000, "wins": 1, "country": "AT"},
            "u2": {"uid": "u2", "name": "Bo", "ranking": 1000},
            "u3": {"uid": "u3"}},
  "Matchmaking": {
    "Games": {
      "g12": {"P1": "u1", "P2": "u2", "P1_wins": 1,
              "match": {"playerStarter": "u1", "playerTurn": "u2", "lastUpdate": 5},
              "interaction": {"P1": 4, "chat": {"P1": {"-m1": "hi"}}}},
      "gC": {"P1": "u1", "match": {"playerStarter": "u1", "playerTurn": "u1", "lastUpdate": 5}}},
    "Codes": {"ABCD": "gC"},
    "visiblePlayers": {"u1": 5, "u2": 6}},
  "Private": {"u1": {"FCM": {"token": "t1", "os": "iOS"}}, "u2": {"updates": {"n1": {"context": "g12"}}}},
  "versions": {"depressed": 3}
})");

// An empty uid gives null, the state of a request without a token, which the rules see as auth ==
// null.
json auth_for(const std::string& uid) {
  if (uid.empty()) return json();
  return {{"uid", uid}, {"provider", "anonymous"}, {"token", {{"sub", uid}}}};
}

// Empty parts are skipped, so "" gives the empty path, which is the root, and a leading or doubled
// slash makes no difference.
Path split(const std::string& path) {
  Path out;
  std::stringstream in(path);
  for (std::string key; std::getline(in, key, '/');)
    if (!key.empty()) out.push_back(key);
  return out;
}

struct ReadCase {
  const char* who;  // "" = no token
  // Slash-separated keys below the root; "" asks for the whole database.
  const char* path;
  bool allowed;
};

// Users can be read node by node with a token, but not listed as a whole, and a Private node opens
// to its owner but not to another player. A match that exists is closed to outsiders, while a
// missing one may be read by a player with a token: u3 gets nothing-here but not g12.
TEST(ShippedRules, Reads) {
  const ReadCase cases[] = {
      {"u1", "Users/u1", true},
      {"u1", "Users/u2", true},
      {"u1", "Private/u1", true},
      {"u1", "Private/u1/updates", true},
      {"u2", "Private/u2/updates", true},
      {"u1", "Private/u2", false},
      {"u1", "Private/u2/updates", false},
      {"u2", "Private/u1/FCM", false},
      {"", "Private/u1/FCM", false},
      {"u1", "Private", false},
      {"", "Users/u1", false},
      {"u1", "Users", false},
      {"u1", "", false},
      {"u1", "Matchmaking/Games/g12", true},
      {"u2", "Matchmaking/Games/g12/match/lastUpdate", true},
      {"u3", "Matchmaking/Games/g12", false},
      {"u3", "Matchmaking/Games/g12/interaction", false},
      {"u3", "Matchmaking/Games/nothing-here", true},
      {"", "Matchmaking/Games/nothing-here", false},
      {"u1", "Matchmaking/Games", false},
      {"u2", "Matchmaking/Codes/ABCD", true},
      {"u1", "Matchmaking/visiblePlayers", false},
      {"u1", "versions/depressed", true},
      {"", "versions/depressed", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shipped().can_read(split(c.path), auth_for(c.who), kTree, 10), c.allowed)
        << (*c.who ? c.who : "no token") << " reads " << c.path;
}

struct WriteCase {
  const char* who;
  // One update: the listed writes are judged together and one refused path refuses them all. A
  // null value deletes the node. Order counts when a path appears twice.
  std::vector<std::pair<const char*, json>> writes;
  bool allowed;
  const char* what;
};

TEST(ShippedRules, Writes) {
  // u3 creates this match and must name itself as P1; u1 sending the same value is refused because
  // it is the P2 there.
  const json new_match = {{"P1", "u3"}, {"P2", "u1"}, {"match", {{"playerStarter", "u3"}, {"playerTurn", "u3"}, {"lastUpdate", 9}}}};
  // There is no P2 yet: the match waits for the code's owner to join.
  const json code_match = {{"P1", "u3"}, {"match", {{"playerStarter", "u3"}, {"playerTurn", "u3"}, {"lastUpdate", 9}}}};
  // A move by u2, the player in lastMove, who passes the turn to u1. lastUpdate is 9, which at now
  // = 10 is not in the future.
  const json move = {{"playerStarter", "u1"}, {"playerTurn", "u1"}, {"lastUpdate", 9},
                     {"board", {"000000", "000000", "000000", "000000", "000000", "000000", "000000"}},
                     {"lastMove", {{"row", 3}, {"player", "u2"}}}};
  // Two players who challenge each other at once both write the node; the later one stands.
  const json swapped = {{"P1", "u2"}, {"P2", "u1"}, {"match", {{"playerStarter", "u2"}, {"playerTurn", "u2"}, {"lastUpdate", 9}}}};
  // A copy, because kTree is shared and constant. It adds race, a match of u1 against u2 with no
  // wins.
  json race_tree = kTree;
  // Here u1 has already challenged u2. When u2 then writes swapped over it, no win is lost and the
  // write passes; the same value over g12 would drop P1_wins = 1 and is refused, even after a
  // delete in the same update.
  race_tree["Matchmaking"]["Games"]["race"] = {{"P1", "u1"}, {"P2", "u2"}, {"match", {{"playerStarter", "u1"}, {"playerTurn", "u1"}, {"lastUpdate", 8}}}};
  const json race_second = swapped;
  // The grants are narrow: a player writes its own name and photo but not ranking, wins, losses,
  // country or uid, and not its node as a whole. In a match, a player writes its own heartbeat,
  // empties its own inbox and adds messages to the opponent's. Joining as P2 needs an existing
  // match with a free seat, one's own uid, and someone else as P1.
  const WriteCase cases[] = {
      {"u1", {{"Users/u1/name", "Ana"}}, true, "own name"},
      {"u1", {{"Users/u1/photo", "cat"}}, true, "own photo"},
      {"u1", {{"Users/u1/photo", nullptr}}, true, "deleting own photo"},
      {"u1", {{"Private/u1/FCM", {{"token", "t"}, {"os", "Android"}}}}, true, "own push token"},
      {"u1", {{"Private/u1/FCM", nullptr}}, true, "deleting own push token"},
      {"u1", {{"Private/u1/FCM", {{"token", "t"}}}}, false, "push token without os"},
      {"u2", {{"Private/u1/FCM", {{"token", "t"}, {"os", "Android"}}}}, false, "someone else's push token"},
      {"u1", {{"Users/u1/FCM", {{"token", "t"}, {"os", "Android"}}}}, false, "a push token in the public user node"},
      {"u2", {{"Private/u2/updates", nullptr}}, true, "deleting own updates"},
      {"u2", {{"Private/u2/updates/n1", nullptr}}, true, "deleting one own notice"},
      {"u1", {{"Private/u1/other", 1}}, false, "a private member the layout does not have"},
      {"u1", {{"Users/u2/name", "Bo!"}}, false, "someone else's name"},
      {"u1", {{"Private/u2/updates", nullptr}}, false, "someone else's updates"},
      {"u1", {{"Private/u1/updates/x", {{"context", "g12"}}}}, false, "writing a notice"},
      {"u1", {{"Users/u1/ranking", 5000}}, false, "own ranking"},
      {"u1", {{"Users/u1/wins", 9}}, false, "own wins"},
      {"u1", {{"Users/u1/losses", 0}}, false, "own losses"},
      {"u1", {{"Users/u1/country", "XX"}}, false, "own country"},
      {"u1", {{"Users/u1/uid", "u2"}}, false, "own uid"},
      {"u1", {{"Users/u1", {{"name", "A"}}}}, false, "own node as a whole"},
      {"u1", {{"Users/u1/name", "A"}, {"Users/u1/ranking", 1}}, false, "a multi-path update with one server member"},
      {"", {{"Users/u1/name", "Ana"}}, false, "no token"},
      {"u3", {{"Matchmaking/Games/new", new_match}}, true, "creating a challenge as P1"},
      {"u3", {{"Matchmaking/Games/new2", code_match}}, true, "creating a code match as P1"},
      {"u1", {{"Matchmaking/Games/new", new_match}}, false, "creating a match as its P2"},
      {"u3", {{"Matchmaking/Games/g12", new_match}}, false, "replacing a match one does not play in"},
      {"u2", {{"Matchmaking/Games/g12", nullptr}, {"Matchmaking/Games/g12", swapped}}, false,
       "replacing a match drops its wins, even between its own players"},
      {"u2", {{"Matchmaking/Games/race", race_second}}, true, "the later of two simultaneous challenges"},
      {"u2", {{"Matchmaking/Games/g12/match", move}}, true, "a move in one's match"},
      {"u3", {{"Matchmaking/Games/g12/match", move}}, false, "a move in someone else's match"},
      {"u2", {{"Matchmaking/Games/g12/match", {{"playerTurn", "u1"}}}}, false, "a match sub-record without its members"},
      {"u1", {{"Matchmaking/Games/g12/P1_wins", 5}}, false, "own match wins"},
      {"u1", {{"Matchmaking/Games/g12/P2_wins", 0}}, false, "the opponent's match wins"},
      {"u1", {{"Matchmaking/Games/g12/P1_wins", nullptr}}, false, "deleting match wins"},
      {"u1", {{"Matchmaking/Games/g12", {{"P1", "u1"}, {"P2", "u2"}, {"match", move}}}}, false, "replacing a match drops its wins"},
      {"u1", {{"Matchmaking/Games/g12", nullptr}}, true, "deleting one's match (contact removed)"},
      {"u3", {{"Matchmaking/Games/g12", nullptr}}, false, "deleting someone else's match"},
      {"u1", {{"Matchmaking/Games/gC/P1", "u1"}}, true, "writing P1 again"},
      {"u1", {{"Matchmaking/Games/g12/P1", "u3"}}, false, "handing P1 to someone else"},
      {"u2", {{"Matchmaking/Games/gC/P2", "u2"}}, true, "the code owner joins as P2"},
      {"u2", {{"Matchmaking/Games/gC/P2", "u3"}}, false, "joining someone else as P2"},
      {"u3", {{"Matchmaking/Games/g12/P2", "u3"}}, false, "taking a P2 that is taken"},
      {"u3", {{"Matchmaking/Games/missing/P2", "u3"}}, false, "joining a match that does not exist"},
      {"u1", {{"Matchmaking/Games/gC/P2", "u1"}}, false, "playing oneself"},
      {"u1", {{"Matchmaking/Games/g12/interaction/P1", 10}}, true, "own heartbeat"},
      {"u1", {{"Matchmaking/Games/g12/interaction/P2", 10}}, false, "the opponent's heartbeat"},
      {"u2", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2x", "hello"}}, true, "a message to the opponent"},
      {"u1", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2x", "hello"}}, false, "a message into one's own inbox"},
      {"u1", {{"Matchmaking/Games/g12/interaction/chat/P1", nullptr}}, true, "emptying one's inbox"},
      {"u3", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2x", "spam"}}, false, "a stranger's message"},
      {"u1", {{"Matchmaking/Games/g12/notes", "x"}}, false, "a member the layout does not have"},
      {"u1", {{"Matchmaking/Games/g12/interaction/typing", true}}, false, "an interaction member the layout does not have"},
      {"u1", {{"Matchmaking/Codes/WXYZ", "gC"}}, true, "announcing one's match in a friend's code"},
      {"u3", {{"Matchmaking/Codes/WXYZ", "gC"}}, false, "announcing someone else's match"},
      {"u2", {{"Matchmaking/Codes/ABCD", nullptr}}, true, "clearing one's code entry"},
      {"", {{"Matchmaking/Codes/ABCD", nullptr}}, false, "clearing a code entry without a token"},
      {"u1", {{"Matchmaking/visiblePlayers/u1", 9}}, true, "own presence"},
      {"u1", {{"Matchmaking/visiblePlayers/u2", 9}}, false, "someone else's presence"},
      {"u1", {{"Matchmaking/visiblePlayers/u1", "now"}}, false, "presence that is not a time"},
      {"u1", {{"versions/depressed", 0}}, false, "the version gate"},
      {"u1", {{"Elsewhere/x", 1}}, false, "a path outside the layout"},
  };
  for (const auto& c : cases) {
    std::vector<Write> writes;
    // Collected into one vector first, so that can_write sees the update whole and not path by
    // path.
    for (const auto& [path, value] : c.writes) writes.push_back({split(path), value});
    EXPECT_EQ(shipped().can_write(writes, auth_for(c.who), race_tree, 10), c.allowed) << c.what;
  }
}

// A value as the database hands it to the rules: arrays are stored as objects keyed "0", "1", ...
json as_stored(const json& value) {
  if (!value.is_array() && !value.is_object()) return value;
  // Starting from an empty object makes an empty array come out as {} and not as null. A board of
  // two columns becomes {"0": "000000", "1": "000000"}, which is the shape the board rules have to
  // check.
  json out = json::object();
  if (value.is_array())
    for (std::size_t i = 0; i < value.size(); ++i) out[std::to_string(i)] = as_stored(value[i]);
  else
    for (const auto& [key, child] : value.items()) out[key] = as_stored(child);
  return out;
}

// The limits of what a player may store: lengths the game can produce, server times that are
// not in the future, the known platforms, boards shaped like boards, no members of one's own.
TEST(ShippedRules, SchemaLimits) {
  // A valid move for u2 that the match cases change one member at a time, so a refusal can be put
  // down to that member.
  const json move = {{"playerStarter", "u1"}, {"playerTurn", "u1"}, {"lastUpdate", 9},
                     {"board", {"000000", "000000", "000000", "000000", "000000", "000000", "000000"}},
                     {"lastMove", {{"row", 3}, {"player", "u2"}}}};
  // Works on a copy and sets one member. A member that move has is replaced; one it lacks, such as
  // note, is added, which tests for extras.
  auto changed = [&](const char* member, const json& value) {
    json m = move;
    m[member] = value;
    return m;
  };
  // Each step appends one character outside the basic plane: 4 bytes in UTF-8, 2 units in UTF-16.
  // Ten of them are 40 bytes and 20 units, eighty are 320 bytes and 160 units.
  auto faces = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xF0\x9F\x98\x80";
    return s;
  };
  // These pin down how length is counted. Ten faces pass as a name at 40 bytes while 21 letters
  // fail, and eighty pass as a message at 320 bytes while 161 letters fail, so the count cannot be
  // in bytes. In UTF-16 units the pairs sit right at the edge: 20 against 21, and 160 against 161.
  const std::string ten_faces = faces(10), eighty_faces = faces(80);
  // Time limits are tested one step past now: 11 is refused at now = 10. A chat key must have the
  // form of a push key, as the pair ending in m2x and m2! shows, and the board needs seven columns
  // of six cells, with a 3 in a cell refused. The code entry for g12 fails as its P2 is taken,
  // whereas gC, still waiting, is accepted in the test above.
  const WriteCase cases[] = {
      {"u1", {{"Users/u1/name", "Ana"}}, true, "a short name"},
      {"u1", {{"Users/u1/name", ten_faces}}, true, "ten characters outside the basic plane"},
      {"u1", {{"Users/u1/name", std::string(21, 'a')}}, false, "a name longer than the game allows"},
      {"u1", {{"Users/u1/name", std::string(15u << 20, 'a')}}, false, "a 15 MiB name"},
      {"u1", {{"Users/u1/name", ""}}, false, "an empty name"},
      {"u1", {{"Users/u1/name", 5}}, false, "a name that is not a text"},
      {"u1", {{"Users/u1/photo", std::string(65, 'p')}}, false, "a photo name longer than any picture's"},
      {"u1", {{"Private/u1/FCM", {{"token", "t"}, {"os", "iOS"}}}}, true, "an iOS push token"},
      {"u1", {{"Private/u1/FCM", {{"token", "t"}, {"os", "Windows"}}}}, false, "an unknown platform"},
      {"u1", {{"Private/u1/FCM", {{"token", std::string(4097, 't')}, {"os", "Android"}}}}, false, "an oversized push token"},
      {"u1", {{"Matchmaking/Games/g12/interaction/P1", 11}}, false, "a heartbeat in the future"},
      {"u1", {{"Matchmaking/visiblePlayers/u1", 11}}, false, "presence in the future"},
      {"u2", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2x", eighty_faces}}, true,
       "a text as long as the game sends: 80 characters outside the basic plane"},
      {"u2", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2x", "emoji-9"}}, true, "an expression code"},
      {"u2", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2x", std::string(161, 'x')}}, false, "a text longer than the game sends"},
      {"u2", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2x", std::string(1u << 20, 'x')}}, false, "a 1 MiB message"},
      {"u2", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2x", ""}}, false, "an empty chat message"},
      {"u2", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2x", json{{"text", "hi"}}}}, false, "a message that is not a text"},
      {"u2", {{"Matchmaking/Games/g12/interaction/chat/P1/not-a-push-key", "hi"}}, false, "a message under a key the database does not make"},
      {"u2", {{"Matchmaking/Games/g12/interaction/chat/P1/-Nq00000000000000m2!", "hi"}}, false, "a push-long key with a character the database does not use"},
      {"u1", {{"Matchmaking/Games/g12/interaction/chat/P2", std::string(1u << 20, 'x')}}, false,
       "the opponent's inbox replaced by a text"},
      {"u1", {{"Matchmaking/Games/g12/interaction/chat/P2", json{{"-Nq00000000000000m2x", "hi"}}}}, true, "an inbox written as an object of messages"},
      {"u1", {{"Matchmaking/Games/g12/interaction/chat/junk", std::string(1u << 20, 'x')}}, false,
       "a chat member the layout does not have"},
      {"u1", {{"Matchmaking/Games/g12/interaction/chat/junk/-Nq00000000000000m2x", "hi"}}, false, "a message into an inbox nobody has"},
      {"u2", {{"Matchmaking/Games/g12/match", move}}, true, "a well-formed move"},
      {"u2", {{"Matchmaking/Games/g12/match", changed("lastUpdate", 11)}}, false, "a match time in the future"},
      {"u2", {{"Matchmaking/Games/g12/match", changed("board", {"000000", "000000"})}}, false, "a board of two columns"},
      {"u2", {{"Matchmaking/Games/g12/match", changed("board", {"000000", "000000", "000000", "003000", "000000", "000000", "000000"})}},
       false, "a board with a digit that is no piece"},
      {"u2", {{"Matchmaking/Games/g12/match", changed("board", {"000000", "000000", "000000", "0000000", "000000", "000000", "000000"})}},
       false, "a column of seven cells"},
      {"u2", {{"Matchmaking/Games/g12/match", changed("board", {"000000", "000000", "000000", "000000", "000000", "000000", "000000", "000000"})}},
       false, "a board of eight columns"},
      {"u2", {{"Matchmaking/Games/g12/match", changed("lastMove", {{"row", 3}, {"player", "u2"}, {"x", 1}})}}, false,
       "a last move with a member of its own"},
      {"u2", {{"Matchmaking/Games/g12/match", changed("note", "hi")}}, false, "a match with a member of its own"},
      {"u2", {{"Matchmaking/Games/g12/match", changed("playerTurn", 7)}}, false, "a turn that is not a player"},
      {"u1", {{"Matchmaking/Codes/WXYZ", "g12"}}, false, "a code entry for a match that has its P2 already"},
  };
  for (const auto& c : cases) {
    std::vector<Write> writes;
    // Boards are written as arrays in the cases, so each value is converted before it is judged
    // and the limits are checked on the stored shape.
    for (const auto& [path, value] : c.writes) writes.push_back({split(path), as_stored(value)});
    // Plain kTree is enough here, as no case touches race.
    EXPECT_EQ(shipped().can_write(writes, auth_for(c.who), kTree, 10), c.allowed) << c.what;
  }
}

}  // namespace
}  // namespace dd::server
