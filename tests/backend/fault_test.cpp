// The backend client against a real droplane-server behind a fault-injecting proxy: every
// broken reply, refusal and outage ends in the stated failure or recovery, and the number of
// requests the proxy saw shows that no fault turns into a storm.

#include <functional>

#include "tests/backend/backend_fixture.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/server_process.h"

#include "runtime/files/save_folder.h"
#include "runtime/platform/platform.h"
#include "runtime/log/log.h"

namespace dd {
namespace {

using test::make_game;
using test::Recorder;
using test::run_frames;
using test::run_until;
using test::TempDir;
using test::Fault;
using test::FaultProxy;
using test::FaultRule;
using nlohmann::json;

constexpr const char* kRules = R"({"rules": {
  "Test": {"$uid": {".read": "auth != null && auth.uid == $uid",
                    ".write": "auth != null && auth.uid == $uid"}}
}})";
constexpr const char* kExpired = R"({"error":"Auth token is expired"})";
constexpr const char* kTokenRefused = R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN"}})";

class FaultyBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_sink = set_log_sink([](std::string_view) {});
    const std::string rules = dir.path().string() + "/rules.json";
    ASSERT_TRUE(write_file_atomically(rules, kRules));
    test::ServerOptions options;
    options.access_log = false;
    options.extra_args = {"--rules", rules};
    server = std::make_unique<test::ServerProcess>(options);
    proxy = std::make_unique<FaultProxy>(server->base_url());
  }
  void TearDown() override {
    game.reset();
    set_log_sink(previous_sink);
  }

  // A game pointed at the proxy; `messages` collects what the player is shown.
  void make(const std::string& api_key = "test-api-key") {
    game = make_game(dir.path().string() + "/save", proxy->base_url(), api_key);
    game->platform().set_log_sink([this](const std::string& line) {
      if (line.rfind("PLAT: message", 0) == 0) messages.push_back(line);
    });
    recorder = game->create<Recorder>(0, 0);
    game->create<Obj_Firebase>(0, 0);
  }
  bool signed_in() { return Firebase_Auth_getUserInfo(*game) != "{}"; }
  // First start: the anonymous sign-up chain.
  void first_start() {
    make();
    Firebase_Auth_signInAnonymously();
  }
  std::string sign_in() {
    first_start();
    EXPECT_TRUE(run_until(*game, [&] { return signed_in(); }, 600));
    proxy->reset_counts();
    return signed_in_uid(*game);
  }
  int shown(const char* text) const {
    int n = 0;
    for (const std::string& m : messages) n += m.find(text) != std::string::npos;
    return n;
  }
  std::string test_ref(const std::string& uid) { return Firebase_ref("Test", uid, "v"); }
  test::HttpReply admin_put(const std::string& path, const std::string& body) {
    return test::http_request("PUT", server->db_url(path, server->admin_query()), body);
  }

  LogSink previous_sink;
  TempDir dir;
  std::unique_ptr<test::ServerProcess> server;
  std::unique_ptr<FaultProxy> proxy;
  std::unique_ptr<Game> game;
  Recorder* recorder = nullptr;
  std::vector<std::string> messages;
};

