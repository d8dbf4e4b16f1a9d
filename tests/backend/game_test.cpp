// The backend layer inside a headless game, without a server: publication and envelopes,
// reply handling of request objects (replies handed in directly), URLs, list publications,
// the signed-in user, the saved sign-in, debug texts and the iOS configuration.

#include <sys/stat.h>

#include "tests/backend/backend_fixture.h"

#include "runtime/files/protected_map.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "tests/support/recording_native.h"

namespace dd {
namespace {

using test::make_game;
using test::Recorder;
using test::TempDir;
using nlohmann::json;

// Gives each test its own headless game in a temporary folder, with a Recorder that keeps the
// publications it receives and a sink that keeps the log lines. Tests build request objects, put a
// handle in their request field and pass a matching HttpResult to on_http, or call the publishing
// functions directly. The outcome is then read from the recorder, the alarms, the object counts
// and the log. Publications arrive during the call itself, while alarms and queued native results
// need a game->tick(). The sink refers to this fixture, so it has to be put back before the
// fixture goes away.
class BackendGame : public ::testing::Test {
 protected:
  // The sink is installed before the game is made, so lines logged while the game starts up are
  // kept as well.
  void SetUp() override {
    previous_sink = set_log_sink([this](std::string_view line) { log.emplace_back(line); });
    game = make_game(dir.path(), "http://127.0.0.1:9");
    recorder = game->create<Recorder>(0, 0);
  }
  // Builds a request as the public functions would, but with a URL of the test's choice. The event
  // name is RealTime_Node_read_once even for CallKind::listener; a test that needs another one
  // sets it afterwards.
  Obj_FirebaseREST_Call* request(CallKind kind, std::string url = "http://127.0.0.1:9/db/x.json") {
    Obj_FirebaseREST_Call* call =
        FirebaseREST_asyncFunction(*game, "RealTime_Node_read_once", kind, std::move(url), "GET", "{}", "");
    // The continuation is attached by hand because this path bypasses the Firebase_RealTime
    // functions. It has to fit the event name given above, since the replies are finished through
    // it.
    call->continuation = database_row("RealTime_Node_read_once");
    return call;
  }
  // Makes a reply as the HTTP layer would deliver it. The handle must equal the request field of
  // the call it is meant for, otherwise on_http ignores it, as the -99 case of
  // OneShotReplyHandling shows.
  HttpResult reply(HttpHandle handle, int status, std::string body,
                   HttpTransfer transfer = HttpTransfer::complete) {
    HttpResult r;
    r.handle = handle;
    r.transfer = transfer;
    r.http_status = status;
    r.body = std::move(body);
    return r;
  }
  // Runs before the members are destroyed, so whatever the game logs while it is torn down goes to
  // the earlier sink and not into a vector about to disappear.
  void TearDown() override { set_log_sink(previous_sink); }
  // Every log line so far (debug-log lines included), wherever in the frame it was written.
  bool log_has(const std::string& part) const {
    for (const std::string& line : log)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // The order of these members matters: they are destroyed from last to first, so the game goes
  // before the folder it saves into, and the log outlives both.
  std::vector<std::string> log;
  LogSink previous_sink;
  TempDir dir;
  std::unique_ptr<Game> game;
  Recorder* recorder = nullptr;
};

// The envelope can be read before a root object exists. Its "exists" is then an empty text, not 0,
// so it cannot be taken for a failed result, and its Id is null.
TEST_F(BackendGame, EnvelopeBeforeAnyPublicationHasTheInitialValuesAndNoIdentity) {
  const json envelope = json::parse(FirebaseREST_asyncCompatibility());
  EXPECT_EQ(envelope, json::parse(R"({"type":"Firebase","event":"","ref":"","value":"","exists":"","Id":null})"));
  // Creating the root object sets the same initial values (and finds no saved sign-in).
  game->create<Obj_FirebaseREST>(0, 0);
  EXPECT_EQ(json::parse(FirebaseREST_asyncCompatibility()), envelope);
  EXPECT_EQ(Firebase_Auth_getUserInfo(), "{}");
  EXPECT_FALSE(JSON_getValue(Firebase_Auth_getUserInfo(), "uid").has_value());
  // With no saved sign-in there is nothing to exchange, so creating the root must not start a
  // token refresh.
  EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 0);
}

// No tick stands between the publication and the checks: both recorders must have been served by
// the time FirebaseREST_asyncCall returns.
TEST_F(BackendGame, PublicationReachesEveryInstanceBeforeReturningWithThePublishersIdentity) {
  Recorder* second = game->create<Recorder>(0, 0);
  Obj_FirebaseREST_Call* call = request(CallKind::once);
  const std::string ref = Firebase_ref("Users", "u1");
  FirebaseREST_asyncCall(*call, "RealTime_Node_read_once", ref, R"({"name":"Ann"})", 1);
  for (Recorder* r : {recorder, second}) {
    ASSERT_EQ(r->seen.size(), 1u);
    const Envelope& e = r->seen[0].envelope;
    EXPECT_EQ(e.event, "RealTime_Node_read_once");
    EXPECT_TRUE(Firebase_ref_isEquals(e.ref, ref));
    EXPECT_EQ(e.value_text(), R"({"name":"Ann"})");
    EXPECT_EQ(e.exists, 1);
    // The id is what lets an instance tell the answer to its own request from one to another
    // request with the same event.
    EXPECT_EQ(e.id, call->id());
  }
  // Read afterwards it shows the last result, but without an identity anyone could match.
  const Envelope after = decode_envelope(FirebaseREST_asyncCompatibility());
  EXPECT_EQ(after.event, "RealTime_Node_read_once");
  EXPECT_FALSE(after.id.has_value());
}

// A backend result is published first so that a stale one is lying around; the test then shows
// that native events cannot revive it under the old request's id.
TEST_F(BackendGame, NativeResultsOfOtherKindsNeverLookLikeAFreshBackendResult) {
  Obj_FirebaseREST_Call* call = request(CallKind::once);
  FirebaseREST_asyncCall(*call, "RealTime_Node_set", Firebase_ref("a"), 1, 1);
  recorder->seen.clear();
  game->post_native_result(json{{"type", "Gallery"}, {"path", "/tmp/pic.png"}});
  game->post_native_result(json{{"type", "Firebase"}, {"event", "FCM_getToken"}, {"value", "push-token"}});
  // Posted native results wait in a queue; the tick hands them out in the order they were posted.
  game->tick();
  ASSERT_EQ(recorder->seen.size(), 2u);
  const Envelope& gallery = recorder->seen[0].envelope;
  // A native event of another kind leaves the envelope text as it was, so the old event name is
  // still readable here. The absent id is the only sign that this is no new answer.
  EXPECT_EQ(gallery.event, "RealTime_Node_set");
  EXPECT_FALSE(gallery.id.has_value()) << recorder->seen[0].text;
  const Envelope& native = recorder->seen[1].envelope;
  EXPECT_EQ(native.event, "FCM_getToken");
  EXPECT_EQ(native.value_text(), "push-token");
  EXPECT_FALSE(native.id.has_value());
  EXPECT_EQ(json::parse(recorder->seen[1].text).count("ref"), 0u);  // absent members stay absent
}

// Raises a native event of another kind from inside the first publication it is handed.
class NestedNativeRaiser : public Instance {
 public:
  bool raised = false;
  void on_backend_result() override {
    // Reacts to backend publications only: native_data() is not null while a native event is being
    // handed out. Together with the flag this limits the object to one nested event.
    if (raised || !game().native_data().is_null()) return;
    // Must be set before the broadcast, which comes back to this same object; set afterwards, it
    // could not stop a second round.
    raised = true;
    game().broadcast_backend_result(json{{"type", "Gallery"}, {"path", "/tmp/pic.png"}});
  }
};

// The nested broadcast runs while the outer publication is still in progress, when the request's
// id is set. Two envelopes are seen, but only one may carry that id.
TEST_F(BackendGame, ANativeEventRaisedDuringAPublicationCarriesNoIdentity) {
  game->create<NestedNativeRaiser>(0, 0);
  Obj_FirebaseREST_Call* call = request(CallKind::once);
  FirebaseREST_asyncCall(*call, "RealTime_Node_set", Firebase_ref("a"), 1, 1);
  // The recorder may see the two in either order; the publication alone names the request.
  ASSERT_EQ(recorder->seen.size(), 2u);
  EXPECT_EQ(recorder->with_event("RealTime_Node_set", call->id()).size(), 1u);
}

// Each row hands its replies to a fresh one-shot request and compares what was published, whether
// the request ended and how many failures it counted. A request gives up once the count reaches
// the limit: with limit 1 the first failure ends it, with limit 5 it leaves one failure and a new
// attempt.
TEST_F(BackendGame, OneShotReplyHandling) {
  struct Case {
    const char* name;
    int limit;
    std::vector<HttpResult> replies;  // handle 0 is replaced by the request's handle
    // An empty value leaves two spaces in a row, so "RealTime_Node_read_once  0" means no value
    // and exists 0.
    std::vector<std::string> published;  // "event value exists"
    bool gone;
    int count_error;
  };
  const auto ok = [&](std::string body) { return reply(0, 200, std::move(body)); };
  // A "null" body is a valid answer saying that nothing is there, so it ends the request with
  // exists 0 and no failure counted. An empty or unparsable 200 body is no answer and takes the
  // retry path. The expired-token row counts as a failure because this test creates no
  // Obj_Firebase that could refresh the token.
  const Case cases[] = {
      {"success", 5, {ok(R"({"a":1})")}, {R"(RealTime_Node_read_once {"a":1} 1)"}, true, 0},
      {"null fails at once", 5, {ok("null")}, {"RealTime_Node_read_once  0"}, true, 0},
      {"progress and other handles are ignored", 5,
       {reply(0, 0, "", HttpTransfer::progress), reply(-99, 200, "1")}, {}, false, 0},
      {"a failure is retried", 5, {reply(0, 500, "boom")}, {}, false, 1},
      {"limit 0: the first failure is final", 0, {reply(0, 0, "", HttpTransfer::failed)},
       {"RealTime_Node_read_once  0"}, true, 1},
      {"401 for another reason counts", 1, {reply(0, 401, R"({"error":"Permission denied"})")},
       {"RealTime_Node_read_once  0"}, true, 1},
      {"an empty 200 body is a failed attempt", 5, {reply(0, 200, "")}, {}, false, 1},
      {"a 200 body that is no JSON is a failed attempt", 5, {reply(0, 200, "<html>oops</html>")}, {}, false, 1},
      {"an expired token without anyone to refresh it counts", 1,
       {reply(0, 401, R"({"error":"Auth token is expired"})")}, {"RealTime_Node_read_once  0"}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->seen.clear();
    Obj_FirebaseREST_Call* call = request(CallKind::once);
    call->errorCountLimit = c.limit;
    // Pretends that a request is under way; nothing is sent, and the number only has to match the
    // handle of the reply.
    call->request = 4242;
    for (HttpResult r : c.replies) {
      if (r.handle == 0) r.handle = call->request;
      call->on_http(r);
    }
    std::vector<std::string> published;
    for (const auto& s : recorder->seen)
      published.push_back(s.envelope.event + " " + s.envelope.value_text() + " " + std::to_string(s.envelope.exists));
    EXPECT_EQ(published, c.published);
    // A finished request can still be looked at through its pointer here, because no tick has run
    // since it ended.
    EXPECT_EQ(!call->alive(), c.gone);
    EXPECT_EQ(call->countError, c.count_error);
    // Only a counted failure short of the limit sets the retry alarm. The row with progress and
    // foreign replies counts nothing and is left out.
    if (!c.gone && c.count_error > 0) {
      EXPECT_EQ(call->alarm[0], call->errorResetAlarm);
    }
  }
}

// With Obj_Firebase and a saved sign-in present, an expired token makes the request wait for a new
// one instead of using up one of its attempts.
TEST_F(BackendGame, ExpiredTokenIsLoggedNotShownAndStartsARefresh) {
  game->create<Obj_Firebase>(0, 0);
  FirebaseREST_saveSignIn("refresh");
  game->tick();
  Obj_FirebaseREST_Call* call = request(CallKind::once);
  call->request = 7;
  call->on_http(reply(7, 401, R"({"error":"Auth token is expired"})"));
  EXPECT_TRUE(call->awaiting_token);
  EXPECT_EQ(call->countError, 0);  // not counted as a failure
  // The service's wording stays in the log and the trace; players never see it.
  EXPECT_EQ(game->first<Obj_DebugText>(), nullptr);
  EXPECT_TRUE(log_has("401 Expired"));
  // The rejected token restarts the periodic refresh, so the next regular one is a full period
  // away.
  EXPECT_EQ(game->first<Obj_Firebase>()->alarm[1], kTokenRefreshFrames);  // the cycle restarted
  EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 1);
  // Texts are drawn during a tick, so only after this one can drawn() show that the wording did
  // not reach the screen.
  game->tick();
  EXPECT_FALSE(game->drawn().has_text("401 Expired"));
  EXPECT_TRUE(log_has("IdToken called to be refresh"));
}

// Feeds one listener a run of replies and checks after each that it lives on and has its next poll
// set. An empty expectation means no publication; "1" and "0" are the published exists.
TEST_F(BackendGame, ListenerHandsOnOnlyChangedRepliesAndNeverGivesUp) {
  auto* listener = static_cast<Obj_FirebaseREST_Call_On*>(request(CallKind::listener));
  listener->event = "RealTime_Node_read";
  // Failures leave the remembered reply alone: after four bad replies, {"v":1} is still the same
  // as before and stays silent. A change to null is published once with exists 0, and the return
  // to {"v":2} counts as a change again.
  const std::pair<HttpResult, const char*> steps[] = {
      {reply(0, 200, R"({"v":1})"), "1"},   {reply(0, 200, R"({"v":1})"), ""},
      {reply(0, 500, "down"), ""},          {reply(0, 0, "", HttpTransfer::failed), ""},
      {reply(0, 200, ""), ""},              {reply(0, 200, "<html>"), ""},  // broken: not data
      {reply(0, 200, R"({"v":1})"), ""},    // ...and the cache still holds the last real reply
      {reply(0, 200, R"({"v":2})"), "1"},   {reply(0, 200, "null"), "0"},
      {reply(0, 200, "null"), ""},          {reply(0, 200, R"({"v":2})"), "1"},
  };
  int n = 0;
  for (auto [r, expected] : steps) {
    // Counts up here, so the first step already runs with n at 1: request 101 and an interval of
    // 31 frames.
    SCOPED_TRACE(n++);
    recorder->seen.clear();
    listener->request = 100 + n;
    r.handle = listener->request;
    listener->refreshCall = 30 + n;  // a changed interval applies from this reply on
    // The alarm is checked after failed replies too, since a listener polls again at its normal
    // interval whatever the reply was.
    listener->on_http(r);
    EXPECT_EQ(listener->alarm[0], 30 + n);
    EXPECT_TRUE(listener->alive());
    if (*expected == '\0') {
      EXPECT_TRUE(recorder->seen.empty());
    } else {
      ASSERT_EQ(recorder->seen.size(), 1u);
      EXPECT_EQ(std::to_string(recorder->seen[0].envelope.exists), expected);
    }
  }
}

// Both kinds of waiting are set to zero: the pause after a failure and the pause between polls.
// The request must still go out in the next tick, or it would stay idle for good.
TEST_F(BackendGame, DelaysOfZeroFramesStillSendAgainOnTheNextFrame) {
  struct Case {
    const char* name;
    CallKind kind;
    HttpResult reply;
  };
  const Case cases[] = {
      {"failed attempt", CallKind::once, reply(0, 500, "down")},
      {"listener poll", CallKind::listener, reply(0, 200, "1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Obj_FirebaseREST_Call* call = request(c.kind);
    call->errorResetAlarm = 0;
    FirebaseREST_Listener_setRefreshSteps(call->id(), 0);
    call->request = 900;
    HttpResult r = c.reply;
    r.handle = call->request;
    call->on_http(r);
    // A request value of -1 means that nothing is under way, so a different value after the tick
    // proves a new send.
    ASSERT_EQ(call->request, -1);
    game->tick();
    EXPECT_NE(call->request, -1) << "not sent again";
    // Ends the one-shot request as well as the listener, so the next row starts without a request
    // from this one.
    Firebase_RealTime_Listener_remove(call->id());
  }
}

TEST_F(BackendGame, OnlyTheExpiredTokenReplyMakesAListenerWaitForARefresh) {
  game->create<Obj_Firebase>(0, 0);
  FirebaseREST_saveSignIn("refresh");
  // Clears whatever the set-up may have started, so that the refresh counts below begin at zero.
  game->destroy_all<Obj_FirebaseREST_Auth_File>();
  game->destroy_all<Obj_FirebaseREST_Call>();
  auto* listener = request(CallKind::listener);
  // Repeated because a refusal for lack of permission must neither start a refresh nor wear the
  // listener out; each time it goes back to its normal interval.
  for (int i = 0; i < 3; ++i) {
    listener->request = 50 + i;
    listener->on_http(reply(50 + i, 401, R"({"error":"Permission denied"})"));
    EXPECT_FALSE(listener->awaiting_token);
    EXPECT_EQ(listener->alarm[0], static_cast<Obj_FirebaseREST_Call_On*>(listener)->refreshCall);  // polling goes on
  }
  EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 0);
  listener->request = 60;
  // Same status 401, different text: only the message about the expired token leads to a refresh.
  listener->on_http(reply(60, 401, R"({"error":"Auth token is expired"})"));
  EXPECT_TRUE(listener->awaiting_token);
  EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 1);
  EXPECT_TRUE(listener->alive());
}

// One-shot reads end along with the listeners, while writes, deletes, existence checks and sign-in
// requests go on. No tick is needed for exists() to show the difference. Ids are kept rather than
// pointers, because the objects may be gone.
TEST_F(BackendGame, RemovingAllListenersEndsEveryReadAndNothingElse) {
  const std::string ref = Firebase_ref("a");
  const InstanceId reads[] = {Firebase_RealTime_Node_read(ref), Firebase_RealTime_String_read_once(ref),
                              Firebase_RealTime_List_read(1, "", -1, "", -1, "", 1, 10, ref),
                              Firebase_RealTime_List_read_once(1, "", -1, "", -1, "", 1, 10, ref)};
  const InstanceId others[] = {Firebase_RealTime_Node_set(ref, "{}"), Firebase_RealTime_Reference_delete(ref),
                               Firebase_RealTime_Reference_exists(ref), Firebase_Auth_signInAnonymously()};
  Firebase_RealTime_Listeners_removeAll();
  for (InstanceId id : reads) EXPECT_FALSE(game->exists(id)) << id;
  for (InstanceId id : others) EXPECT_TRUE(game->exists(id)) << id;
}

// A native result with exists 1 supplies the token itself, which must not show up in the log. With
// exists 0 the game falls back on the saved sign-in and starts a refresh.
TEST_F(BackendGame, NativeIdTokenResultsAreKeptOrStartARefresh) {
  auto* firebase = game->create<Obj_Firebase>(0, 0);
  game->post_native_result(json{{"type", "Firebase"}, {"event", "getIdToken"}, {"value", "native-token"}, {"exists", 1}});
  game->tick();
  EXPECT_EQ(firebase->IdToken, "native-token");
  EXPECT_TRUE(log_has("SDK IdToken SUCCESS"));
  EXPECT_FALSE(log_has("native-token"));

  FirebaseREST_saveSignIn("refresh");
  // The root object is not created by this test; it has come along with Obj_Firebase. The user
  // data makes it look as if someone is signed in.
  game->first<Obj_FirebaseREST>()->userData = R"({"uid":"u1"})";
  game->post_native_result(json{{"type", "Firebase"}, {"event", "getIdToken"}, {"value", ""}, {"exists", 0}});
  game->tick();
  EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 1);
}

// Both a listener and a write outlive a room change, so an answer can still arrive on the next
// screen.
TEST_F(BackendGame, RequestObjectsSurviveScreenChanges) {
  game->add_room({.name = "Room_other", .setup = {}});
  const InstanceId listener = Firebase_RealTime_Node_read(Firebase_ref("a"));
  const InstanceId write = Firebase_RealTime_Node_set(Firebase_ref("a"), "{}");
  game->room_goto("Room_other");
  game->tick();
  EXPECT_EQ(game->room(), "Room_other");
  EXPECT_TRUE(game->exists(listener));
  EXPECT_TRUE(game->exists(write));
}

// Unlike reading the envelope afterwards, which gives no identity, the callback publishes the last
// result again and names the request that published it.
TEST_F(BackendGame, BrowserCallbackRaisesTheCurrentResultAsAPublication) {
  Obj_FirebaseREST_Call* call = request(CallKind::once);
  FirebaseREST_asyncCall(*call, "FCM_getToken", "", "web-token", 1);
  recorder->seen.clear();
  FirebaseREST_browserCallback();
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0].envelope.event, "FCM_getToken");
  EXPECT_EQ(recorder->seen[0].envelope.id, call->id());
}

