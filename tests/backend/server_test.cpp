// The backend client against a real droplane-server on a free loopback port.

#include <chrono>
#include <thread>

#include "tests/backend/backend_fixture.h"
#include "tests/support/server_process.h"

#include "runtime/files/protected_map.h"
#include "runtime/files/save_folder.h"

namespace dd {
namespace {

using test::make_game;
using test::Recorder;
using test::Seen;
using test::run_frames;
using test::run_until;
using test::TempDir;
using nlohmann::json;

// Every signed-in player may read and write below Test/<own uid>; Other is read-only.
constexpr const char* kRules = R"({"rules": {
  "Test": {"$uid": {".read": "auth != null && auth.uid == $uid",
                    ".write": "auth != null && auth.uid == $uid"}},
  "Other": {".read": "auth != null", ".write": false}
}})";

// Keeps every finished HTTP result that reaches the game.
class HttpCatcher : public Instance {
 public:
  // Finished results in the order they arrived, from every request of the game and not just the
  // one under test, so users filter by URL or by handle.
  std::vector<HttpResult> results;
  void on_create() override { persistent = true; }
  void on_http(const HttpResult& result) override {
    // A transfer may report progress before it ends. Leaving those reports out lets a test count
    // entries as whole replies, as the expired-token test does when it expects exactly 401 and
    // then 200.
    if (result.transfer != HttpTransfer::progress) results.push_back(result);
  }
};

// Gives each test its own server process, game and recorder, and checks after each test that no
// token was logged. The order is start(), then sign_in(), then requests; start() is separate from
// SetUp() so that a test can choose the token lifetime. Requests go through the game and their
// envelopes are read back from the recorder, while admin() reaches the same database without the
// game. Tokens are searched for in the log only if remember_tokens() or the test itself put them
// in the secrets list.
class BackendServer : public ::testing::Test {
 protected:
  // The sink is in place before start() makes a game, so lines logged while the game is being
  // built are kept too.
  void SetUp() override {
    previous_sink = set_log_sink([this](std::string_view line) { log.emplace_back(line); });
  }
  void TearDown() override {
    // The game goes first, while the sink still collects, so that lines logged during its
    // destruction are searched as well. The sink captures this fixture and must be put back before
    // the fixture is gone.
    game.reset();
    set_log_sink(previous_sink);
    // No token may reach a log line.
    for (const std::string& secret : secrets)
      for (const std::string& line : log)
        EXPECT_EQ(line.find(secret), std::string::npos) << "a token was logged: " << line;
  }

  // The ASSERT here leaves only this function, not the calling test, so a test would go on with a
  // null game if the rules could not be written. The default lifetime of an hour keeps tokens from
  // expiring during a test; the expiry test passes 3 seconds.
  void start(int token_lifetime_s = 3600) {
    const std::string rules = dir.str() + "/rules.json";
    ASSERT_TRUE(write_file_atomically(rules, kRules));
    test::ServerOptions options;
    options.token_lifetime_s = token_lifetime_s;
    options.access_log = false;
    options.extra_args = {"--rules", rules};
    server = std::make_unique<test::ServerProcess>(options);
    // The save folder is a fixed place below the test's directory, so a second game made on the
    // same path finds what the first one saved.
    game = make_game(dir.str() + "/save", server->base_url(), options.api_key);
    // The game owns the recorder and this is a plain pointer to it. After game.reset() it dangles
    // until a new recorder is created, which the later-start test does.
    recorder = game->create<Recorder>(0, 0);
  }

  Obj_FirebaseREST* root() { return game->first<Obj_FirebaseREST>(); }

  // The first-start chain; returns the uid.
  std::string sign_in() {
    // The sign-in call names no game and acts on the current one, so the game must have been made
    // before this. The account information reads "{}" while nobody is signed in, which makes any
    // other text the sign that the chain has finished.
    game->create<Obj_Firebase>(0, 0);
    Firebase_Auth_signInAnonymously();
    // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
    // Callers that depend on the uid check it for themselves.
    EXPECT_TRUE(run_until(*game, [&] { return Firebase_Auth_getUserInfo() != "{}"; }));
    remember_tokens();
    return signed_in_uid(*game);
  }
  // Call this again after each step that changes the tokens, since it notes only the values held
  // at that moment. Empty tokens are left out because an empty string is found in every line and
  // would fail the check in TearDown().
  void remember_tokens() {
    if (!root()) return;
    for (const std::string& token : {root()->idToken, root()->refreshToken})
      if (!token.empty()) secrets.push_back(token);
  }

  // Runs frames until request `id` has published `event`; the first such envelope.
  std::optional<Envelope> await(InstanceId id, const std::string& event, int max_frames = 900) {
    // Matching on both the event and the id keeps replies to other requests from ending the wait.
    // The result of run_until is not used: the second lookup decides, and a wait that runs out of
    // frames gives nullopt. The recorder keeps what it has seen, so an envelope published before
    // this call is found too.
    run_until(*game, [&] { return !recorder->with_event(event, id).empty(); }, max_frames);
    auto seen = recorder->with_event(event, id);
    if (seen.empty()) return std::nullopt;
    return seen.front();
  }