// A first start whose sign-in chain meets one broken reply after another. Failed attempts are
// retried 1, 2, 4, 8 … seconds apart, so 600 frames (20 seconds) hold at most five attempts.
TEST_F(FaultyBackend, BrokenSignInRepliesFailTheStepAndAreRetriedWithAGrowingDelay) {
  struct Case {
    const char* name;
    FaultRule rule;
    const char* failed_event;  // published with exists 0
    int min_requests, max_requests;
  };
  const Case cases[] = {
      {"sign-up: empty 200 body", {.path_contains = "signupNewUser", .body = ""}, "signInAnonymouslyREST", 2, 5},
      {"sign-up: junk", {.path_contains = "signupNewUser", .body = "<html>busy</html>"}, "signInAnonymouslyREST", 2, 5},
      {"sign-up: no refresh token", {.path_contains = "signupNewUser", .body = R"({"idToken":7,"refreshToken":null})"},
       "signInAnonymouslyREST", 2, 5},
      {"sign-up: 500", {.path_contains = "signupNewUser", .status = 500, .body = "{}"}, "signInAnonymouslyREST", 2, 5},
      {"sign-up: no answer", {.path_contains = "signupNewUser", .fault = Fault::drop}, "signInAnonymouslyREST", 2, 5},
      // The chain's exchange, then the refresh's own: 1, then 1, 2, 4, 8 s apart.
      {"exchange: id token of the wrong type", {.path_contains = "/v1/token", .body = R"({"id_token":5})"},
       "signInAnonymously", 2, 6},
      {"account information: uid of the wrong type",
       {.path_contains = "getAccountInfo", .body = R"({"users":[{"localId":5}]})"}, "signInAnonymously", 2, 5},
      {"account information: no list", {.path_contains = "getAccountInfo", .body = R"({"users":{"0":1}})"},
       "signInAnonymously", 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game.reset();
    SaveFolder(dir.path().string() + "/save").remove(kSavedSignInFile);
    proxy->clear_rules();
    proxy->reset_counts();
    proxy->add_rule(c.rule);
    first_start();
    run_frames(*game, 600);
    EXPECT_FALSE(signed_in());
    EXPECT_FALSE(recorder->with_event(c.failed_event).empty());
    for (const Envelope& e : recorder->with_event(c.failed_event)) EXPECT_EQ(e.exists, 0);
    // A malformed sign-up reply is published under the step's own name.
    if (std::string(c.failed_event) == "signInAnonymouslyREST") {
      EXPECT_TRUE(recorder->with_event("signInAnonymously").empty());
    }
    const int requests = proxy->count(c.rule.path_contains);
    EXPECT_GE(requests, c.min_requests);
    EXPECT_LE(requests, c.max_requests);
    // Once the service answers properly, the background retries sign the player in.
    proxy->clear_rules();
    EXPECT_TRUE(run_until(*game, [&] { return signed_in(); }, 3000));
  }
}

TEST_F(FaultyBackend, AProviderOfTheWrongTypeNeverEndsTheProgram) {
  for (const char* provider : {"null", "7", "{}"}) {
    SCOPED_TRACE(provider);
    game.reset();
    SaveFolder(dir.path().string() + "/save").remove(kSavedSignInFile);
    proxy->clear_rules();
    proxy->add_rule({.path_contains = "getAccountInfo",
                     .body = std::string(R"({"users":[{"localId":"u1","providerUserInfo":[{"providerId":)") +
                             provider + "}]}]}"});
    first_start();
    ASSERT_TRUE(run_until(*game, [&] { return signed_in(); }, 600));
    EXPECT_EQ(JSON_getValue(Firebase_Auth_getUserInfo(*game), "Provider"), json("anonymous"));
  }
}

TEST_F(FaultyBackend, AStartWithoutTheServerTellsThePlayerOnceAndSignsInWhenItComesBack) {
  proxy->set_down(true);
  first_start();
  run_frames(*game, 900);  // 30 seconds
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(shown(kUnreachableText), 1);
  EXPECT_EQ(sign_in_problem(*game), SignInProblem::unreachable);
  const int attempts = proxy->count("signupNewUser");
  EXPECT_GE(attempts, 3);
  EXPECT_LE(attempts, 6);  // 0, 1, 3, 7, 15 s … not one a frame
  proxy->set_down(false);
  ASSERT_TRUE(run_until(*game, [&] { return signed_in(); }, 3000));
  EXPECT_EQ(sign_in_problem(*game), SignInProblem::none);
  EXPECT_EQ(shown(kUnreachableText), 1);
}

TEST_F(FaultyBackend, AWrongApiKeyIsToldOnceAndNotHammered) {
  make("not-the-key");
  Firebase_Auth_signInAnonymously();
  run_frames(*game, 900);
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(shown(kKeyRefusedText), 1);
  EXPECT_EQ(sign_in_problem(*game), SignInProblem::key_refused);
  EXPECT_LE(proxy->count("signupNewUser"), 6);
}

TEST_F(FaultyBackend, AStartFromTheSavedSignInWithAWrongApiKeyIsToldOnceAndNotHammered) {
  sign_in();
  game.reset();
  messages.clear();
  proxy->reset_counts();
  make("not-the-key");  // the saved sign-in is refreshed with the wrong key
  run_frames(*game, 900);
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(shown(kKeyRefusedText), 1);
  EXPECT_EQ(sign_in_problem(*game), SignInProblem::key_refused);
  const int exchanges = proxy->count("/v1/token");
  EXPECT_GE(exchanges, 3);
  EXPECT_LE(exchanges, 6);
  EXPECT_TRUE(game->save_folder().exists(kSavedSignInFile));  // not taken for a refused sign-in
}

// Expired tokens while the token service fails in any way short of a final refusal: one refresh
// for the whole game, retried with a growing delay; the waiting requests send nothing
// meanwhile, then fail once.
TEST_F(FaultyBackend, ExpiredTokensWhileTheTokenServiceFailsMakeNoStorm) {
  const std::string uid = sign_in();
  const FaultRule token_faults[] = {
      {.path_contains = "/v1/token", .status = 500, .body = "{}"},
      {.path_contains = "/v1/token", .status = 400, .body = R"({"error":{"message":"INVALID_GRANT_TYPE"}})"},
      {.path_contains = "/v1/token", .body = "<html>"},
      {.path_contains = "/v1/token", .body = R"({"id_token":7,"refresh_token":[]})"},
      {.path_contains = "/v1/token", .fault = Fault::drop},
  };
  for (const FaultRule& fault : token_faults) {
    SCOPED_TRACE(std::to_string(fault.status) + " " + fault.body);
    proxy->clear_rules();
    proxy->add_rule({.path_contains = "/db/", .status = 401, .body = kExpired});
    proxy->add_rule(fault);
    proxy->reset_counts();
    std::vector<InstanceId> reads, listeners;
    for (int i = 0; i < 5; ++i) {
      reads.push_back(Firebase_RealTime_Node_read_once(test_ref(uid)));
      listeners.push_back(Firebase_RealTime_Node_read(Firebase_ref("Test", uid, std::to_string(i))));
    }
    run_frames(*game, 900);  // 30 seconds
    EXPECT_EQ(proxy->count("/db/"), 10);  // one each, then they wait for the token
    const int exchanges = proxy->count("/v1/token");
    EXPECT_GE(exchanges, 4);
    EXPECT_LE(exchanges, 6);  // 0, 1, 3, 7, 15 s; the old client made about 100 a second
    EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 1);
    run_frames(*game, 300);
    for (InstanceId id : reads) {  // five failed refreshes while it waited ended each one-shot read
      const auto failures = recorder->with_event("RealTime_Node_read_once", id);
      ASSERT_EQ(failures.size(), 1u) << id;
      EXPECT_EQ(failures[0].exists, 0);
    }
    EXPECT_TRUE(signed_in());  // the last sign-in stays while the refresh keeps trying
    EXPECT_TRUE(game->save_folder().exists(kSavedSignInFile));
    for (InstanceId id : listeners) Firebase_RealTime_Listener_remove(id);
    game->destroy_all<Obj_FirebaseREST_Auth_File>();
    game->destroy_all<Obj_FirebaseREST_Call>();
  }
}