// Local names that climb out of the save folder are refused in both directions. A refusal still
// comes back through poll() as an ordinary failure with exists 0, in the order of the requests, so
// whoever waits for a result gets one.
TEST_F(BackendGame, StorageRefusesLocalNamesOutsideTheSaveFolder) {
  RestStorageBackend storage("http://127.0.0.1:9/v0/b/bucket/o", game->save_folder(), [] { return ""; });
  storage.upload("../../etc/passwd", "/u1.png");
  storage.download("../outside.png", "/u1.png");
  std::vector<std::string> events;
  for (const NativeResult& r : storage.poll()) {
    events.push_back(r["event"]);
    EXPECT_EQ(r["exists"], 0);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"Storage_Upload_OnFailure", "Storage_Download_OnFailure"}));
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "outside.png"));
  // The whole object path is one encoded segment of the address.
  EXPECT_EQ(storage.object_url("/u1.png"), "http://127.0.0.1:9/v0/b/bucket/o/%2Fu1.png");
}

// The token is replaced only where auth is the first parameter, directly after the question mark;
// a later auth= is left as it is, and a URL without one does not gain one. The new value is
// percent-encoded, so "x&auth=y" becomes x%26auth%3Dy and cannot add a parameter.
TEST_F(BackendGame, TokenSubstitutionTouchesOnlyTheAuthParameter) {
  struct Case {
    std::string url, token, expected;
  };
  const Case cases[] = {
      {"http://h/db/a.json?auth=OLD", "NEW", "http://h/db/a.json?auth=NEW"},
      {"http://h/db/a.json?auth=OLD&orderBy=%22%24key%22&limitToLast=10", "NEW",
       "http://h/db/a.json?auth=NEW&orderBy=%22%24key%22&limitToLast=10"},
      {"http://h/db/a.json?auth=&x=1", "NEW", "http://h/db/a.json?auth=NEW&x=1"},
      {"http://h/db/a.json", "NEW", "http://h/db/a.json"},
      {"http://h/db/a.json?orderBy=1&auth=OLD", "NEW", "http://h/db/a.json?orderBy=1&auth=OLD"},
      {"http://h/db/a.json?auth=OLD", "", "http://h/db/a.json?auth="},
      // A token is a value, never more parameters.
      {"http://h/db/a.json?auth=OLD", "x&auth=y", "http://h/db/a.json?auth=x%26auth%3Dy"},
  };
  for (const Case& c : cases) EXPECT_EQ(url_with_auth_token(c.url, c.token), c.expected) << c.url;

  auto* root = game->create<Obj_FirebaseREST>(0, 0);
  auto* with_auth = request(CallKind::listener, "http://h/db/a.json?auth=OLD&x=1");
  auto* without = request(CallKind::once, "http://h/db/b.json");
  root->idToken = "NEW.TOKEN-1";
  // Applies the same substitution to the live requests, using the token held by the root object.
  FirebaseREST_refreshTokenOnPath();
  EXPECT_EQ(with_auth->url, "http://h/db/a.json?auth=NEW.TOKEN-1&x=1");
  EXPECT_EQ(without->url, "http://h/db/b.json");
}

