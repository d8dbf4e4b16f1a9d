/*
 * Signs the game in to the online backend, keeps its ID token fresh and posts cloud function calls
 * that carry it. Signing in is a chain: a first request yields a refresh token, its exchange an ID
 * token, and a last request the account information; auth_row picks the continuation that starts
 * each next step. Tokens and user data sit on Obj_FirebaseREST, where user data "{}" means signed
 * out, and the refresh token is also saved in a file. One Obj_FirebaseREST_Auth_File at a time
 * renews the token, while Obj_Firebase holds the timers and counters that decide when to retry or
 * replace the account.
 */
#include "backend/auth.h"

#include <algorithm>

#include "backend/backend_game.h"
#include "backend/backoff.h"
#include "backend/native_facade.h"
#include "backend/replies.h"
#include "backend/storage.h"
#include "runtime/config/settings.h"
#include "runtime/files/protected_map.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "runtime/log/log.h"
#include "runtime/platform/platform.h"

namespace dd {

using nlohmann::json;

namespace {
constexpr const char* kJsonHeader = R"({"Content-Type":"application/json"})";

Obj_FirebaseREST* root_of(Game& game) { return game.first<Obj_FirebaseREST>(); }

std::string identity_url(Game& game, std::string_view operation) {
  const Settings& settings = game.settings();
  return settings.identity_url + std::string(operation) + "?key=" + url_encode(settings.api_key);
}

std::string token_url(Game& game) {
  const Settings& settings = game.settings();
  return settings.token_url + "?key=" + url_encode(settings.api_key);
}

// Reads a text or a number as text, so "3600" and 3600 both serve for expiresIn. A missing member,
// another type or a value that is no object gives "".
std::string text_member(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  if (it == object.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return number_to_text(it->get<double>());
  return "";
}

// A token member: a text and nothing else (a number is no token).
std::string token_member(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// An unreadable file, a missing token and an empty token all count as no saved sign-in, so callers
// need just one check before they choose between an exchange and a new sign-up.
std::optional<std::string> saved_refresh_token(Game& game) {
  auto map = load_protected_map(game.save_folder(), kSavedSignInFile);
  if (!map) return std::nullopt;
  std::string token = token_member(*map, "refreshToken");
  if (token.empty()) return std::nullopt;
  return token;
}

InstanceId start_sign_up(Game& game);

// The event does two jobs: it is the name the call runs under, and through auth_row it selects the
// code that handles the reply. An event unknown to auth_row leaves the call without a
// continuation.
Obj_FirebaseREST_Call* auth_call(Game& game, std::string_view event, std::string url,
                                 std::string header_json, std::string body, int limit) {
  Obj_FirebaseREST_Call* call = FirebaseREST_asyncFunction(
      game, event, CallKind::once, std::move(url), "POST", std::move(header_json), std::move(body));
  call->errorCountLimit = limit;
  call->continuation = auth_row(event);
  return call;
}

// The service takes a form here, not JSON, so the token must be URL-encoded. The text in extra
// travels with the call to exchange_row, which uses it to decide what follows; empty means nothing
// follows.
InstanceId exchange_call(Game& game, std::string_view refresh_token, std::string_view event,
                         std::string_view extra, int limit) {
  Obj_FirebaseREST_Call* call =
      auth_call(game, event, token_url(game),
                R"({"Content-Type":"application/x-www-form-urlencoded"})",
                "grant_type=refresh_token&refresh_token=" + url_encode(refresh_token), limit);
  call->extra = std::string(extra);
  return call->id();
}

InstanceId id_token_call(Game& game, std::string_view operation, std::string_view event, int limit) {
  return auth_call(game, event, identity_url(game, operation), kJsonHeader,
                   FirebaseREST_KeyValue("idToken", Firebase_Auth_getIdTokenLocal(game)), limit)
      ->id();
}

// A failed write is logged and returned but undoes nothing: the tokens in memory go on serving
// this run, and only the next start lacks the saved sign-in.
bool save_sign_in(Game& game, std::string_view refresh_token) {
  const bool saved = save_protected_map(game.save_folder(), kSavedSignInFile,
                                        json{{"refreshToken", std::string(refresh_token)}});
  if (!saved) log_line("FILE: the saved sign-in could not be written");
  return saved;
}

// Forgets the tokens in memory; the saved sign-in stays.
void forget_tokens(Game& game) {
  if (Obj_FirebaseREST* root = root_of(game)) {
    // The value must be "{}" and not an empty text, because the checks for being signed out
    // compare with exactly that.
    root->userData = "{}";
    root->idToken.clear();
    root->refreshToken.clear();
    root->expiresIn.clear();
  }
}

// Removing the file matters as much as clearing the memory: while a saved token can be read,
// start_sign_up refuses to make a new account.
void sign_out(Game& game) {
  forget_tokens(game);
  game.save_folder().remove(kSavedSignInFile);
}
}  // namespace

// Gives the operations without a Game parameter their game; one must be current when they are
// called.
Game& backend_game() {
  Game* game = current_game();
  DD_ASSERT(game != nullptr);
  return *game;
}

// ---- Obj_Firebase -----------------------------------------------------------------------------

Obj_Firebase::Obj_Firebase() = default;
Obj_Firebase::~Obj_Firebase() = default;

void Obj_Firebase::on_create() {
  persistent = true;
  on_reply(*this, "getIdToken", [this](const Envelope& e) { take_native_token(e); });
  if (game().platform().name() == PlatformName::ios) Firebase_initializeApp_ios(game());
  IdToken.clear();
  // Only the desktop layer takes a storage backend from here; with any other layer storage_ stays
  // empty and on_clean_up has nothing to undo.
  if (auto* desktop = dynamic_cast<DesktopNativeLayer*>(&game().native())) {
    Game& owner = game();
    // The lambda asks for the ID token each time it is called instead of keeping a copy, so
    // storage requests pick up tokens renewed later.
    storage_ = std::make_unique<RestStorageBackend>(
        owner.settings().storage_url, owner.save_folder(),
        [&owner] { return Firebase_Auth_getIdTokenLocal(owner); });
    desktop->set_storage_backend(storage_.get());
  }
  // There is one backend root per game; a second start-up object reuses it.
  Obj_FirebaseREST* root = game().first<Obj_FirebaseREST>();
  if (!root) root = game().create<Obj_FirebaseREST>(0, 0);
  Game& owner = game();
  // Captures the game and not this object, so the hook does not depend on this object's lifetime;
  // run_token_refresh_cycle looks for an Obj_Firebase itself and copes without one.
  root->start_token_refresh = [&owner] { run_token_refresh_cycle(owner); };
  run_token_refresh_cycle(owner);
}

// The native layer holds a plain pointer to the backend that storage_ owns, so it must be cleared
// before this object goes, or it would point at freed memory. Without a backend of its own the
// object leaves the layer alone.
void Obj_Firebase::on_clean_up() {
  if (!storage_) return;
  if (auto* desktop = dynamic_cast<DesktopNativeLayer*>(&game().native()))
    desktop->set_storage_backend(nullptr);
}

void Obj_Firebase::on_alarm(int n) {
  // Alarm 1 is the regular refresh and sets itself again first, so it goes on whatever the refresh
  // does. Alarm 2 is the next sign-in attempt after a failure and does nothing once user data is
  // there.
  if (n == 1) {
    alarm[1] = kTokenRefreshFrames;
    start_token_refresh(game());
    game().debug_log("IdToken called to be refresh");
  } else if (n == 2 && Firebase_Auth_getUserInfo(game()) == "{}") {
    // The next sign-in attempt: from the saved sign-in when the chain got that far.
    if (saved_refresh_token(game()))
      start_token_refresh(game());
    else
      start_sign_up(game());
  }
}

void Obj_Firebase::take_native_token(const Envelope& envelope) {
  // Only a native answer carries this event; a stale envelope outside one has no identity.
  if (game().native_data().is_null()) return;
  // A native token is stored as it comes. If the native side has none, the saved sign-in is used
  // instead, but only when somebody is signed in; otherwise the sign-in chain and its own retries
  // are in charge.
  if (envelope.exists == 1) {
    IdToken = envelope.value_text();
    game().debug_log("SDK IdToken SUCCESS");
  } else if (Firebase_Auth_getUserInfo(game()) != "{}") {
    start_token_refresh(game());
  }
}

// Calls the alarm handler directly, which also sets the timer again: the next regular refresh
// comes a full kTokenRefreshFrames after this one, not at the old time.
void run_token_refresh_cycle(Game& game) {
  if (Obj_Firebase* firebase = game.first<Obj_Firebase>()) {
    firebase->on_alarm(1);
  } else {
    start_token_refresh(game);
    game.debug_log("IdToken called to be refresh");
  }
}

// Does nothing while a refresh is running or waiting for its retry, so many requests that meet an
// expired token at once share a single exchange.
void start_token_refresh(Game& game) {
  if (!game.exists<Obj_FirebaseREST_Auth_File>()) game.create<Obj_FirebaseREST_Auth_File>(0, 0);
}

// The second argument is 1800 frames, or 60 seconds by the 30 frames a second that the log lines
// here reckon with.
int sign_in_retry_frames(int failures) { return backoff_frames(failures, 60 * 30); }

// A problem counts only while signed out, so one left over from an earlier attempt is not reported
// once user data is there.
SignInProblem sign_in_problem(Game& game) {
  const Obj_Firebase* firebase = game.first<Obj_Firebase>();
  return firebase && Firebase_Auth_getUserInfo(game) == "{}" ? firebase->problem : SignInProblem::none;
}

// Decides whether a new account may replace the saved one, so only these four exact codes count.
// {"error":{"message":"USER_DISABLED"}} gives true; a longer message, an error that is no object
// or a body that is no JSON gives false, which means trying again.
bool refresh_refused_for_good(std::string_view reply_body) {
  const json reply = parse_json(reply_body);
  if (!reply.is_object()) return false;
  const auto error = reply.find("error");
  if (error == reply.end() || !error->is_object()) return false;
  const std::string message = text_member(*error, "message");
  return message == "INVALID_REFRESH_TOKEN" || message == "USER_NOT_FOUND" ||
         message == "USER_DISABLED" || message == "TOKEN_EXPIRED";
}

namespace {
// The anonymous sign-up, unless a saved sign-in exists.
InstanceId start_sign_up(Game& game) {
  // Guards the saved account: signing up again would overwrite its refresh token in sign_in_step.
  // kNoone tells the caller that no request was started.
  if (saved_refresh_token(game)) return kNoone;
  return auth_call(game, "signInAnonymouslyREST", identity_url(game, "signupNewUser"), kJsonHeader,
                   FirebaseREST_KeyValue("returnSecureToken", "true"), 0)
      ->id();
}

// The player is told why online play is off once a run, in words; the service's own text
// (a status, an error code) goes to the log only.
void tell_sign_in_problem(Obj_Firebase& firebase, SignInProblem problem, const char* text) {
  // Stored before the early return, so sign_in_problem gives the latest cause even after the one
  // message has been shown.
  firebase.problem = problem;
  if (firebase.problem_told) return;
  firebase.problem_told = true;
  firebase.game().platform().show_message(text);
}

// Why a sign-in step failed.
void note_sign_in_problem(Obj_Firebase& firebase, const Obj_FirebaseREST_Call& step,
                          const std::string& body) {
  // The order sorts out the special cases first. Status 0 means no answer arrived, and a 400 is a
  // refused key only if the body says so. What is left, such as 403 or another 400, counts as a
  // refused sign-in.
  const int status = step.reply_status;
  if (status == 0) {
    tell_sign_in_problem(firebase, SignInProblem::unreachable, kUnreachableText);
  } else if (status == 400 && body.find("API key not valid") != std::string::npos) {
    tell_sign_in_problem(firebase, SignInProblem::key_refused, kKeyRefusedText);
  } else if (status >= 500) {
    tell_sign_in_problem(firebase, SignInProblem::server_error, kServiceErrorText);
  } else if (status == 200) {
    // A 200 that failed carried no JSON, or not the members signing in needs.
    tell_sign_in_problem(firebase, SignInProblem::broken_reply, kBrokenReplyText);
  } else {
    tell_sign_in_problem(firebase, SignInProblem::refused_sign_in, kSignInRefusedText);
  }
}

// Gives null when somebody is signed in as well as when there is no Obj_Firebase, so a failed
// refresh in the middle of a session neither starts sign-in retries nor tells the player that
// signing in failed.
Obj_Firebase* firebase_while_signed_out(Game& game) {
  Obj_Firebase* firebase = game.first<Obj_Firebase>();
  return firebase && Firebase_Auth_getUserInfo(game) == "{}" ? firebase : nullptr;
}

// A sign-in step failed while nobody is signed in: try again later, with a growing delay.
void sign_in_failed(Obj_FirebaseREST_Call& self, const std::string& body) {
  Obj_Firebase* firebase = firebase_while_signed_out(self.game());
  if (!firebase) return;
  // Counted before the delay is worked out, so the first failure passes 1 to sign_in_retry_frames.
  // The alarm leads to on_alarm(2), which picks the saved sign-in or a new sign-up.
  ++firebase->sign_in_failures;
  firebase->alarm[2] = sign_in_retry_frames(firebase->sign_in_failures);
  log_line("NET: signing in failed (" + std::to_string(self.reply_status) + "), next attempt in " +
           std::to_string(firebase->alarm[2] / 30) + " s");
  note_sign_in_problem(*firebase, self, body);
}

void signed_in(Game& game) {
  // Requests that waited through a refused sign-in still carry the old (or no) token.
  FirebaseREST_refreshTokenOnPath(game);
  Obj_Firebase* firebase = game.first<Obj_Firebase>();
  if (!firebase) return;
  // Success ends every waiting state: the counters start over, -1 cancels a pending attempt, and
  // refreshes no longer have to wait. accounts_for_refusals is left as it is, because it limits
  // how many replacement accounts are made.
  firebase->sign_in_failures = 0;
  firebase->refusals_after_new_account = 0;
  firebase->refresh_wait_until = -1;
  firebase->alarm[2] = -1;
  firebase->problem = SignInProblem::none;
  // The player hears of the new account here, once it has proved to work, and not when the old one
  // was refused.
  if (firebase->account_replaced) {
    firebase->account_replaced = false;
    game.platform().show_message(kNewAccountText);
  }
}

// The token service refused the saved sign-in for good: keep the old file aside (nothing is
// deleted), forget the tokens and make a new anonymous account.
void replace_refused_sign_in(Game& game) {
  Obj_Firebase* refusing = game.first<Obj_Firebase>();
  // The first refusal finds 0 here, goes on to the replacement below and raises the count to 1; a
  // second refusal finds 1 and ends in this branch.
  if (refusing && refusing->accounts_for_refusals >= 1) {
    // The account made for a refused sign-in is refused too: the service refuses what it hands
    // out (its clock or keys are wrong). No further account this run; the saved sign-in is
    // tried again later, each time later.
    forget_tokens(game);
    refusing->account_replaced = false;
    refusing->alarm[2] = sign_in_retry_frames(++refusing->refusals_after_new_account);
    // The same moment as the alarm, but as a frame number: at frame 1000 with a wait of 90 it is
    // 1090. Refreshes that requests start before then read it and wait too, instead of asking the
    // service at once.
    refusing->refresh_wait_until = game.frame() + refusing->alarm[2];
    log_line("NET: the new online account's sign-in was refused too; no further account is made, next attempt in " +
             std::to_string(refusing->alarm[2] / 30) + " s");
    tell_sign_in_problem(*refusing, SignInProblem::refused_sign_in, kSignInRefusedText);
    return;
  }
  if (refusing) ++refusing->accounts_for_refusals;
  log_line("NET: the saved sign-in was refused; making a new online account");
  SaveFolder& folder = game.save_folder();
  // The copy must be made before sign_out, which removes the file.
  if (auto old = folder.read_text(kSavedSignInFile)) folder.write_text(kRefusedSignInFile, *old);
  // Must come before start_sign_up, which returns at once as long as a saved refresh token can be
  // read.
  sign_out(game);
  if (Obj_Firebase* firebase = game.first<Obj_Firebase>()) {
    // Read by signed_in, which shows the new-account message and clears the flag when the chain
    // has gone through.
    firebase->account_replaced = true;
    firebase->problem = SignInProblem::refused_sign_in;
  }
  start_sign_up(game);
}
}  // namespace

// ---- the saved-sign-in refresh ----------------------------------------------------------------

void Obj_FirebaseREST_Auth_File::on_create() {
  persistent = true;
  // Only one refresher may work at a time. A second one leaves before it registers for replies or
  // starts an exchange, and the older one serves both.
  for (Obj_FirebaseREST_Auth_File* other : game().all<Obj_FirebaseREST_Auth_File>()) {
    if (other != this && other->alive()) {
      joined_ = true;  // a joiner ends nothing when it goes
      destroy();
      return;
    }
  }
  on_reply(*this, "refreshToken2IDtoken", [this](const Envelope& e) { take_exchange(e); });
  // A token met as expired again soon after a refresh gave it means the service hands out
  // tokens it does not take: the next exchange waits, longer each time, instead of looping.
  Obj_Firebase* firebase = game().first<Obj_Firebase>();
  // A negative last_refresh_frame means no refresh has succeeded yet, so the first one is not held
  // back. The count goes into the delay, and a refresh that comes after a longer pause sets it
  // back to 0.
  if (firebase && firebase->last_refresh_frame >= 0 &&
      game().frame() - firebase->last_refresh_frame < kQuickRefreshFrames) {
    alarm[0] = sign_in_retry_frames(++firebase->quick_refreshes);
    return;
  }
  if (firebase) firebase->quick_refreshes = 0;
  // After a refusal of the new account's sign-in, every request that meets an expired token
  // waits with this one for the next attempt.
  if (firebase && firebase->refresh_wait_until > game().frame()) {
    // The condition above makes the difference positive: waiting until frame 1090 at frame 1000
    // sets the alarm to 90.
    alarm[0] = static_cast<int>(firebase->refresh_wait_until - game().frame());
    return;
  }
  start();
}

// Keeps the id of the call so that take_exchange can tell its own failure from another's. Without
// a saved sign-in there is nothing to exchange, and destroying the object still reports the end of
// the refresh as unsuccessful through on_destroy.
void Obj_FirebaseREST_Auth_File::start() {
  exchange = FirebaseREST_callSavedSignIn();
  if (exchange == kNoone) destroy();
}

// Alarm 0 serves both the waits set in on_create and the retries after a failed exchange.
void Obj_FirebaseREST_Auth_File::on_alarm(int n) {
  if (n == 0) start();
}

void Obj_FirebaseREST_Auth_File::take_exchange(const Envelope& envelope) {
  if (!envelope.id) return;
  if (envelope.value_text() == "1") {
    refreshed_ = true;
    destroy();  // whoever's exchange it was, a fresh token is there
  } else if (*envelope.id == exchange) {
    // Cleared so that a repeated answer to the same call is not counted as a second failure.
    exchange = kNoone;
    // exchange_row sets this flag before it publishes the failure, so it already belongs to the
    // answer being handled here.
    if (refused) {
      destroy();
      replace_refused_sign_in(game());
      return;
    }
    // A failure that may pass keeps the object alive; the waiting requests are told of the failed
    // attempt and the saved token is tried again after a longer wait.
    ++failures;
    FirebaseREST_tokenRefreshAttemptFailed(game());
    alarm[0] = sign_in_retry_frames(failures);
  }
}

// A joiner must stay silent, or the requests waiting for the refresh would be told it had ended
// while the older object is still at work. The frame is recorded after a success only, and
// on_create of the next refresher compares with it.
void Obj_FirebaseREST_Auth_File::on_destroy() {
  if (joined_) return;
  if (Obj_Firebase* firebase = game().first<Obj_Firebase>(); firebase && refreshed_)
    firebase->last_refresh_frame = game().frame();
  FirebaseREST_tokenRefreshEnded(game(), refreshed_);
}

// ---- operations -------------------------------------------------------------------------------

InstanceId Firebase_Auth_signInAnonymously() { return start_sign_up(backend_game()); }

// Goes to a cloud function and not to the identity service, and signs nobody in:
// sign_up_custom_row just publishes the reply body under "signUpCustom".
InstanceId Firebase_Auth_signUpCustom(std::string_view uid) {
  Game& game = backend_game();
  return auth_call(game, "signUpCustom", cloud_function_url(game, "customSignUp"),
                   FirebaseREST_KeyValue("Content-Type", "application/json",
                                         "Access-Control-Allow-Credentials", "true",
                                         "Access-Control-Allow-Origin", "*"),
                   FirebaseREST_KeyValue("uid", std::string(uid)), 0)
      ->id();
}

// The outcome arrives as "signInCustom", not under the event used here: that name is passed along
// as extra, and account_info_row publishes it at the end of the chain.
InstanceId Firebase_Auth_signInCustom(std::string_view custom_token) {
  Game& game = backend_game();
  return auth_call(game, "signInCustomREST", identity_url(game, "verifyCustomToken"), kJsonHeader,
                   FirebaseREST_KeyValue("token", std::string(custom_token), "returnSecureToken", "true"), 0)
      ->id();
}

// The local sign-in is kept until the service confirms; delete_account_row signs out on success
// only.
InstanceId Firebase_Auth_deleteAccount() {
  Game& game = backend_game();
  return id_token_call(game, "deleteAccount", "deleteAccount", 0);
}

void Firebase_Auth_reauthenticate(std::string_view, std::string_view) { FirebaseREST_callSavedSignIn(); }

void Firebase_Auth_signOut() { sign_out(backend_game()); }

// Returns no token; it only starts a refresh. The token itself is read with
// Firebase_Auth_getIdTokenLocal after the refresh has ended.
void Firebase_Auth_getIdToken() { start_token_refresh(backend_game()); }

InstanceId FirebaseREST_callSavedSignIn() {
  Game& game = backend_game();
  auto token = saved_refresh_token(game);
  if (!token) return kNoone;
  // The extra "Auth_refreshREST" makes exchange_row ask for the account information after the
  // exchange, which is what signs a returning player in, and marks a failure as one that the
  // refresher retries.
  return exchange_call(game, *token, "refreshToken2IDtoken", "Auth_refreshREST", 0);
}

bool FirebaseREST_saveSignIn(std::string_view refresh_token) {
  return save_sign_in(backend_game(), refresh_token);
}

// Gives the whole saved map as JSON text, not the bare refresh token.
std::optional<std::string> FirebaseREST_readSavedSignIn() {
  auto map = load_protected_map(backend_game().save_folder(), kSavedSignInFile);
  if (!map) return std::nullopt;
  return dump_json(*map);
}

// Without extra only the tokens are renewed and no account information is fetched. auth_row knows
// the exchange as "refreshToken2IDtoken"; under an event it does not know, exchange_row does not
// run and the tokens are not stored by it.
InstanceId FirebaseREST_refreshToken2IDtoken(std::string_view refresh_token, std::string_view event) {
  Game& game = backend_game();
  return exchange_call(game, refresh_token, event, "", 5);
}

InstanceId FirebaseREST_getUserData(std::string_view event) {
  return id_token_call(backend_game(), "getAccountInfo", event, 5);
}

// ---- result rows of the sign-in services -----------------------------------------------------------

namespace {
// The first step of a sign-in chain succeeded: keep the tokens and exchange the refresh token.
void sign_in_step(Obj_FirebaseREST_Call& self, const std::string& body, const char* next,
                  const char* failure_event) {
  Game& game = self.game();
  const json reply = parse_json(body);
  Obj_FirebaseREST* root = root_of(game);
  // Everything after this step rests on the refresh token, so a successful reply without one is
  // handled as a failure. Only the anonymous sign-up plans a retry; a custom sign-in just reports
  // the failure.
  const std::string refresh = token_member(reply, "refreshToken");
  if (!root || refresh.empty()) {
    log_line("SRV: the sign-in reply carried no refresh token");
    if (self.event == "signInAnonymouslyREST") sign_in_failed(self, body);
    FirebaseREST_asyncCall(self, failure_event, "", 0, 0);
    return;
  }
  root->idToken = token_member(reply, "idToken");
  root->refreshToken = refresh;
  root->expiresIn = text_member(reply, "expiresIn");
  // Saved before the exchange is sent: if that or a later step fails, on_alarm(2) finds the saved
  // token and goes on with this account instead of making another.
  save_sign_in(game, refresh);
  exchange_call(game, refresh, "refreshToken2IDtoken", next, 5);
}

// Anonymous sign-up and custom-token sign-in; a failed custom sign-in is published under the
// chain's last name, "signInCustom".
ReplyContinuation sign_in_row(const char* next, const char* failure_event) {
  // The lambda keeps the bare pointers until the reply comes, so both names must outlive the
  // request; auth_row passes string literals.
  return [next, failure_event](Obj_FirebaseREST_Call& self, const std::string&,
                               const std::string& body, const std::string&, bool success) {
    if (success) {
      sign_in_step(self, body, next, failure_event);
    } else {
      if (self.event == "signInAnonymouslyREST") sign_in_failed(self, body);
      FirebaseREST_asyncCall(self, failure_event, "", 0, 0);
    }
  };
}

// The token exchange; `extra` names the sign-in step whose account information follows.
void exchange_row(Obj_FirebaseREST_Call& self, const std::string& event, const std::string& body,
                  const std::string& extra, bool success) {
  Game& game = self.game();
  const json reply = parse_json(body);
  Obj_FirebaseREST* root = root_of(game);
  const std::string id_token = token_member(reply, "id_token");
  // A success status is not enough: without a text id_token or a place to keep it, the reply takes
  // the failure path and the old tokens stay.
  if (success && root && !id_token.empty()) {
    root->idToken = id_token;
    const std::string refresh = token_member(reply, "refresh_token");
    // A reply may leave out the refresh token; the one in memory is then kept, not overwritten
    // with an empty text.
    if (!refresh.empty()) root->refreshToken = refresh;
    root->expiresIn = text_member(reply, "expires_in");
    // Comes after the new ID token has been stored, because id_token_call puts the current token
    // into its body.
    if (!extra.empty()) id_token_call(game, "getAccountInfo", extra, 5);
    FirebaseREST_asyncCall(self, event, "", 1, 1);
  } else {
    if (success) log_line("SRV: the token exchange reply carried no ID token");
    if (extra == "Auth_refreshREST") {
      // The refresh retries by itself; it only needs to know whether retrying can help.
      if (auto* refresher = game.first<Obj_FirebaseREST_Auth_File>())
        refresher->refused = !success && refresh_refused_for_good(body);
      // A start from the saved sign-in tells the player why, as a first start does; a refusal
      // for good is answered by a new account (or, the second time, says so itself).
      if (Obj_Firebase* firebase = firebase_while_signed_out(game); firebase && !refresh_refused_for_good(body))
        note_sign_in_problem(*firebase, self, body);
    } else if (extra == "signInAnonymously") {
      // The anonymous chain broke at its second step, so the next attempt is planned here. For
      // "signInCustom" none is planned; the caller learns of the failure from the event below.
      sign_in_failed(self, body);
    }
    // The account request is not sent after a failed exchange, so account_info_row cannot report.
    // This publishes the failure under the chain's last name for those who wait for it.
    if (!extra.empty()) FirebaseREST_asyncCall(self, extra, "", 0, 0);
    FirebaseREST_asyncCall(self, event, "", 0, 0);
  }
}

void account_info_row(Obj_FirebaseREST_Call& self, const std::string& event,
                      const std::string& body, const std::string&, bool success) {
  auto info = success ? user_info_from_account_reply(body) : std::nullopt;
  Obj_FirebaseREST* root = root_of(self.game());
  if (info && root) {
    // Replacing "{}" is what makes the game count as signed in, so it comes before signed_in and
    // before the event goes out.
    root->userData = *info;
    signed_in(self.game());
    FirebaseREST_asyncCall(self, event, "", 1, 1);
  } else {
    if (success) log_line("SRV: the account information reply named no account");
    // A failed custom sign-in is left to its caller. For the other chains this sets the retry, and
    // it does nothing if somebody is already signed in.
    if (event != "signInCustom") sign_in_failed(self, body);
    FirebaseREST_asyncCall(self, event, "", 0, 0);
  }
}

void sign_up_custom_row(Obj_FirebaseREST_Call& self, const std::string& event,
                        const std::string& body, const std::string&, bool success) {
  if (success)
    FirebaseREST_asyncCall(self, event, "", body, 1);
  else
    FirebaseREST_asyncCall(self, event, "", 0, 0);
}

void delete_account_row(Obj_FirebaseREST_Call& self, const std::string& event,
                        const std::string&, const std::string&, bool success) {
  // Signs out before publishing, so whoever handles the event already finds the tokens and the
  // saved file gone.
  if (success) sign_out(self.game());
  FirebaseREST_asyncCall(self, event, "", success ? 1 : 0, success ? 1 : 0);
}

}  // namespace

// Ties the chain together by event name. An anonymous sign-in runs as "signInAnonymouslyREST",
// then "refreshToken2IDtoken" with the extra "signInAnonymously", then the account request under
// that last name. An unknown event gets an empty continuation.
ReplyContinuation auth_row(std::string_view event) {
  if (event == "signInAnonymouslyREST") return sign_in_row("signInAnonymously", "signInAnonymouslyREST");
  if (event == "signInCustomREST") return sign_in_row("signInCustom", "signInCustom");
  if (event == "refreshToken2IDtoken") return exchange_row;
  if (event == "signInAnonymously" || event == "signInCustom" || event == "Auth_refreshREST")
    return account_info_row;
  if (event == "signUpCustom") return sign_up_custom_row;
  if (event == "deleteAccount") return delete_account_row;
  return {};
}

// ---- cloud functions --------------------------------------------------------------------------

namespace {
HttpHandle functions_post(HttpClient& http, std::string_view url, std::string_view json_text) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(url);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::string(json_text);
  return http.send(std::move(request));
}

// Looks for a reply like {"message":{"code":"auth/argument-error","message":"... expired ..."}}.
// Both parts must fit, since the code alone does not say that the token is too old. The HTTP
// status plays no part.
bool reports_expired_token(const HttpResult& result) {
  if (result.transfer == HttpTransfer::progress) return false;
  const json reply = parse_json(result.body);
  if (!reply.is_object()) return false;
  auto message = reply.find("message");
  if (message == reply.end() || !message->is_object()) return false;
  return text_member(*message, "code") == "auth/argument-error" &&
         text_member(*message, "message").find("expired") != std::string::npos;
}
}  // namespace

HttpHandle Firebase_Functions_Call(std::string_view url, std::string_view json_text) {
  return functions_post(backend_game().http(), url, json_text);
}

// True means that a refresh has been started and the caller may send its request again later with
// a new token; nothing is sent again from here.
bool Script_IdTokenExpirationHandle(const HttpResult& result) {
  if (!reports_expired_token(result)) return false;
  Firebase_Auth_getIdToken();
  return true;
}

void Obj_Functions_Auth::on_create() {
  persistent = true;
  // The send waits one frame because function_call fills in the address, body and callbacks only
  // after create has returned.
  alarm[0] = 1;
}

void Obj_Functions_Auth::on_alarm(int n) {
  if (n != 0) return;
  // The token is replaced on every send, so a call retried after an expired token carries the
  // refreshed one.
  json body = parse_json(jsonData);
  // A body that is empty or no JSON object becomes {}, so that the token always has an object to
  // go into.
  if (!body.is_object()) body = json::object();
  body["token"] = Firebase_Auth_getIdTokenLocal(game());
  jsonData = dump_json(body);
  request = functions_post(game().http(), url, jsonData);
}

void Obj_Functions_Auth::on_http(const HttpResult& result) {
  if (request == -1 || result.handle != request || result.transfer == HttpTransfer::progress) return;
  // Cleared before the callbacks run, so a further result with the same handle is ignored and
  // on_alarm is free to store a new one.
  request = -1;
  if (result.transfer == HttpTransfer::complete && result.http_status == 200) {
    if (script_onSuccess) script_onSuccess(result.body);
    destroy();
    return;
  }
  // Checked after success, so a 200 reply is never searched for this error. The object stays alive
  // and script_onFailure is not called. If the new token is not there after 30 frames, the same
  // answer leads to another wait, and start_token_refresh does not start a second refresh while
  // one is running.
  if (reports_expired_token(result)) {
    start_token_refresh(game());
    alarm[0] = 30;
    return;
  }
  log_line("NET: cloud function call failed (" + std::to_string(result.http_status) + ") at " +
           http_loggable_url(url));
  if (script_onFailure) script_onFailure(result.body);
  destroy();
}

std::string cloud_function_url(Game& game, std::string_view name) {
  return game.settings().functions_url + std::string(name);
}

namespace {
// Returns the id of an object that sends by itself, retries after an expired token and then
// destroys itself. Either callback may be left empty; they are tested before use.
InstanceId function_call(std::string_view name, std::string body_members,
                         FunctionReplyScript on_success = {}, FunctionReplyScript on_failure = {}) {
  Game& game = backend_game();
  auto* call = game.create<Obj_Functions_Auth>(0, 0);
  call->url = cloud_function_url(game, name);
  call->jsonData = std::move(body_members);
  call->script_onSuccess = std::move(on_success);
  call->script_onFailure = std::move(on_failure);
  return call->id();
}
}  // namespace

InstanceId call_match_update_nudge(std::string_view context, std::string_view turn) {
  return function_call("matchUpdateNotification_nudge",
                       FirebaseREST_KeyValue("context", std::string(context), "turn", std::string(turn)));
}

InstanceId call_match_results_update(std::string_view context_ref, std::string_view winner,
                                     std::string_view loser) {
  // The last member goes out under the key "losser"; the spelling is part of the request, so
  // changing it changes what the function receives.
  return function_call("matchResultsUpdate",
                       FirebaseREST_KeyValue("context", std::string(context_ref), "winner",
                                             std::string(winner), "losser", std::string(loser)));
}

// The failure callback is handed over twice: once inside the success script, for a 200 reply that
// reports an error, and once for calls that fail outright.
InstanceId call_geo_location_set(std::function<void(const std::string& country)> on_country,
                                 FunctionReplyScript on_failure) {
  return function_call(
      "geoLocation_set", "{}",
      [on_country, on_failure](const std::string& body) {
        // The country comes as the plain reply body, not as JSON, so the word "error" anywhere in
        // it is what marks a failure.
        if (body.find("error") != std::string::npos) {
          if (on_failure) on_failure(body);
        } else if (on_country) {
          on_country(body);
        }
      },
      on_failure);
}

// Gives a bare request handle instead of an Obj_Functions_Auth, so the caller must match the
// result, read it with visible_players_from_reply and deal with an expired token itself. The token
// is the one current at the time of the call.
HttpHandle call_matchmaking_visible_players() {
  Game& game = backend_game();
  return Firebase_Functions_Call(cloud_function_url(game, "matchmaking_visiblePlayers"),
                                 FirebaseREST_KeyValue("token", Firebase_Auth_getIdTokenLocal(game)));
}

// Tells "no usable answer" (nullopt) apart from "nobody visible" (an empty list). Entries that are
// no text are skipped without failing the rest: ["a", 5, "b"] gives a and b.
std::optional<std::vector<std::string>> visible_players_from_reply(const HttpResult& result) {
  if (result.transfer != HttpTransfer::complete || result.http_status != 200) return std::nullopt;
  const json reply = parse_json(result.body);
  if (!reply.is_object() || !reply.contains("list") || !reply["list"].is_array()) return std::nullopt;
  std::vector<std::string> uids;
  for (const json& uid : reply["list"])
    if (uid.is_string()) uids.push_back(uid.get<std::string>());
  return uids;
}

}  // namespace dd