// The token service hands out tokens the database always calls expired: every refresh
// "succeeds", yet no loop forms. Refreshes soon after the last wait longer each time, and a
// one-shot request counts each expired reply after its first as a failed attempt.
TEST_F(FaultyBackend, TokensThatAreRefusedAsSoonAsTheyArriveMakeNoLoop) {
  const std::string uid = sign_in();
  proxy->add_rule({.path_contains = "/db/", .status = 401, .body = kExpired});
  std::vector<InstanceId> reads;
  for (int i = 0; i < 3; ++i) {
    reads.push_back(Firebase_RealTime_Node_read_once(test_ref(uid)));
    Firebase_RealTime_Node_read(Firebase_ref("Test", uid, std::to_string(i)));
  }
  run_frames(*game, 900);  // 30 seconds
  const int exchanges = proxy->count("/v1/token");
  EXPECT_GE(exchanges, 3);
  EXPECT_LE(exchanges, 6);  // a new token now, then after 1, 2, 4, 8 … s
  EXPECT_LE(proxy->count("/db/"), 6 * (exchanges + 1));  // each request once per new token
  run_frames(*game, 900);
  for (InstanceId id : reads) {
    const auto failures = recorder->with_event("RealTime_Node_read_once", id);
    ASSERT_EQ(failures.size(), 1u) << id;
    EXPECT_EQ(failures[0].exists, 0);
  }
}