TEST_F(BackendGame, ControlKeyListsLiveRequestsWithoutTheirTokens) {
  auto* root = game->create<Obj_FirebaseREST>(0, 0);
  root->idToken = "SECRET-ID-TOKEN";
  // This URL is built while the root holds a token, so it really contains the text that must not
  // appear in the listing.
  request(CallKind::listener, FirebaseREST_getDatabaseURL(Firebase_ref("Users", "u1")));
  game->input().push_key_tap(0x400000E0);  // left Control
  game->tick();
  // Hides the fixture's member of the same name: the searches below look at the game's frame log,
  // while log_has still looks at the lines caught by the sink.
  const auto& log = game->frame_log();
  // Two frame lines and at least one request between them.
  ASSERT_GE(log.size(), 3u);
  EXPECT_NE(std::find(log.begin(), log.end(), "-------Listeners-------"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "-----------------------"), log.end());
  EXPECT_TRUE(log_has("/db/Users/u1.json?auth="));
  EXPECT_FALSE(log_has("SECRET-ID-TOKEN"));
}

// Each segment is encoded by itself, so a slash inside a name becomes %2F and does not open a
// deeper level. ".." becomes %2E%2E, since a plain one could be resolved to the parent on the way.
// "é" is two bytes in UTF-8 and gives %C3%A9. While no token is known, no auth parameter is added.
TEST_F(BackendGame, DatabaseUrlsEncodeEachSegmentAndAddTheTokenWhenKnown) {
  const std::string base = game->settings().database_url;
  struct Case {
    std::string ref, path;
  };
  const Case cases[] = {
      {Firebase_ref(), ".json"},
      {Firebase_ref("Users", "abc"), "Users/abc.json"},
      {Firebase_ref("Matchmaking", "Games", "-Kx_9"), "Matchmaking/Games/-Kx_9.json"},
      {Firebase_ref("a/b", "c?d=1", "e#f", "g&h", "100%"), "a%2Fb/c%3Fd%3D1/e%23f/g%26h/100%25.json"},
      {Firebase_ref("Users", ".."), "Users/%2E%2E.json"},
      {Firebase_ref("é"), "%C3%A9.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(FirebaseREST_getDatabaseURL(c.ref), base + c.path) << c.ref;
  // No location is named by a malformed Reference or by an empty segment, which would
  // otherwise name the parent ("Users/.json" is all of "Users").
  for (const std::string& refused : {std::string(R"({"0":"a","2":"c"})"), Firebase_ref("Users", ""),
                                     Firebase_ref(""), Firebase_ref("Users", "", "name")})
    EXPECT_EQ(FirebaseREST_getDatabaseURL(refused), "") << refused;
  // Such a write ends as an ordinary failure of its operation.
  const std::string parentless = Firebase_ref("Users", "");
  const InstanceId write = Firebase_RealTime_Node_set(parentless, "{}");
  // With limit 0 the first failed attempt is final, so the request ends within the 100 frames
  // allowed below.
  FirebaseREST_Listener_setErrorCountLimit(write, 0);
  ASSERT_TRUE(test::run_until(*game, [&] { return !game->exists(write); }, 100));
  const auto failed = recorder->with_event("RealTime_Node_set", write);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].exists, 0);
  // The failure still names the Reference as it was given, although no URL could be built from it.
  EXPECT_TRUE(Firebase_ref_isEquals(failed[0].ref, parentless));

  game->create<Obj_FirebaseREST>(0, 0)->idToken = "tok.en";
  EXPECT_EQ(FirebaseREST_getDatabaseURL(Firebase_ref("Users")), base + "Users.json?auth=tok.en");
}