  // Goes to the server directly with the admin query, so to the game a write made here looks like
  // a change made by someone else.
  test::HttpReply admin(const std::string& method, const std::string& path, const std::string& body = "") {
    return test::http_request(method, server->db_url(path, server->admin_query()), body);
  }

  std::vector<std::string> log;
  std::vector<std::string> secrets;
  LogSink previous_sink;
  // Members are destroyed in reverse order, so the directory outlives the server that was given
  // its rules file and the game that saves into it.
  TempDir dir;
  std::unique_ptr<test::ServerProcess> server;
  std::unique_ptr<Game> game;
  Recorder* recorder = nullptr;
};

// Runs one table of requests through the public calls and checks the single envelope of each, then
// reads the database to see what the writes really stored. The second half matters because an
// envelope with value 1 says only that a write was accepted, not that its text survived the trip.
TEST_F(BackendServer, EveryDatabaseOperationPublishesItsSuccessAndFailureEnvelopes) {
  start();
  const std::string uid = sign_in();
  ASSERT_FALSE(uid.empty());
  auto mine = [&](const std::string& leaf) { return Firebase_ref("Test", uid, leaf); };
  // Holds what JSON escaping can damage: quotes, backslashes, a line break, and UTF-8 characters
  // of two and of four bytes. It must come back byte for byte, both to the game and to the admin
  // read.
  const std::string tricky = "say \"hi\" \\ back\\slash\nline \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb2";
  // The rules set ".write" to false below Other, so even a signed-in player is refused here.
  const std::string denied = Firebase_ref("Other", "x");
  const std::string nothing = mine("nothing-here");

  // One request and the envelope it must publish. The request is held as a function so that it is
  // sent only when its row is reached, after the rows before it have been answered.
  struct Case {
    const char* name;
    std::function<InstanceId()> start;
    std::string ref;
    const char* event;
    json value;
    int exists;
  };
  // The order of the rows matters, since all share one database. The node "n" is written, read,
  // found to exist, deleted and then found missing, and the listener rows read the "s" and "w"
  // stored by the write rows. A new row needs a leaf of its own or a place that suits these steps.
  const Case cases[] = {
      {"string write", [&] { return Firebase_RealTime_String_set(mine("s"), tricky); }, mine("s"), "RealTime_String_set", 1, 1},
      {"string read back exactly", [&] { return Firebase_RealTime_String_read_once(mine("s")); }, mine("s"), "RealTime_String_read_once", tricky, 1},
      {"number write with a fraction", [&] { return Firebase_RealTime_Double_set(mine("d"), 2.5); }, mine("d"), "RealTime_Double_set", 1, 1},
      {"number read", [&] { return Firebase_RealTime_Double_read_once(mine("d")); }, mine("d"), "RealTime_Double_read_once", 2.5, 1},
      {"whole number write", [&] { return Firebase_RealTime_Double_set(mine("w"), 7); }, mine("w"), "RealTime_Double_set", 1, 1},
      {"whole number read", [&] { return Firebase_RealTime_Double_read_once(mine("w")); }, mine("w"), "RealTime_Double_read_once", 7, 1},
      {"node write", [&] { return Firebase_RealTime_Node_set(mine("n"), R"({"a":1,"b":"x"})"); }, mine("n"), "RealTime_Node_set", 1, 1},
      {"node read", [&] { return Firebase_RealTime_Node_read_once(mine("n")); }, mine("n"), "RealTime_Node_read_once", R"({"a":1,"b":"x"})", 1},
      {"timestamp write", [&] { return Firebase_RealTime_Timestamp_set(mine("t")); }, mine("t"), "RealTime_Timestamp_set", 1, 1},
      {"push write reports only success", [&] { return Firebase_RealTime_String_set(mine("p"), "pushed", true); }, mine("p"), "RealTime_String_set", 1, 1},
      {"exists", [&] { return Firebase_RealTime_Reference_exists(mine("n")); }, mine("n"), "RealTime_Reference_exists", 1, 1},
      {"delete is reported as 0, 0 once done", [&] { return Firebase_RealTime_Reference_delete(mine("n")); }, mine("n"), "RealTime_Reference_delete", 0, 0},
      {"exists after the delete", [&] { return Firebase_RealTime_Reference_exists(mine("n")); }, mine("n"), "RealTime_Reference_exists", 0, 0},
      {"string read of nothing", [&] { return Firebase_RealTime_String_read_once(nothing); }, nothing, "RealTime_String_read_once", "", 0},
      {"number read of nothing", [&] { return Firebase_RealTime_Double_read_once(nothing); }, nothing, "RealTime_Double_read_once", 0, 0},
      {"node read of nothing", [&] { return Firebase_RealTime_Node_read_once(nothing); }, nothing, "RealTime_Node_read_once", "", 0},
      {"string listener", [&] { return Firebase_RealTime_String_read(mine("s")); }, mine("s"), "RealTime_String_read", tricky, 1},
      {"number listener", [&] { return Firebase_RealTime_Double_read(mine("w")); }, mine("w"), "RealTime_Double_read", 7, 1},
      {"node listener of nothing", [&] { return Firebase_RealTime_Node_read(nothing); }, nothing, "RealTime_Node_read", "", 0},
      {"string listener of nothing", [&] { return Firebase_RealTime_String_read(nothing); }, nothing, "RealTime_String_read", "", 0},
      {"number listener of nothing", [&] { return Firebase_RealTime_Double_read(nothing); }, nothing, "RealTime_Double_read", 0, 0},
      // Refused writes are retried (here without the one-second pause) and then reported.
      {"refused string write", [&] { return Firebase_RealTime_String_set(denied, "x"); }, denied, "RealTime_String_set", 0, 0},
      {"refused number write", [&] { return Firebase_RealTime_Double_set(denied, 1); }, denied, "RealTime_Double_set", 0, 0},
      {"refused node write", [&] { return Firebase_RealTime_Node_set(denied, "{}"); }, denied, "RealTime_Node_set", 0, 0},
      {"refused timestamp write", [&] { return Firebase_RealTime_Timestamp_set(denied); }, denied, "RealTime_Timestamp_set", 0, 0},
      {"body the database rejects", [&] { return Firebase_RealTime_Node_set(mine("bad"), "{not json"); }, mine("bad"), "RealTime_Node_set", 0, 0},
      {"refused delete", [&] { return Firebase_RealTime_Reference_delete(denied); }, denied, "RealTime_Reference_delete", 0, 0},
      {"exists of nothing", [&] { return Firebase_RealTime_Reference_exists(nothing); }, nothing, "RealTime_Reference_exists", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstanceId id = c.start();
    // Set before the next frame runs, so it already holds when the first failure comes in. With
    // the usual pause of 30 frames, the four gaps between five attempts would add about 120 frames
    // to a refused row.
    FirebaseREST_Listener_setErrorResetSteps(id, 1);
    auto envelope = await(id, c.event);
    ASSERT_TRUE(envelope.has_value());
    EXPECT_EQ(envelope->exists, c.exists);
    EXPECT_TRUE(Firebase_ref_isEquals(envelope->ref, c.ref)) << envelope->ref;
    // Node values are compared as parsed JSON, so spacing and key order do not count. Other text
    // must match exactly, and numbers compare by value, so an expected 7 also accepts 7.0. The
    // test for an empty string comes before the look at its first character.
    if (c.value.is_string() && !c.value.get<std::string>().empty() && c.value.get<std::string>()[0] == '{')
      EXPECT_EQ(json::parse(envelope->value_text()), json::parse(c.value.get<std::string>()));
    else
      EXPECT_EQ(envelope->value, c.value);
    EXPECT_EQ(recorder->with_event(c.event, id).size(), 1u);
    // Ends the listener rows, which would otherwise keep polling and publishing while later rows
    // run.
    Firebase_RealTime_Listener_remove(id);
  }

  // What the writes left in the database, read with the admin secret.
  const json stored = json::parse(admin("GET", "Test/" + uid).body);
  EXPECT_EQ(stored["s"], tricky);
  EXPECT_EQ(stored["d"], 2.5);
  // A push write stores its value under a new key below the reference instead of at it, so "p" is
  // an object with one member whose key the test cannot know.
  ASSERT_TRUE(stored["p"].is_object());
  ASSERT_EQ(stored["p"].size(), 1u);
  EXPECT_EQ(stored["p"].begin().value(), "pushed");
  const double now_ms = std::chrono::duration<double, std::milli>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(stored["t"].is_number());
  // The stored time is in milliseconds. A minute either way allows for the time the table took and
  // for a small difference between clocks.
  EXPECT_NEAR(stored["t"].get<double>(), now_ms, 60000);
  EXPECT_FALSE(stored.contains("n"));
}

TEST_F(BackendServer, OneShotReadOfNothingFailsAtOnceWithoutRetries) {
  start();
  const std::string uid = sign_in();
  // Taken before the request is sent, so the difference below covers the whole way to the
  // publication. If the request goes out at frame 40 and is answered at 42, the difference is 2
  // against a limit of 33.
  const long long started = game->frame();
  const InstanceId id = Firebase_RealTime_Node_read_once(Firebase_ref("Test", uid, "empty"));
  auto envelope = await(id, "RealTime_Node_read_once");
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->exists, 0);
  EXPECT_LT(recorder->seen.back().frame - started, 3 + 30);  // before a retry could have been sent
  EXPECT_FALSE(game->exists(id));
}

