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
/// Name of the saved sign-in file in the save folder.
inline constexpr std::string_view kSavedSignInFile = "FirebaseREST.dat";

/// The backend's start-up object: one per game, persistent. Creates Obj_FirebaseREST, runs the
/// token refresh cycle on timer 1, and on desktop plugs picture storage into the native layer.
class Obj_Firebase : public Instance {
 public:
  Obj_Firebase();
  ~Obj_Firebase() override;
  std::string IdToken;  ///< ID token from the native layer ("getIdToken" result)

  void on_create() override;
  /// Timer 1: the token refresh cycle.
  void on_alarm(int n) override;
  void on_backend_result() override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_Firebase"; }

 private:
  std::unique_ptr<RestStorageBackend> storage_;
};

/// A saved-sign-in refresh: exchanges the saved refresh token until an exchange succeeds (or
/// there is no saved sign-in), then puts the new token into every live request URL.
class Obj_FirebaseREST_Auth_File : public Instance {
 public:
  InstanceId exchange = kNoone;  ///< the token exchange this object started

  void on_create() override;
  void on_backend_result() override;
  void on_destroy() override;
  std::string object_name() const override { return "Obj_FirebaseREST_Auth_File"; }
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