TEST_F(BackendGame, OrderedReadQueries) {
  const std::string base = game->settings().database_url + "L.json";
  struct Case {
    // The rows show the codes in order. The first is the ordering: 0 a child name, 1 $key, 2
    // $value, -1 none. The next two pairs are a code with its value: 0 gives startAt, 2 equalTo
    // and, in the second pair, 1 endAt. The last pair is the limit, 1 for limitToLast and 0 for
    // limitToFirst. A code of -1 leaves its part out.
    ListQuery query;
    bool token;
    std::string query_text;
  };
  // Texts are quoted as JSON first and percent-encoded afterwards: a"b becomes "a\"b" and then
  // %22a%5C%22b%22. Whole numbers stay bare, while 9.5 is written with two decimals. The bytes EF
  // A3 BF are one high character that closes a range over every name beginning with "Ann".
  const Case cases[] = {
      {{1, "", -1, "", -1, "", 1, 10}, true, "?auth=T&orderBy=%22%24key%22&limitToLast=10"},
      {{1, "", -1, "", -1, "", 1, 10}, false, "?orderBy=%22%24key%22&limitToLast=10"},
      {{0, "score", 0, 5, 1, 9.5, 0, 3}, false, "?orderBy=%22score%22&startAt=5&endAt=9.50&limitToFirst=3"},
      {{2, "", 2, "a\"b", -1, "", -1, 0}, false, "?orderBy=%22%24value%22&equalTo=%22a%5C%22b%22"},
      {{0, "name", 0, "Ann", 1, "Ann\xef\xa3\xbf", -1, 0}, false,
       "?orderBy=%22name%22&startAt=%22Ann%22&endAt=%22Ann%EF%A3%BF%22"},
      {{-1, "", -1, "", -1, "", -1, 0}, false, ""},
  };
  auto* root = game->create<Obj_FirebaseREST>(0, 0);
  for (const Case& c : cases) {
    // Set anew for each row, since the token of an earlier row would otherwise appear in the URLs
    // of the following ones.
    root->idToken = c.token ? "T" : "";
    EXPECT_EQ(ordered_list_url(*game, c.query, Firebase_ref("L")), base + c.query_text);
  }
  root->idToken = "T";
  const InstanceId id = Firebase_RealTime_List_read_once(1, "", -1, "", -1, "", 1, 10, Firebase_ref("L"));
  auto* call = game->find<Obj_FirebaseREST_Call>(id);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->event, "RealTime_List_start_once_REST");
  EXPECT_EQ(call->header_json, R"({"X-Firebase-Decoding":"1"})");
  EXPECT_TRUE(Firebase_ref_isEquals(call->extra, Firebase_ref("L")));
  // The read is not sent from inside the call: its alarm still has three frames to run, which
  // leaves the caller time to adjust the request.
  EXPECT_EQ(call->alarm[0], 3);
}