// Watches the error count of one write frame by frame to learn when each attempt failed, then
// checks the gaps between the failures. The sign-in has to come before the server is killed, since
// it needs replies.
TEST_F(BackendServer, FiveFailedAttemptsOneSecondApartThenOneFailurePublication) {
  start();
  const std::string uid = sign_in();
  server->kill();
  const InstanceId id = Firebase_RealTime_String_set(Firebase_ref("Test", uid, "x"), "never");
  std::vector<long long> failure_frames;
  int last_count = 0;
  // The request ends itself after its last attempt, which ends the loop. The frame limit stops a
  // request that never gives up; it counts from the start of the game, so the frames of the
  // sign-in are included.
  while (game->exists(id) && game->frame() < 1000) {
    run_frames(*game, 1);
    if (auto* call = game->find<Obj_FirebaseREST_Call>(id)) {
      // The count is compared after each single frame, so a change is noted in the very frame it
      // became visible. Running several frames per turn would blur the gaps measured below.
      if (call->countError != last_count) failure_frames.push_back(game->frame());
      last_count = call->countError;
    }
  }
  ASSERT_FALSE(game->exists(id));
  const auto published = recorder->with_event("RealTime_String_set", id);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].exists, 0);
  // Four failures seen while it lived, the fifth ended it in the frame of its publication.
  ASSERT_EQ(failure_frames.size(), 4u);
  // In the frame of the fifth failure the object is already gone and its count cannot be read, so
  // the frame of the publication stands in for it. This relies on that envelope being the last one
  // recorded.
  failure_frames.push_back(recorder->seen.back().frame);
  for (std::size_t i = 1; i < failure_frames.size(); ++i) {
    // The pause is 30 frames and up to four more are allowed for sending and failing. Failures at
    // frames 50, 81 and 112 give gaps of 31 and pass; a gap of 29 would mean a retry sent too
    // early.
    EXPECT_GE(failure_frames[i] - failure_frames[i - 1], 30) << i;
    EXPECT_LE(failure_frames[i] - failure_frames[i - 1], 34) << i;
  }
}