TEST_F(FaultyBackend, AnExpiredTokenWaitsForTheRefreshAndTheRequestResumesWithTheNewToken) {
  const std::string uid = sign_in();
  ASSERT_EQ(admin_put("Test/" + uid + "/v", "5").status, 200);
  proxy->add_rule({.path_contains = "/db/", .status = 401, .body = kExpired, .times = 1});
  proxy->add_rule({.path_contains = "/v1/token", .status = 500, .body = "{}", .times = 2});
  const InstanceId read = Firebase_RealTime_Double_read_once(test_ref(uid));
  ASSERT_TRUE(run_until(*game, [&] { return !recorder->with_event("RealTime_Double_read_once", read).empty(); }, 900));
  const Envelope e = recorder->with_event("RealTime_Double_read_once", read)[0];
  EXPECT_EQ(e.exists, 1);
  EXPECT_EQ(e.value, 5);
  EXPECT_EQ(proxy->count("/db/"), 2);       // the expired one, then the one with the new token
  EXPECT_EQ(proxy->count("/v1/token"), 3);  // two failures, one success
}

TEST_F(FaultyBackend, OnlyTheExpiredTokenReplyStartsARefresh) {
  const std::string uid = sign_in();
  for (const char* body : {R"({"error":"Permission denied"})", R"({"error":"Could not parse auth token."})", ""}) {
    SCOPED_TRACE(body);
    proxy->clear_rules();
    proxy->reset_counts();
    proxy->add_rule({.path_contains = "/db/", .status = 401, .body = body});
    const InstanceId listener = Firebase_RealTime_Node_read(test_ref(uid));
    const InstanceId once = Firebase_RealTime_Node_read_once(test_ref(uid));
    run_frames(*game, 300);
    EXPECT_EQ(proxy->count("/v1/token"), 0);
    EXPECT_EQ(recorder->with_event("RealTime_Node_read_once", once).size(), 1u);  // failed after its attempts
    EXPECT_LE(proxy->count("/db/"), 5 + 11);  // five attempts, and one poll a second
    Firebase_RealTime_Listener_remove(listener);
  }
}

TEST_F(FaultyBackend, ARefusedSavedSignInMakesANewAccountAndTellsThePlayerOnce) {
  const std::string old_uid = sign_in();
  const auto old_file = game->save_folder().read_text(kSavedSignInFile);
  ASSERT_TRUE(old_file.has_value());
  proxy->add_rule({.path_contains = "/db/", .status = 401, .body = kExpired, .times = 1});
  proxy->add_rule({.path_contains = "/v1/token", .status = 400, .body = kTokenRefused, .times = 1});
  const InstanceId read = Firebase_RealTime_Node_read_once(test_ref(old_uid));
  const InstanceId listener = Firebase_RealTime_Node_read(test_ref(old_uid));
  ASSERT_TRUE(run_until(*game, [&] { return signed_in() && signed_in_uid(*game) != old_uid; }, 900));
  // Live requests carry the new account's token.
  const std::string new_token = game->first<Obj_FirebaseREST>()->idToken;
  ASSERT_FALSE(new_token.empty());
  EXPECT_NE(game->find<Obj_FirebaseREST_Call>(listener)->url.find("?auth=" + url_encode(new_token)), std::string::npos);
  run_frames(*game, 60);
  EXPECT_EQ(shown(kNewAccountText), 1);
  // The refused sign-in is kept aside, the new one saved in its place.
  EXPECT_EQ(game->save_folder().read_text(kRefusedSignInFile), old_file);
  EXPECT_NE(game->save_folder().read_text(kSavedSignInFile), old_file);
  // The waiting read failed once; nothing was retried against the refused token.
  const auto results = recorder->with_event("RealTime_Node_read_once", read);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].exists, 0);
  EXPECT_EQ(proxy->count("signupNewUser"), 1);
  EXPECT_EQ(proxy->count("/v1/token"), 2);  // the refused one, then the new account's
  run_frames(*game, 300);
  EXPECT_EQ(shown(kNewAccountText), 1);
}