// One list reply becomes a start event, an event for each qualifying item and an end event, and
// the last one comes even when there are no items or the body is not JSON.
TEST_F(BackendGame, ListRepliesPublishStartQualifyingItemsAndEnd) {
  struct Case {
    const char* body;
    std::vector<std::string> items;
  };
  // For an object each member is an item, even a plain text, which is passed on with its JSON
  // quotes. For an array only objects with at least two members qualify here: {"only":1}, the
  // nulls and the 7 are dropped.
  const Case cases[] = {
      {R"({"k1":{"a":1},"k2":"text"})", {R"({"a":1})", R"("text")"}},
      {R"([null,{"a":1,"b":2},{"only":1},null,{"c":3,"d":4},7])", {R"({"a":1,"b":2})", R"({"c":3,"d":4})"}},
      {"[]", {}},
      {"not json", {}},
  };
  // One request serves all rows, because publishing a list does not end it.
  Obj_FirebaseREST_Call* call = request(CallKind::once);
  const std::string ref = Firebase_ref("L");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    recorder->seen.clear();
    FirebaseREST_Ordened(*call, "S", "I", "E", ref, c.body);
    ASSERT_EQ(recorder->seen.size(), c.items.size() + 2);
    EXPECT_EQ(recorder->seen.front().envelope.event, "S");
    EXPECT_EQ(recorder->seen.back().envelope.event, "E");
    std::vector<std::string> items;
    // The first and last entries are the start and end events. Writing i + 1 < size() avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < recorder->seen.size(); ++i) {
      const Envelope& e = recorder->seen[i].envelope;
      EXPECT_EQ(e.event, "I");
      EXPECT_EQ(e.exists, 1);
      EXPECT_TRUE(Firebase_ref_isEquals(e.ref, ref));
      items.push_back(e.value_text());
    }
    // Both sides are sorted because the order of the items is not part of what is checked.
    std::sort(items.begin(), items.end());
    std::vector<std::string> expected = c.items;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(items, expected);
  }
}