// Changes one location from outside in four states, {"v":1}, {"v":2}, missing and {"v":3}, and
// expects one publication for each, so the running count goes from 1 to 4. The quiet stretches in
// between show that polling alone publishes nothing.
TEST_F(BackendServer, ListenerPublishesOnlyWhenItsLocationChanges) {
  start();
  const std::string uid = sign_in();
  const std::string ref = Firebase_ref("Test", uid, "watched");
  ASSERT_EQ(admin("PUT", "Test/" + uid + "/watched", R"({"v":1})").status, 200);
  const InstanceId listener = Firebase_RealTime_Node_read(ref);
  auto count = [&] { return recorder->with_event("RealTime_Node_read", listener).size(); };
  auto last = [&] { return recorder->with_event("RealTime_Node_read", listener).back(); };

  ASSERT_TRUE(run_until(*game, [&] { return count() == 1; }));
  run_frames(*game, 4 * 30);  // four more polls of an unchanged location
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(json::parse(last().value_text()), json::parse(R"({"v":1})"));

  ASSERT_EQ(admin("PUT", "Test/" + uid + "/watched", R"({"v":2})").status, 200);
  ASSERT_TRUE(run_until(*game, [&] { return count() == 2; }));
  EXPECT_EQ(json::parse(last().value_text()), json::parse(R"({"v":2})"));

  ASSERT_EQ(admin("DELETE", "Test/" + uid + "/watched").status, 200);
  // A location that disappears counts as a change and is published as a failure with exists 0.
  ASSERT_TRUE(run_until(*game, [&] { return count() == 3; }));
  EXPECT_EQ(last().exists, 0);
  run_frames(*game, 3 * 30);
  EXPECT_EQ(count(), 3u);  // failure once

  ASSERT_EQ(admin("PUT", "Test/" + uid + "/watched", R"({"v":3})").status, 200);
  // The failure does not end the listener: it went on polling and publishes again once there is a
  // value.
  ASSERT_TRUE(run_until(*game, [&] { return count() == 4; }));
  EXPECT_EQ(last().exists, 1);
  Firebase_RealTime_Listener_remove(listener);
  EXPECT_FALSE(game->exists(listener));
}

TEST_F(BackendServer, RemovingAListenerWithARequestInFlightPublishesNothing) {
  start();
  const std::string uid = sign_in();
  const std::string ref = Firebase_ref("Test", uid, "busy");
  ASSERT_EQ(admin("PUT", "Test/" + uid + "/busy", "1").status, 200);
  const InstanceId removed = Firebase_RealTime_Double_read(ref);
  const InstanceId kept = Firebase_RealTime_Double_read(ref);  // shows that replies do arrive
  // Catch it between sending a poll and receiving the reply (its first reply may come before).
  // Frames run back to back here, without waiting for replies in between: a fast server would
  // otherwise answer inside that wait, and the poll would never be seen in flight.
  dd::test::Stepping back_to_back;
  back_to_back.wait_for_http = false;
  // A request of -1 means that no poll is under way. The found object is used without a null check
  // because a listener lives until it is removed. The frame limit is large because frames that do
  // not wait for replies pass very quickly.
  ASSERT_TRUE(run_until(*game, [&] { return game->find<Obj_FirebaseREST_Call>(removed)->request != -1; }, 200000,
                        back_to_back));
  // The removed listener may already have published its first value, so the test compares with
  // this count and not with zero.
  const std::size_t published_before = recorder->events_of(removed).size();
  const std::size_t kept_before = recorder->events_of(kept).size();
  Firebase_RealTime_Listener_remove(removed);
  ASSERT_EQ(admin("PUT", "Test/" + uid + "/busy", "2").status, 200);  // a change both would see
  ASSERT_TRUE(run_until(*game, [&] { return recorder->events_of(kept).size() > kept_before; }));
  // The other listener has already heard the change; these extra frames give a late reply to the
  // removed one time to show up.
  run_frames(*game, 60);
  EXPECT_EQ(recorder->events_of(removed).size(), published_before);
  EXPECT_FALSE(game->exists(removed));
  Firebase_RealTime_Listeners_removeAll();
  EXPECT_FALSE(game->exists(kept));
}