TEST_F(FaultyBackend, AServerThatStopsMidRunIsPolledAtTheUsualPaceAndPickedUpAgain) {
  const std::string uid = sign_in();
  ASSERT_EQ(admin_put("Test/" + uid + "/v", "1").status, 200);
  const InstanceId listener = Firebase_RealTime_Double_read(test_ref(uid));
  ASSERT_TRUE(run_until(*game, [&] { return !recorder->with_event("RealTime_Double_read", listener).empty(); }, 300));
  server->kill();
  proxy->reset_counts();
  const InstanceId write = Firebase_RealTime_Double_set(test_ref(uid), 2);
  run_frames(*game, 300);  // 10 seconds
  EXPECT_LE(proxy->count("/db/"), 11 + 5);  // a poll a second, the write's five attempts
  const auto write_results = recorder->with_event("RealTime_Double_set", write);
  ASSERT_EQ(write_results.size(), 1u);
  EXPECT_EQ(write_results[0].exists, 0);
  server->restart();
  proxy->set_upstream(server->base_url());
  ASSERT_EQ(admin_put("Test/" + uid + "/v", "3").status, 200);
  ASSERT_TRUE(run_until(*game, [&] {
    const auto seen = recorder->with_event("RealTime_Double_read", listener);
    return !seen.empty() && seen.back().value == 3;
  }, 600));
}

// Database replies that are not what they claim: each ends in the operation's failure after the
// stated number of requests.
TEST_F(FaultyBackend, BrokenDatabaseRepliesAreFailuresAfterABoundedNumberOfRequests) {
  const std::string uid = sign_in();
  ASSERT_EQ(admin_put("Test/" + uid + "/v", "\"text\"").status, 200);
  struct Case {
    const char* name;
    std::function<InstanceId()> start;
    const char* event;
    std::optional<FaultRule> rule;
    int requests;
  };
  const std::string ref = test_ref(uid);
  const Case cases[] = {
      {"existence check of an empty body", [&] { return Firebase_RealTime_Reference_exists(ref); },
       "RealTime_Reference_exists", FaultRule{.path_contains = "/db/", .body = ""}, 5},
      {"node read of junk", [&] { return Firebase_RealTime_Node_read_once(ref); }, "RealTime_Node_read_once",
       FaultRule{.path_contains = "/db/", .body = "<html>"}, 5},
      {"number read of a text", [&] { return Firebase_RealTime_Double_read_once(ref); },
       "RealTime_Double_read_once", std::nullopt, 1},
      {"number read of a node", [&] { return Firebase_RealTime_Double_read_once(ref); },
       "RealTime_Double_read_once", FaultRule{.path_contains = "/db/", .body = R"({"a":1})"}, 1},
      {"write meeting 500", [&] { return Firebase_RealTime_Double_set(ref, 1); }, "RealTime_Double_set",
       FaultRule{.path_contains = "/db/", .status = 500, .body = "{}"}, 5},
      {"write meeting no answer", [&] { return Firebase_RealTime_Double_set(ref, 1); }, "RealTime_Double_set",
       FaultRule{.path_contains = "/db/", .fault = Fault::drop}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proxy->clear_rules();
    proxy->reset_counts();
    if (c.rule) proxy->add_rule(*c.rule);
    const InstanceId id = c.start();
    ASSERT_TRUE(run_until(*game, [&] { return !game->exists(id); }, 600));
    const auto results = recorder->with_event(c.event, id);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].exists, 0);
    EXPECT_EQ(proxy->count("/db/"), c.requests);
  }
}

}  // namespace
}  // namespace dd