// Only the first entry of "users" counts, and it needs a text "localId"; otherwise there is no
// user info at all. Members missing from the reply are left out, not filled with empty texts.
TEST(UserInfo, BuiltFromTheFirstAccountEntry) {
  struct Case {
    const char* reply;
    std::optional<json> info;
  };
  // Anonymous depends on whether there is a provider entry that is an object, not on its name: a
  // missing list, an empty one or [7] gives 1, while {"providerId":null} gives 0 although Provider
  // falls back to "anonymous".
  const Case cases[] = {
      {R"({"users":[{"localId":"u1","providerUserInfo":[]}]})",
       json{{"uid", "u1"}, {"Anonymous", 1}, {"Provider", "anonymous"}}},
      {R"({"users":[{"localId":"u2"}]})", json{{"uid", "u2"}, {"Anonymous", 1}, {"Provider", "anonymous"}}},
      {R"({"users":[{"localId":"u3","displayName":"Ann","email":"a@b.c","emailVerified":true,
           "providerUserInfo":[{"providerId":"password"}]},{"localId":"other"}]})",
       json{{"Name", "Ann"}, {"Email", "a@b.c"}, {"uid", "u3"}, {"EmailVerified", true},
            {"Anonymous", 0}, {"Provider", "password"}}},
      // A provider entry whose "providerId" is no text names no provider (it must never throw).
      {R"({"users":[{"localId":"u4","providerUserInfo":[{"providerId":null}]}]})",
       json{{"uid", "u4"}, {"Anonymous", 0}, {"Provider", "anonymous"}}},
      {R"({"users":[{"localId":"u5","providerUserInfo":[{"providerId":7}]}]})",
       json{{"uid", "u5"}, {"Anonymous", 0}, {"Provider", "anonymous"}}},
      {R"({"users":[{"localId":"u6","providerUserInfo":[7]}]})",
       json{{"uid", "u6"}, {"Anonymous", 1}, {"Provider", "anonymous"}}},
      {R"({"users":[{"localId":6}]})", std::nullopt},
      {R"({"users":[7]})", std::nullopt},
      {R"({"users":{"localId":"u7"}})", std::nullopt},
      {R"({"users":[]})", std::nullopt},
      {R"({"kind":"x"})", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const Case& c : cases) {
    auto info = user_info_from_account_reply(c.reply);
    // Stops here on a mismatch, because the comparison below reads both optionals.
    ASSERT_EQ(info.has_value(), c.info.has_value()) << c.reply;
    if (info) {
      // Compared as parsed JSON, so member order does not matter, but types do: EmailVerified
      // stays a boolean while Anonymous is a number.
      EXPECT_EQ(json::parse(*info), *c.info) << c.reply;
    }
  }
}

TEST_F(BackendGame, SavedSignInIsAProtectedOwnerOnlyFileAndADamagedOneCountsAsNone) {
  ASSERT_TRUE(FirebaseREST_saveSignIn("refresh-1"));
  const auto path = game->save_folder().resolve(kSavedSignInFile).value();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions; 0600 lets the owner read and
  // write and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const json saved = {{"refreshToken", "refresh-1"}};
  EXPECT_EQ(json::parse(FirebaseREST_readSavedSignIn().value()), saved);
  // While a readable sign-in is saved, an anonymous sign-in is refused with kNoone, so no second
  // account is made.
  EXPECT_EQ(Firebase_Auth_signInAnonymously(), kNoone);  // one installation, one account
  EXPECT_NE(FirebaseREST_callSavedSignIn(), kNoone);

  // A damaged file does not load: the player is signed up again instead of being locked out.
  game->save_folder().write_text(kSavedSignInFile, "DDMAP1 0000\n{\"refreshToken\":\"x\"}");
  EXPECT_FALSE(FirebaseREST_readSavedSignIn().has_value());
  EXPECT_EQ(FirebaseREST_callSavedSignIn(), kNoone);
  const InstanceId signup = Firebase_Auth_signInAnonymously();
  auto* call = game->find<Obj_FirebaseREST_Call>(signup);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->event, "signInAnonymouslyREST");
  // Sign-up is not retried by itself: the first failure is final.
  EXPECT_EQ(call->errorCountLimit, 0);
}

// Signing out has to clear memory and disk alike; with the file left behind, the next refresh
// would bring the old user back.
TEST_F(BackendGame, SignOutForgetsTheUserAndTheSavedSignIn) {
  auto* root = game->create<Obj_FirebaseREST>(0, 0);
  root->userData = R"({"uid":"u1"})";
  root->idToken = "id";
  root->refreshToken = "refresh";
  root->expiresIn = "3600";
  FirebaseREST_saveSignIn("refresh");
  Firebase_Auth_signOut();
  EXPECT_EQ(Firebase_Auth_getUserInfo(), "{}");
  // Joined together, the three texts are empty only if each of them is.
  EXPECT_EQ(root->idToken + root->refreshToken + root->expiresIn, "");
  EXPECT_FALSE(game->save_folder().exists(kSavedSignInFile));
  // The next refresh finds nothing to exchange and empties the auth parameter of live URLs.
  auto* listener = request(CallKind::listener, "http://h/db/a.json?auth=id");
  Firebase_Auth_getIdToken();
  EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 0);
  EXPECT_EQ(listener->url, "http://h/db/a.json?auth=");
}