TEST_F(BackendServer, OrderedReadSendsTheExactQueryAndPublishesStartItemsEnd) {
  start();
  const std::string uid = sign_in();
  json children = json::object();
  // Makes the keys "ka" to "kl" with n from 0 to 11, so key order and number order agree. The last
  // ten keys are then "kc" to "kl", with n from 2 to 11.
  for (int i = 0; i < 12; ++i) children["k" + std::string(1, char('a' + i))] = {{"n", i}, {"m", 1}};
  ASSERT_EQ(admin("PUT", "Test/" + uid + "/list", children.dump()).status, 200);
  const std::string ref = Firebase_ref("Test", uid, "list");

  const InstanceId once = Firebase_RealTime_List_read_once(1, "", -1, "", -1, "", 1, 10, ref);
  const std::string url = game->find<Obj_FirebaseREST_Call>(once)->url;
  // The query must match to the character, including its order: the token first, then the quoted
  // and encoded "$key", then the limit. Only the end of the URL is compared.
  const std::string expected_tail = "?auth=" + url_encode(root()->idToken) + "&orderBy=%22%24key%22&limitToLast=10";
  // Without this check a shorter URL would make the subtraction below wrap round, and substr would
  // throw instead of the test failing clearly.
  ASSERT_GE(url.size(), expected_tail.size());
  EXPECT_EQ(url.substr(url.size() - expected_tail.size()), expected_tail);
  ASSERT_TRUE(await(once, "RealTime_List_read_once_end").has_value());
  EXPECT_EQ(recorder->events_of(once).front(), "RealTime_List_read_once_start");
  std::vector<int> numbers;
  for (const Envelope& item : recorder->with_event("RealTime_List_read_once", once))
    numbers.push_back(json::parse(item.value_text())["n"].get<int>());
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));  // the last ten keys
  // One start, ten items and one end make 12.
  EXPECT_EQ(recorder->events_of(once).size(), 12u);

  // Whole-number keys come back as an array with gaps; only records are items.
  ASSERT_EQ(admin("PUT", "Test/" + uid + "/arr", R"({"0":{"a":1,"b":2},"1":{"x":1},"3":{"c":1,"d":2}})").status, 200);
  const InstanceId listener = Firebase_RealTime_List_read(-1, "", -1, "", -1, "", -1, 0, Firebase_ref("Test", uid, "arr"));
  ASSERT_TRUE(await(listener, "RealTime_List_read_end").has_value());
  EXPECT_EQ(recorder->events_of(listener),
            (std::vector<std::string>{"RealTime_List_read_start", "RealTime_List_read", "RealTime_List_read",
                                      "RealTime_List_read_end"}));
  Firebase_RealTime_Listener_remove(listener);

  // A list of nothing publishes only start and end, both failed.
  const InstanceId empty = Firebase_RealTime_List_read_once(1, "", -1, "", -1, "", 1, 10, Firebase_ref("Test", uid, "none"));
  ASSERT_TRUE(await(empty, "RealTime_List_read_once_end").has_value());
  EXPECT_EQ(recorder->events_of(empty),
            (std::vector<std::string>{"RealTime_List_read_once_start", "RealTime_List_read_once_end"}));
  for (const Envelope& e : recorder->with_event("RealTime_List_read_once_start", empty)) EXPECT_EQ(e.exists, 0);
}

TEST_F(BackendServer, FirstStartSignsInAfterThreeRepliesAndALaterStartUsesTheSavedSignIn) {
  start();
  game->create<Obj_Firebase>(0, 0);
  EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 0);  // nothing saved: the refresh ended at once
  const InstanceId signup = Firebase_Auth_signInAnonymously();
  ASSERT_NE(signup, kNoone);
  ASSERT_TRUE(run_until(*game, [&] { return !recorder->with_event("signInAnonymously").empty(); }));
  remember_tokens();
  // The chain's own publications: the exchange, then the account information.
  std::vector<std::string> chain;
  // Each entry joins the event with whether account information was present when the recorder
  // heard it. "refreshToken2IDtoken out" means the token exchange was published while the account
  // was still unknown, and "signInAnonymously in" that the information was there by the last step.
  for (const auto& s : recorder->seen) chain.push_back(s.envelope.event + (s.user_info == "{}" ? " out" : " in"));
  EXPECT_EQ(chain, (std::vector<std::string>{"refreshToken2IDtoken out", "signInAnonymously in"}));
  EXPECT_TRUE(recorder->events_of(signup).empty());  // the sign-up step publishes nothing
  const json user = json::parse(Firebase_Auth_getUserInfo());
  const std::string uid = user.value("uid", "");
  EXPECT_FALSE(uid.empty());
  EXPECT_EQ(user["Anonymous"], 1);
  EXPECT_EQ(user["Provider"], "anonymous");
  EXPECT_FALSE(user.contains("Name"));

  auto saved = load_protected_map(game->save_folder(), kSavedSignInFile);
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE((*saved)["refreshToken"].get<std::string>().empty());

  // A later start on the same save folder signs in from the saved sign-in alone.
  game.reset();
  // The first game is gone before this one is made, so nothing but the save folder carries over.
  // Both the game and the recorder have to be replaced.
  game = make_game(dir.str() + "/save", server->base_url(), server->options().api_key);
  recorder = game->create<Recorder>(0, 0);
  game->create<Obj_Firebase>(0, 0);
  // kNoone means that no sign-up was started, because a saved sign-in exists. A sign-up here would
  // create a second account, and the uid compared below would differ.
  EXPECT_EQ(Firebase_Auth_signInAnonymously(), kNoone);
  ASSERT_TRUE(run_until(*game, [&] { return !recorder->with_event("Auth_refreshREST").empty(); }));
  remember_tokens();
  EXPECT_EQ(recorder->with_event("Auth_refreshREST").front().exists, 1);
  EXPECT_EQ(signed_in_uid(*game), uid);
  EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 0);
}

