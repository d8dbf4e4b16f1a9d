#pragma once
// Sign-in and tokens, and the calls of the game's cloud functions.
//
// First start: the anonymous sign-up ("signInAnonymouslyREST") saves the refresh token in the
// saved sign-in file FirebaseREST.dat (a protected map), exchanges it for an ID token
// ("refreshToken2IDtoken") and reads the account information ("signInAnonymously"), which fills
// userData. Later starts, and every ten minutes, exchange the saved refresh token again
// (Obj_FirebaseREST_Auth_File, "Auth_refreshREST"). No token ever reaches a log line, a listing
// or a message.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/rest.h"
#include "runtime/instance.h"
#include "runtime/net/http.h"

namespace dd {

class Game;
class RestStorageBackend;

/// Frames between two token refreshes (ten minutes).
inline constexpr int kTokenRefreshFrames = 10 * 60 * 30;
/// A refresh asked for within this many frames of the last successful one waits first (ten
/// seconds): a fresh token that is at once refused again must not loop.
inline constexpr int kQuickRefreshFrames = 10 * 30;
/// Frames before the n-th retry (n >= 1) of a failed sign-in step: 1, 2, 4 … seconds, at most 60.
int sign_in_retry_frames(int failures);
/// Name the saved sign-in is moved to when the token service refuses it for good.
inline constexpr std::string_view kRefusedSignInFile = "FirebaseREST.refused.dat";
/// What the player is told once after a refused sign-in was replaced by a new account.
inline constexpr const char* kNewAccountText =
    "Your online account could not be restored, so a new one was made. Your profile, stages "
    "and contacts on this device are kept.";
/// What the player is told once when signing in fails because the service cannot be reached.
inline constexpr const char* kUnreachableText =
    "The online service cannot be reached, so online play is off for now. You can still play "
    "against the CPU and with a friend on this device.";
/// What the player is told once when the identity service refuses the game's API key.
inline constexpr const char* kKeyRefusedText =
    "The online service refused this game's key, so online play is off. You can still play "
    "against the CPU and with a friend on this device.";

/// What the player is told once when the service refuses to sign the game in (an answer such
/// as 401, 403 or 404, or the tokens of a new account refused again).
inline constexpr const char* kSignInRefusedText =
    "The online service refuses sign-in, so online play is off for now. You can still play "
    "against the CPU and with a friend on this device.";
/// What the player is told once when signing in meets a server error (500 and up).
inline constexpr const char* kServiceErrorText =
    "The online service has a problem of its own, so online play is off for now. You can still "
    "play against the CPU and with a friend on this device.";
/// What the player is told once when the service's answer to signing in cannot be read.
inline constexpr const char* kBrokenReplyText =
    "The online service sent an answer the game cannot read, so online play is off for now. You "
    "can still play against the CPU and with a friend on this device.";

/// Why the player is not signed in, as far as the last sign-in attempt showed.
enum class SignInProblem { none, unreachable, key_refused, refused_sign_in, server_error, broken_reply };
/// Name of the saved sign-in file in the save folder.
inline constexpr std::string_view kSavedSignInFile = "FirebaseREST.dat";

/// The backend's start-up object: one per game, persistent. Creates Obj_FirebaseREST, runs the
/// token refresh cycle on timer 1, retries a failed sign-in on timer 2 with a growing delay,
/// and on desktop plugs picture storage into the native layer.
class Obj_Firebase : public Instance {
 public:
  Obj_Firebase();
  ~Obj_Firebase() override;
  std::string IdToken;  ///< ID token from the native layer ("getIdToken" result)
  int sign_in_failures = 0;  ///< failed sign-in attempts in a row while nobody is signed in
  SignInProblem problem = SignInProblem::none;  ///< the last sign-in failure's cause
  bool problem_told = false;  ///< the player was shown why online play is off (once a run)
  bool account_replaced = false;  ///< a refused sign-in was replaced by a new account this run
  int accounts_for_refusals = 0;  ///< new accounts made this run because a sign-in was refused
  int refusals_after_new_account = 0;  ///< refusals since then, in a row
  long long refresh_wait_until = -1;   ///< no token refresh starts before this frame
  long long last_refresh_frame = -1;  ///< frame the last refresh ended with a new token; -1: none
  int quick_refreshes = 0;  ///< refreshes in a row asked for soon after the previous one

  void on_create() override;
  /// Timer 1: the token refresh cycle; timer 2: the next sign-in attempt.
  void on_alarm(int n) override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_Firebase"; }

 private:
  /// A native ID-token answer: kept, or a refresh when it failed while someone is signed in.
  void take_native_token(const Envelope& e);
  std::unique_ptr<RestStorageBackend> storage_;
};

/// The game's one saved-sign-in refresh: exchanges the saved refresh token, after a failure again
/// 1, 2, 4 … 60 seconds later, until an exchange succeeds (or there is no saved sign-in); then
/// puts the new token into every live request URL and resumes the requests that wait for it.
/// A second one created while one runs joins it (destroys itself at once). When the token
/// service refuses the saved sign-in for good (unknown or invalid token, account gone), the
/// saved sign-in is set aside, a new anonymous account is made and the player is told once.
class Obj_FirebaseREST_Auth_File : public Instance {
 public:
  InstanceId exchange = kNoone;  ///< the token exchange in flight; kNoone while waiting to retry
  int failures = 0;              ///< failed exchanges so far
  bool refused = false;          ///< the last exchange was refused for good