// Creating the refresh object starts an exchange at once. A second object ends itself during
// creation, and Firebase_Auth_getIdToken joins the running one too, so a single request is in
// flight.
TEST_F(BackendGame, OneRefreshAtATimeRetriesWithAGrowingDelayAndEndsOnASuccess) {
  game->create<Obj_FirebaseREST>(0, 0);
  FirebaseREST_saveSignIn("refresh");
  auto* first = game->create<Obj_FirebaseREST_Auth_File>(0, 0);
  auto* second = game->create<Obj_FirebaseREST_Auth_File>(0, 0);  // joins the running one
  EXPECT_FALSE(second->alive());
  Firebase_Auth_getIdToken();
  EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 1);
  ASSERT_NE(first->exchange, kNoone);
  EXPECT_EQ(game->count<Obj_FirebaseREST_Call>(), 1);

  // Each failed exchange waits 1, 2, 4 … seconds, at most a minute, before the next one.
  const int delays[] = {30, 60, 120, 240, 480, 960, 1800, 1800};
  for (int delay : delays) {
    SCOPED_TRACE(delay);
    const InstanceId exchange = first->exchange;
    // Stands in for a failed exchange by publishing its event with exists 0; the refresh object
    // recognises the answer as that of its own exchange.
    FirebaseREST_asyncCall(*game->find<Obj_FirebaseREST_Call>(exchange), "refreshToken2IDtoken", "", 0, 0);
    // Removed by hand, so that the count of zero below shows that the refresh object sent nothing
    // new.
    game->destroy(exchange);
    EXPECT_EQ(first->exchange, kNoone);
    EXPECT_EQ(first->alarm[0], delay);
    EXPECT_EQ(game->count<Obj_FirebaseREST_Call>(), 0);  // nothing is sent meanwhile
    // Shortens the wait to a single frame; the next tick then starts the following exchange.
    first->alarm[0] = 1;
    game->tick();
    ASSERT_NE(first->exchange, kNoone);
    EXPECT_EQ(game->count<Obj_FirebaseREST_Call>(), 1);
  }
  // A successful answer ends the refresh object at once, without a tick.
  FirebaseREST_asyncCall(*game->find<Obj_FirebaseREST_Call>(first->exchange), "refreshToken2IDtoken", "", 1, 1);
  EXPECT_FALSE(first->alive());
}

// Two requests hit the expired token together and share one refresh, whose end is then reported by
// hand. On success both send again. When it is given up, the one-shot request publishes a failure,
// while the listener goes on polling.
TEST_F(BackendGame, RequestsWaitingForTheTokenResumeOnceOrFailOnce) {
  game->create<Obj_Firebase>(0, 0);
  FirebaseREST_saveSignIn("refresh");
  struct Case {
    const char* name;
    bool refreshed;
  };
  for (const Case c : {Case{"new token", true}, Case{"given up", false}}) {
    SCOPED_TRACE(c.name);
    recorder->seen.clear();
    game->first<Obj_FirebaseREST>()->idToken = "old";
    Obj_FirebaseREST_Call* once = request(CallKind::once, "http://h/db/a.json?auth=old");
    Obj_FirebaseREST_Call* listener = request(CallKind::listener, "http://h/db/b.json?auth=old");
    // Taken now, because after the tick the request may have been removed and its pointer could no
    // longer be used.
    const InstanceId once_id = once->id(), listener_id = listener->id();
    once->request = 11;
    listener->request = 12;
    once->on_http(reply(11, 401, R"({"error":"Auth token is expired"})"));
    listener->on_http(reply(12, 401, R"({"error":"Auth token is expired"})"));
    EXPECT_EQ(game->count<Obj_FirebaseREST_Auth_File>(), 1);  // one refresh for both
    for (auto* call : {once, listener}) {
      EXPECT_TRUE(call->awaiting_token);
      // An alarm of -1 is switched off, so only the end of the refresh can set the requests going
      // again.
      EXPECT_EQ(call->alarm[0], -1);  // nothing is sent while the refresh runs
    }
    EXPECT_EQ(once->countError, 0);
    game->first<Obj_FirebaseREST>()->idToken = c.refreshed ? "new" : "old";
    FirebaseREST_tokenRefreshEnded(*game, c.refreshed);
    EXPECT_TRUE(recorder->seen.empty());  // nothing is published from inside the refresh's end
    // The one-shot request gets an alarm of one frame in both cases: on the next tick it either
    // sends again or publishes its failure.
    EXPECT_EQ(once->alarm[0], 1);
    // A listener without a new token does not hurry; it waits its usual interval before trying the
    // old one again.
    EXPECT_EQ(listener->alarm[0], c.refreshed ? 1 : static_cast<Obj_FirebaseREST_Call_On*>(listener)->refreshCall);
    game->tick();
    if (c.refreshed) {
      ASSERT_TRUE(game->exists(once_id));
      EXPECT_NE(once->request, -1);  // sent again with the new token
      EXPECT_EQ(once->url, "http://h/db/a.json?auth=new");
      EXPECT_TRUE(recorder->seen.empty());
      Firebase_RealTime_Listener_remove(once->id());
    } else {
      ASSERT_EQ(recorder->seen.size(), 1u);
      EXPECT_EQ(recorder->seen[0].envelope.exists, 0);
      EXPECT_FALSE(game->exists(once_id));  // failed and removed with the frame's end
    }
    ASSERT_TRUE(game->exists(listener_id));
    Firebase_RealTime_Listener_remove(listener_id);
    // The refresh object is still there, since its end was only reported by hand. Removing it lets
    // the second pass count one refresh again.
    game->destroy_all<Obj_FirebaseREST_Auth_File>();
  }
}

// A waiting request is charged for each failed exchange although it sends nothing itself. With a
// limit of 2 it survives the first failure and fails on the second, while the refresh carries on
// for others.
TEST_F(BackendGame, AWaitingRequestCountsEachFailedRefreshAndFailsOnceAtItsLimit) {
  game->create<Obj_Firebase>(0, 0);
  FirebaseREST_saveSignIn("refresh");
  Obj_FirebaseREST_Call* once = request(CallKind::once, "http://h/db/a.json?auth=old");
  const InstanceId once_id = once->id();
  once->errorCountLimit = 2;
  once->request = 5;
  once->on_http(reply(5, 401, R"({"error":"Auth token is expired"})"));
  auto* refresh = game->first<Obj_FirebaseREST_Auth_File>();
  ASSERT_NE(refresh, nullptr);
  const InstanceId refresh_id = refresh->id();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    FirebaseREST_asyncCall(*game->find<Obj_FirebaseREST_Call>(refresh->exchange), "refreshToken2IDtoken", "", 0, 0);
    // Even after the second failure the request is still there at this point; its own failure is
    // published in the tick that follows.
    ASSERT_TRUE(game->exists(once_id));
    EXPECT_EQ(once->countError, attempt);
    // Lets the next exchange start in this tick, so that the second pass has one to fail.
    refresh->alarm[0] = 1;
    game->tick();
  }
  EXPECT_FALSE(game->exists(once_id));  // failed at its limit and removed with the frame's end
  EXPECT_EQ(recorder->with_event("RealTime_Node_read_once", once_id).size(), 1u);
  EXPECT_TRUE(game->exists(refresh_id));  // the refresh itself goes on
}