TEST_F(BackendServer, TokenIsRefreshedEveryTenMinutesOfFrames) {
  start();
  sign_in();
  // The first sign-in published a token exchange of its own; without clearing, it would be counted
  // as a refresh.
  recorder->seen.clear();
  // Stops 60 frames short of the period, where no refresh may have happened yet. The wait that
  // follows allows 300 frames for the alarm, the exchange and the account information.
  run_frames(*game, kTokenRefreshFrames - 60);
  EXPECT_TRUE(recorder->with_event("refreshToken2IDtoken").empty());
  ASSERT_TRUE(run_until(*game, [&] { return !recorder->with_event("Auth_refreshREST").empty(); }, 300));
  remember_tokens();
  EXPECT_EQ(recorder->with_event("refreshToken2IDtoken").size(), 1u);
  EXPECT_EQ(recorder->with_event("refreshToken2IDtoken").front().exists, 1);
  EXPECT_EQ(recorder->with_event("Auth_refreshREST").front().exists, 1);
  // The alarm counts down once per frame, so a value this near the full period shows it was set
  // again within the last 300 frames.
  EXPECT_GT(game->first<Obj_Firebase>()->alarm[1], kTokenRefreshFrames - 300);  // the next cycle is armed
}

// Lets the token expire on the server while the game still holds it, then sends a database read
// and a function call with it. Both must succeed after a refresh, and the listener that was
// already polling must take up the new token without publishing its unchanged value again.
TEST_F(BackendServer, ExpiredTokenIsRefreshedAndSubstitutedIntoLiveRequests) {
  start(/*token_lifetime_s=*/3);
  const std::string uid = sign_in();
  const std::string old_token = root()->idToken;
  ASSERT_EQ(admin("PUT", "Test/" + uid + "/v", "5").status, 200);
  const InstanceId listener = Firebase_RealTime_Double_read(Firebase_ref("Test", uid, "v"));
  ASSERT_TRUE(await(listener, "RealTime_Double_read").has_value());
  // The server's clock decides expiry, so this wait is real time.
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));

  auto* catcher = game->create<HttpCatcher>(0, 0);
  // This read and the function call below both start out with the expired token, so one refresh
  // has to serve two kinds of request.
  const InstanceId once = Firebase_RealTime_Double_read_once(Firebase_ref("Test", uid, "v"));
  int function_successes = 0, function_failures = 0;
  auto* function = game->create<Obj_Functions_Auth>(0, 0);
  function->url = cloud_function_url(*game, "geoLocation_set");
  function->script_onSuccess = [&](const std::string&) { ++function_successes; };
  function->script_onFailure = [&](const std::string&) { ++function_failures; };
  const InstanceId function_id = function->id();

  auto envelope = await(once, "RealTime_Double_read_once", 1500);
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->exists, 1);
  EXPECT_EQ(envelope->value, 5);
  remember_tokens();
  EXPECT_EQ(game->first<Obj_DebugText>(), nullptr) << "the expired token is not shown to the player";
  EXPECT_NE(root()->idToken, old_token);
  // The waiting read went again as soon as the new token was there; the account information
  // of the refresh follows.
  EXPECT_TRUE(run_until(*game, [&] { return !recorder->with_event("Auth_refreshREST").empty(); }, 300));

  ASSERT_TRUE(run_until(*game, [&] { return !game->exists(function_id); }, 1500));
  EXPECT_EQ(function_successes, 1);
  EXPECT_EQ(function_failures, 0);
  std::vector<int> function_statuses;
  // The catcher also receives database and sign-in replies, so only those from this function's
  // address are counted.
  for (const HttpResult& r : catcher->results)
    if (r.url.find("/functions/geoLocation_set") != std::string::npos) function_statuses.push_back(r.http_status);
  EXPECT_EQ(function_statuses, (std::vector<int>{401, 200}));  // sent again once, after the refresh

  // The listener polls with the new token, and finds nothing changed.
  auto* poll = game->find<Obj_FirebaseREST_Call>(listener);
  ASSERT_NE(poll, nullptr);
  EXPECT_NE(poll->url.find("?auth=" + url_encode(root()->idToken)), std::string::npos);
  EXPECT_EQ(poll->url.find(old_token), std::string::npos);
  // The value is still 5, so neither the refused poll nor the change of token may lead to a second
  // publication.
  EXPECT_EQ(recorder->with_event("RealTime_Double_read", listener).size(), 1u);
}