  void on_create() override;
  void on_alarm(int n) override;
  void on_destroy() override;
  std::string object_name() const override { return "Obj_FirebaseREST_Auth_File"; }

 private:
  /// The end of a token exchange (this one's or any other's).
  void take_exchange(const Envelope& e);
  void start();
  bool joined_ = false;     ///< joined a refresh that was already running
  bool refreshed_ = false;  ///< ended with a new token
};

/// Called with a cloud function's reply body.
using FunctionReplyScript = std::function<void(const std::string& body)>;

/// A cloud-function call that carries the player's ID token as "token": sent one frame after
/// creation, sent again one second after a reply that reports an expired token.
class Obj_Functions_Auth : public Instance {
 public:
  HttpHandle request = -1;
  std::string url;
  FunctionReplyScript script_onSuccess;  ///< status 200; may be empty
  FunctionReplyScript script_onFailure;  ///< any other reply that is not retried; may be empty
  std::string jsonData = "{}";           ///< body members besides "token"

  void on_create() override;
  void on_alarm(int n) override;
  void on_http(const HttpResult& result) override;
  std::string object_name() const override { return "Obj_Functions_Auth"; }
};

/// Timer 1 of Obj_Firebase: re-arms the ten-minute cycle and starts a saved-sign-in refresh.
/// Without an Obj_Firebase it only starts the refresh.
void run_token_refresh_cycle(Game& game);
/// Starts the game's one saved-sign-in refresh, or joins the one that runs.
void start_token_refresh(Game& game);
/// Why the player is not signed in (none once signed in, or without an Obj_Firebase).
SignInProblem sign_in_problem(Game& game);
/// The result row of a sign-in event (what its request does with the reply); none for any other
/// name, which gets the default publication.
ReplyContinuation auth_row(std::string_view event);
/// True for a token-service reply that refuses the refresh token for good.
bool refresh_refused_for_good(std::string_view reply_body);

/// Starts the anonymous sign-up unless a saved sign-in exists (then: kNoone, nothing done).
InstanceId Firebase_Auth_signInAnonymously();
/// Starts the custom sign-up cloud function for `uid` ("signUpCustom").
InstanceId Firebase_Auth_signUpCustom(std::string_view uid);
/// Starts the custom-token sign-in chain ("signInCustomREST" … "signInCustom").
InstanceId Firebase_Auth_signInCustom(std::string_view custom_token);
/// Deletes the account; on success signs out and publishes "deleteAccount" 1, 1.
InstanceId Firebase_Auth_deleteAccount();
/// Runs FirebaseREST_callSavedSignIn; both values are ignored.
void Firebase_Auth_reauthenticate(std::string_view ignored1 = "", std::string_view ignored2 = "");
/// Forgets the user and tokens and deletes the saved sign-in file.
void Firebase_Auth_signOut();
/// Starts a saved-sign-in refresh (an Obj_FirebaseREST_Auth_File).
void Firebase_Auth_getIdToken();

/// Starts the exchange of the saved refresh token ("refreshToken2IDtoken", extra
/// "Auth_refreshREST", failure limit 0); the exchange's identity, or kNoone without a saved
/// sign-in.
InstanceId FirebaseREST_callSavedSignIn();
/// Writes the saved sign-in file; false when it could not be written.
bool FirebaseREST_saveSignIn(std::string_view refresh_token);
/// The saved sign-in file's content as a JSON object text; nullopt when there is none (or it is
/// damaged, which counts as none).
std::optional<std::string> FirebaseREST_readSavedSignIn();
/// Starts a token exchange of `refresh_token` with that event name (default failure limit).
InstanceId FirebaseREST_refreshToken2IDtoken(std::string_view refresh_token, std::string_view event);
/// Starts the account-information request with that event name (default failure limit).
InstanceId FirebaseREST_getUserData(std::string_view event);

/// Sends a POST with a JSON body to a cloud function URL; the HTTP handle (no request object).
HttpHandle Firebase_Functions_Call(std::string_view url, std::string_view json_text);
/// True when a function reply reports an expired ID token, after starting a saved-sign-in refresh.
bool Script_IdTokenExpirationHandle(const HttpResult& result);

// ---- the game's cloud functions -------------------------------------------------------------

/// Address of a cloud function by name.
std::string cloud_function_url(Game& game, std::string_view name);
/// Reminds the player whose turn it is (`turn`: uid) of match `context`. The reply is not read.
InstanceId call_match_update_nudge(std::string_view context, std::string_view turn);
/// Reports a won match: `context_ref` is the Reference of the match node.
InstanceId call_match_results_update(std::string_view context_ref, std::string_view winner,
                                     std::string_view loser);
/// Records the player's country; on_country gets the country code, on_failure anything else.
InstanceId call_geo_location_set(std::function<void(const std::string& country)> on_country,
                                 FunctionReplyScript on_failure = {});
/// Asks for the visible players; the reply arrives as an HTTP result with the returned handle.
HttpHandle call_matchmaking_visible_players();
/// The uids of a visible-players reply ({"list":[…]}); nullopt when the reply is not that.
std::optional<std::vector<std::string>> visible_players_from_reply(const HttpResult& result);

}  // namespace dd