// Static texts are placed 30 apart, starting at 10, and stay put until they expire; a falling one
// moves on its own and does not expire with them.
TEST_F(BackendGame, DebugTextsStackScrollAndExpire) {
  Firebase_UserMessage_static("one");
  Firebase_UserMessage_static("two#lines");
  Firebase_UserMessage_static("three");
  auto texts = game->all<Obj_DebugText>();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->y, 10);
  EXPECT_EQ(texts[1]->y, 40);
  EXPECT_EQ(texts[2]->y, 70);
  Firebase_UserMessage("falling");
  Obj_DebugText* falling = game->all<Obj_DebugText>().back();
  game->tick();
  // The "#" in the message is drawn as a line break.
  EXPECT_TRUE(game->drawn().has_text("two\nlines"));
  EXPECT_TRUE(game->drawn().has_text("falling"));
  EXPECT_EQ(falling->y, 12);
  EXPECT_EQ(texts[0]->y, 10);
  // Ten seconds at 30 frames each, and one frame more to be past the limit.
  test::run_frames(*game, 10 * 30 + 1);
  EXPECT_EQ(game->count<Obj_DebugText>(), 1);  // the static ones are gone, the falling one still falls
  // Half the room height in frames is enough to leave the room when the text moves 2 down in each.
  test::run_frames(*game, game->room_height() / 2);
  EXPECT_EQ(game->count<Obj_DebugText>(), 0);
}

// On a phone the message goes to the native layer alone; no Obj_DebugText may appear beside it.
TEST_F(BackendGame, PhonesShowUserMessagesNatively) {
  auto native = std::make_unique<test::RecordingNativeLayer>();
  // Kept because the pointer itself is moved into the game; it may be used only as long as the
  // game holds this layer.
  test::RecordingNativeLayer* recording = native.get();
  game->set_native(std::move(native));
  game->platform().set_name(PlatformName::android);
  Firebase_UserMessage("401 Expired");
  ASSERT_EQ(recording->calls_named("user_message").size(), 1u);
  EXPECT_EQ(recording->calls_named("user_message")[0].args, json::array({"401 Expired"}));
  EXPECT_EQ(game->count<Obj_DebugText>(), 0);
}

// Twelve keys, with both spellings of a boolean, an opening and closing pair and a self-closing
// tag, and a line after the end that must not be read.
constexpr const char* kPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CLIENT_ID</key>
	<string>client</string>
	<key>REVERSED_CLIENT_ID</key>
	<string>reversed</string>
	<key>ANDROID_CLIENT_ID</key>
	<string>android</string>
	<key>API_KEY</key>
	<string>key</string>
	<key>GCM_SENDER_ID</key>
	<string>sender</string>
	<key>BUNDLE_ID</key>
	<string>bundle</string>
	<key>PROJECT_ID</key>
	<string>project</string>
	<key>STORAGE_BUCKET</key>
	<string>bucket</string>
	<key>IS_ADS_ENABLED</key>
	<false></false>
	<key>IS_GCM_ENABLED</key>
	<true/>
	<key>GOOGLE_APP_ID</key>
	<string>app</string>
	<key>DATABASE_URL</key>
	<string>https://db.example</string>
</dict>
</plist>
ignored after the end
)";

TEST(IosConfiguration, PropertyListBecomesJsonWithBooleansAsNumbers) {
  const json converted = ios_config_json(kPlist);
  EXPECT_EQ(converted["IS_ADS_ENABLED"], 0);
  EXPECT_EQ(converted["IS_GCM_ENABLED"], 1);
  EXPECT_EQ(converted["REVERSED_CLIENT_ID"], "reversed");
  EXPECT_EQ(converted.size(), 12u);  // nothing after "</plist>" is read
  auto config = ios_config_from_plist(kPlist);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->client_id, "client");
  EXPECT_EQ(config->database_url, "https://db.example");
  // Cut off after a key, the list gives no configuration instead of a partly filled one.
  EXPECT_FALSE(ios_config_from_plist("<plist><dict><key>A</key>").has_value());
}

// Entities are decoded, so &amp; becomes &, while quotes and backslashes in a text come through
// unchanged and do not break the JSON. Integers become numbers, arrays become arrays, and comments
// between entries are skipped.
TEST(IosConfiguration, EntitiesCommentsAndQuotesReadAsXmlMeansThem) {
  const json converted = ios_config_json(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <!-- a comment between entries -->
  <key>API_KEY</key><string>a &amp; "b" \ c</string>
  <key>PORT</key><integer>8765</integer>
  <key>HOSTS</key><array><string>one</string><string>two</string></array>
</dict></plist>)");
  ASSERT_TRUE(converted.is_object()) << converted.dump();
  EXPECT_EQ(converted["API_KEY"], "a & \"b\" \\ c");
  EXPECT_EQ(converted["PORT"], 8765);
  EXPECT_EQ(converted["HOSTS"], json::array({"one", "two"}));
  // Not a property list, or a dictionary whose key has no value: refused.
  EXPECT_TRUE(ios_config_json("<dict><key>A</key><string>x</string></dict>").is_discarded());
  // Refusal shows as a discarded JSON value, which callers have to check for before reading
  // members.
  EXPECT_TRUE(ios_config_json("<plist><dict><key>A</key></dict></plist>").is_discarded());
}

// Without the file nothing is passed to the native layer and the log gives the full path that was
// tried. Once the file is there, the same call succeeds.
TEST_F(BackendGame, IosStartUpPassesTheConfigurationInOrderOrNamesTheMissingFile) {
  auto native = std::make_unique<test::RecordingNativeLayer>();
  test::RecordingNativeLayer* recording = native.get();
  game->set_native(std::move(native));
  Firebase_initializeApp_ios(*game, dir.str());
  EXPECT_TRUE(recording->calls_named("initialize_app_ios").empty());
  EXPECT_TRUE(log_has("FILE '" + dir.str() + "/" + std::string(kIosConfigFile) + "' NOT FOUND!"));

  // The folder has to exist before the file can be written into it.
  std::filesystem::create_directories(dir.str() + "/FirebaseIOS");
  ASSERT_TRUE(write_file_atomically(dir.str() + "/" + std::string(kIosConfigFile), kPlist));
  Firebase_initializeApp_ios(*game, dir.str());
  const auto calls = recording->calls_named("initialize_app_ios");
  ASSERT_EQ(calls.size(), 1u);
  // Nine of the twelve values, matched by position: the reversed client id and the two flags are
  // not passed on.
  const json expected = {"client", "android", "key", "sender", "bundle", "project", "bucket", "app",
                         "https://db.example"};
  EXPECT_EQ(calls[0].args, expected);
}

}  // namespace
}  // namespace dd