// Follows one game through deletion, a refused second deletion, a custom sign-in as a named player
// and a failed custom sign-in. The steps build on each other: the second deletion is refused
// because the first one cleared the token.
TEST_F(BackendServer, AccountDeletionSignsOutAndCustomSignInWorksWithAnIssuedToken) {
  start();
  sign_in();
  const InstanceId deletion = Firebase_Auth_deleteAccount();
  auto deleted = await(deletion, "deleteAccount");
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(deleted->exists, 1);
  EXPECT_EQ(Firebase_Auth_getUserInfo(), "{}");
  EXPECT_EQ(root()->idToken, "");
  EXPECT_FALSE(game->save_folder().exists(kSavedSignInFile));
  // Signed out, a second deletion is refused at its first reply.
  auto refused = await(Firebase_Auth_deleteAccount(), "deleteAccount");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->exists, 0);

  // The custom sign-up needs the server's admin secret: the game's own call is refused.
  auto signup = await(Firebase_Auth_signUpCustom("player-7"), "signUpCustom");
  ASSERT_TRUE(signup.has_value());
  EXPECT_EQ(signup->exists, 0);
  // The test takes the part of an operator here and asks for the token with the admin query, which
  // the game does not have.
  const auto issued = test::http_request("POST", server->base_url() + "/functions/customSignUp?" + server->admin_query(),
                                         R"({"uid":"player-7"})", {"Content-Type: application/json"});
  ASSERT_EQ(issued.status, 200) << issued.body;
  const std::string custom_token = json::parse(issued.body)["token"];
  Firebase_Auth_signInCustom(custom_token);
  ASSERT_TRUE(run_until(*game, [&] { return !recorder->with_event("signInCustom").empty(); }));
  remember_tokens();
  // Looks at the last envelope because the wait above ends on any result of this event, a failure
  // included.
  EXPECT_EQ(recorder->with_event("signInCustom").back().exists, 1);
  EXPECT_EQ(signed_in_uid(*game), "player-7");

  // A bad custom token ends the chain at its first step, published under the chain's name.
  const InstanceId bad = Firebase_Auth_signInCustom("not-a-token");
  auto failed = await(bad, "signInCustom");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->exists, 0);
}

TEST_F(BackendServer, CloudFunctionCallsCarryTheTokenAndTheMembersTheServerReads) {
  start();
  const std::string uid = sign_in();
  std::string country, geo_failure;
  call_geo_location_set([&](const std::string& code) { country = code; },
                        [&](const std::string& body) { geo_failure = body; });

  auto* catcher = game->create<HttpCatcher>(0, 0);
  const HttpHandle visible = call_matchmaking_visible_players();

  struct Call {
    const char* name;
    InstanceId id;
    std::string failure = "";
    bool done = false;
  };
  std::vector<Call> calls;
  calls.push_back({"results of a match that does not exist",
                   call_match_results_update(Firebase_ref("Matchmaking", "Games", "no-such-game"), uid, "someone")});
  calls.push_back({"nudge in a match that does not exist", call_match_update_nudge("no-such-game", "someone")});
  // The callbacks keep references to elements of the vector, so all calls have to be added before
  // this loop; a later push_back could move them. No frame has run since the calls were made, so
  // no failure can have been missed.
  for (Call& c : calls) {
    auto* object = game->find<Obj_Functions_Auth>(c.id);
    ASSERT_NE(object, nullptr);
    object->script_onFailure = [&c](const std::string& body) { c.failure = body; };
  }
  // Waits for three separate things: an answer of either kind from the location function, the end
  // of both match calls, and the reply with the handle of the visible-players request. Accepting a
  // failure as an answer lets the checks below report its text instead of running out of frames.
  ASSERT_TRUE(run_until(*game, [&] {
    bool all = !country.empty() || !geo_failure.empty();
    for (Call& c : calls) all = all && !game->exists(c.id);
    return all && std::any_of(catcher->results.begin(), catcher->results.end(),
                              [&](const HttpResult& r) { return r.handle == visible; });
  }));
  EXPECT_TRUE(geo_failure.empty()) << geo_failure;
  EXPECT_FALSE(country.empty());
  EXPECT_EQ(country.find("error"), std::string::npos);

  const HttpResult* reply = nullptr;
  for (const HttpResult& r : catcher->results)
    if (r.handle == visible) reply = &r;
  ASSERT_NE(reply, nullptr);
  EXPECT_TRUE(visible_players_from_reply(*reply).has_value()) << reply->body;

  // Both calls are refused for the missing match, not for their token or their members' form.
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.failure.empty());
    // These two phrases would point to a refusal for the token or for the form of the members.
    // Such a refusal would also fill the failure text, so checking that it is not empty is not
    // enough.
    EXPECT_EQ(c.failure.find("ID token"), std::string::npos) << c.failure;
    EXPECT_EQ(c.failure.find("must name"), std::string::npos) << c.failure;
  }
}

// A 1 x 1 PNG picture.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x04"
    "\x00\x00\x00\xb5\x1c\x0c\x02\x00\x00\x00\x0b\x49\x44\x41\x54\x78\xda\x63\x64\x60\x00\x00\x00\x06\x00\x02"
    "\x30\x81\xd0\x2f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

// Storage replies travel on the storage client's own connections: give them real time per frame,
// bounded by a real-time deadline, since a busy machine answers in seconds rather than frames.
bool run_until_with_pause(Game& game, const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  // The steady clock is not moved by changes to the system time. The condition is tested once more
  // on return, so a result that arrives in the last frame before the deadline still counts.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    game.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Takes one picture through upload, lookup, download and deletion, with a second game as another
// player in between. Storage calls name no game and act on the current one, so the order in which
// games are made and made current decides which player is acting.
TEST_F(BackendServer, DesktopPicturesTravelThroughTheStorageServiceBetweenTwoPlayers) {
  start();
  const std::string uid = sign_in();
  const std::string path = "/" + uid + ".png";
  ASSERT_TRUE(game->save_folder().write_text("my_pic.png", kPng));
  auto events = [&](const std::string& event) { return recorder->with_event(event); };

  Firebase_Storage_Upload("my_pic.png", path);
  ASSERT_TRUE(run_until_with_pause(*game, [&] {
    // Ends on failure as well, so a refused upload fails at once with the server's output instead
    // of waiting out the 30 seconds.
    return !events("Storage_Upload_OnSuccess").empty() || !events("Storage_Upload_OnFailure").empty();
  }));
  ASSERT_EQ(events("Storage_Upload_OnSuccess").size(), 1u) << server->output();
  const auto progress = events("Storage_Upload_OnProgress");
  ASSERT_FALSE(progress.empty());
  // The picture is 68 bytes long, so the last progress report must show 68 of 68. Earlier reports
  // may hold smaller numbers and are not checked.
  EXPECT_EQ(json::parse(progress.back().value_text()),
            json::parse(R"({"BytesTransferred":68,"TotalByteCount":68})"));
  for (const Seen& s : recorder->seen) {
    // True only when the event name begins with the prefix. Storage results carry no request id,
    // so subscribers can tell them apart only by event and by the path in the value.
    if (s.envelope.event.rfind("Storage_", 0) == 0) {
      EXPECT_FALSE(s.envelope.id.has_value()) << s.text;
    }
  }

  Firebase_Storage_getURL(path);
  ASSERT_TRUE(run_until_with_pause(*game, [&] { return !events("Storage_URL_OnSuccess").empty(); }));
  const json located = json::parse(events("Storage_URL_OnSuccess").front().value_text());
  EXPECT_EQ(located["Path"], path);
  // Fetched without a token header, which shows that the published URL is enough to show the
  // picture.
  const auto fetched = test::http_request("GET", located["URL"].get<std::string>());
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, kPng);

  Firebase_Storage_Download("copy.png", path);
  ASSERT_TRUE(run_until_with_pause(*game, [&] { return !events("Storage_Download_OnSuccess").empty(); }));
  EXPECT_EQ(game->save_folder().read_text("copy.png"), kPng);

  // Another desktop player finds the small rendition of the first player's picture.
  TempDir other_dir;
  // From here on, calls that name no game act for this second player, until the first game is made
  // current again further down.
  auto other = make_game(other_dir.path(), server->base_url(), server->options().api_key);
  Recorder* other_recorder = other->create<Recorder>(0, 0);
  other->create<Obj_Firebase>(0, 0);
  Firebase_Auth_signInAnonymously();
  ASSERT_TRUE(run_until(*other, [&] { return Firebase_Auth_getUserInfo(*other) != "{}"; }));
  // remember_tokens() reads only the fixture's own game, so the second player's token has to be
  // added to the secrets by hand.
  if (auto* r = other->first<Obj_FirebaseREST>()) secrets.push_back(r->idToken);
  const std::string small = "/" + uid + "_200x200.png";
  Firebase_Storage_getURL(small);
  ASSERT_TRUE(run_until_with_pause(*other, [&] { return !other_recorder->with_event("Storage_URL_OnSuccess").empty(); }));
  const json small_located = json::parse(other_recorder->with_event("Storage_URL_OnSuccess").front().value_text());
  EXPECT_EQ(small_located["Path"], small);
  const auto small_picture = test::http_request("GET", small_located["URL"].get<std::string>());
  EXPECT_EQ(small_picture.status, 200);
  EXPECT_EQ(small_picture.body.substr(0, 4), "\x89PNG");
  // ...but may not overwrite it.
  ASSERT_TRUE(other->save_folder().write_text("mine.png", kPng));
  // The path belongs to the first player and the sender is the second, so the upload must end in a
  // failure.
  Firebase_Storage_Upload("mine.png", path);
  ASSERT_TRUE(run_until_with_pause(*other, [&] { return !other_recorder->with_event("Storage_Upload_OnFailure").empty(); }));
  other.reset();

  // The second game was the current one and is now gone. Without this line the deletion would not
  // act for the first player, who owns the picture.
  game->make_current();
  Firebase_Storage_Delete(path);
  ASSERT_TRUE(run_until_with_pause(*game, [&] { return !events("Storage_Delete_OnSuccess").empty(); }));
  // The same lookup succeeded before, so its failure now shows that the picture is really gone and
  // not merely reported as deleted.
  Firebase_Storage_getURL(path);
  ASSERT_TRUE(run_until_with_pause(*game, [&] { return !events("Storage_URL_OnFailure").empty(); }));
}

}  // namespace
}  // namespace dd
