#pragma once
// The backend root object with the signed-in user, the request objects that carry every REST
// call (one-shot requests with bounded retries, polling listeners), and the publication of
// results: FirebaseREST_asyncCall hands the result to the subscribers of its event
// (backend/replies.h), the envelope decoded once:
//   on_reply(*this, "RealTime_Node_read_once", [this](const Envelope& e) {
//     if (e.id == my_request && e.exists) use(e.value_text());
//   });
// Outside a publication by the REST layer, and outside a native "Firebase" result, the envelope
// never carries a request identity ("Id" is null), so no consumer can take a stale result for a
// fresh one; a native event of another kind raised while a publication runs carries none either.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/reference.h"
#include "runtime/instance.h"
#include "runtime/net/http.h"

namespace dd {

class Game;

// ---- the backend root object and the signed-in user ---------------------------------------------

/// The backend root object: one per game, persistent, holding the signed-in user and tokens.
/// Created by Obj_Firebase at start-up (which then starts the token refresh cycle); on creation
/// it resets the current backend result.
class Obj_FirebaseREST : public Instance {
 public:
  std::string userData = "{}";  ///< user information of the signed-in player; "{}" = nobody
  std::string idToken;          ///< current ID token; "" while none is known (never log it)
  std::string refreshToken;     ///< current refresh token (never log it)
  std::string expiresIn;        ///< ID-token lifetime in seconds, as the service sent it
  /// Starts (or joins) the game's one token refresh; set by the sign-in layer. Empty: requests
  /// meeting an expired token cannot wait for a new one and count the reply as a failure.
  std::function<void()> start_token_refresh;

  void on_create() override;
  /// Hands a native backend result ("type" "Firebase") to its subscribers.
  void on_backend_result() override;
  /// Control key: writes the debug listing of live requests (auth values left out).
  void on_step() override;
  std::string object_name() const override { return "Obj_FirebaseREST"; }
};

/// The signed-in player's user information ("{}" until sign-in; then an object with "uid").
std::string Firebase_Auth_getUserInfo();
/// The current ID token ("" while none is known).
std::string Firebase_Auth_getIdTokenLocal();
/// The same for a given game (tests running two games).
std::string Firebase_Auth_getUserInfo(Game& game);
std::string Firebase_Auth_getIdTokenLocal(Game& game);
/// The signed-in player's uid ("" while nobody is signed in).
std::string signed_in_uid(Game& game);
/// The user information built from the first "users" entry of an account-information reply;
/// nullopt when the reply has no entry with a "localId".
std::optional<std::string> user_info_from_account_reply(std::string_view reply_body);

// ---- request objects ------------------------------------------------------------------------

/// Which kind of request object carries a call.
enum class CallKind { once, listener };

class Obj_FirebaseREST_Call;

/// What a request object does with its outcome, run inside it: publishes the operation's
/// result (or starts its next step). `success` is false for a null reply or a given-up request.
using ReplyContinuation = std::function<void(Obj_FirebaseREST_Call& self, const std::string& event,
                                             const std::string& body, const std::string& extra,
                                             bool success)>;

/// Base of every request object: persistent; timer 0 sends the request.
class Obj_FirebaseREST_Call : public Instance {
 public:
  std::string event;        ///< operation name; selects the dispatch row, published as "event"
  std::string url;          ///< complete request URL (may carry ?auth=<ID token>)
  std::string method_;      ///< "GET", "POST", "PUT", "PATCH" or "DELETE"
  std::string header_json;  ///< JSON object of header names and values; "{}" for none
  std::string body;         ///< request body; "" for none
  HttpHandle request = -1;  ///< handle of the HTTP request in flight; other replies are ignored
  int reply_status = 0;     ///< HTTP status of the last reply; 0 when its transfer failed
  std::string reply_etag;   ///< ETag header of the last reply ("" when it had none)
  bool reply_expired = false;  ///< the last reply was the database's expired-token reply
  bool awaiting_token = false;  ///< met an expired token; sent again when the refresh ends
  bool give_up_pending = false; ///< publishes its failure on timer 0 instead of sending
  int expired_replies = 0;      ///< expired-token replies met; only the first is not counted
  int countError = 0;       ///< failed replies so far (one-shot requests)
  std::string extra;        ///< dispatch context: the Reference, or a sign-in step's name
  int errorCountLimit = 5;  ///< failed replies after which a one-shot request gives up
  int errorResetAlarm = 30; ///< frames between a failed reply and the next attempt (0 acts as 1)
  /// The operation's own handling of its outcome, set by whoever starts it; none: the default
  /// publication (the event with 1, 1 after success, 0, 0 after failure).
  ReplyContinuation continuation;

  void on_create() override;
  void on_alarm(int n) override;
  /// Cancels a request in flight, so its reply is never handled.
  void on_destroy() override;
  std::string object_name() const override { return "Obj_FirebaseREST_Call"; }

 protected:
  /// True when the result is a finished reply to this object's request in flight.
  bool is_my_reply(const HttpResult& result) const;
  void send();
};

/// A one-shot request: retries failed replies up to errorCountLimit, then is destroyed. A 200
/// reply whose body is empty or no JSON is a failed attempt; an expired-token reply waits for
/// the game's one token refresh without counting.
class Obj_FirebaseREST_Call_Once : public Obj_FirebaseREST_Call {
 public:
  void on_http(const HttpResult& result) override;
  std::string object_name() const override { return "Obj_FirebaseREST_Call_Once"; }
};

/// A listener: polls its GET every refreshCall frames and hands on only changed replies; a 200
/// reply that is empty or no JSON is ignored like any failure; an expired-token reply stops the
/// polls until the token refresh ends.
class Obj_FirebaseREST_Call_On : public Obj_FirebaseREST_Call {
 public:
  int refreshCall = 30;  ///< frames between a reply and the next poll (0 acts as 1)
  int firstTime = 1;     ///< 1 until the first successful reply has been handed on
  std::string cache;     ///< body of the last successful reply handed on

  void on_http(const HttpResult& result) override;
  std::string object_name() const override { return "Obj_FirebaseREST_Call_On"; }
};

/// While a one-shot request publishes its failure: true when it gave up after its attempts (no
/// connection, refused), false when the database answered that nothing is there.
bool request_gave_up(Game& game, InstanceId request);

/// Creates a request object of that kind with the call's fields, arms its timer 0 to 3 frames
/// and returns it; the caller may set extra, errorCountLimit or event in the same frame.
Obj_FirebaseREST_Call* FirebaseREST_asyncFunction(Game& game, std::string_view event, CallKind kind,
                                                  std::string url, std::string method,
                                                  std::string header_json, std::string body);

/// The result dispatch, run inside the request object that received the reply: its
/// continuation, or the default publication when it has none.
void FirebaseREST_HTTP_Success(Obj_FirebaseREST_Call& self, const std::string& event,
                               const std::string& body, const std::string& extra);
void FirebaseREST_HTTP_Failed(Obj_FirebaseREST_Call& self, const std::string& event,
                              const std::string& body, const std::string& extra);

/// Sets a listener's poll interval in frames (from its next reply on). Gone ids are ignored.
void FirebaseREST_Listener_setRefreshSteps(InstanceId request, int frames);
/// Sets a request's failure limit / frames between failed attempts.
void FirebaseREST_Listener_setErrorCountLimit(InstanceId request, int count);
void FirebaseREST_Listener_setErrorResetSteps(InstanceId request, int frames);
/// Makes the request poll soon (timer 0 at 10 frames).
void FirebaseREST_Listener_refresh(InstanceId request);
/// Destroys the request object: it stops polling and a reply in flight is discarded.
void Firebase_RealTime_Listener_remove(InstanceId request);
/// Destroys every read: request objects whose event contains "read", and the list reads.
/// Writes, deletes, existence checks and sign-in calls go on.
void Firebase_RealTime_Listeners_removeAll();
/// The end of a token refresh: puts the current token into every live request URL; with a new
/// token, sends every waiting request again on the next frame; without one, every waiting one-shot request
/// publishes its failure once on the next frame and waiting listeners poll again after their
/// interval. Safe to call while a publication runs (it publishes nothing itself).
void FirebaseREST_tokenRefreshEnded(Game& game, bool refreshed);
/// A failed attempt of the token refresh: counts as a failed attempt of every waiting one-shot
/// request (which publishes its failure on the next frame once it reaches its limit).
void FirebaseREST_tokenRefreshAttemptFailed(Game& game);
/// True for the database's expired-token reply (401 with "Auth token is expired").
bool is_expired_token_reply(const HttpResult& result);
/// Puts the current ID token into the auth parameter of every live request URL that has one.
void FirebaseREST_refreshTokenOnPath();
void FirebaseREST_refreshTokenOnPath(Game& game);
/// The URL with the auth parameter's value replaced by `token` (unchanged without "?auth=").
std::string url_with_auth_token(std::string_view url, std::string_view token);
/// The URL with the auth parameter's value left out, for listings and logs.
std::string url_without_auth_value(std::string_view url);
/// The lines of the debug listing of live requests (what the Control key writes).
std::vector<std::string> FirebaseREST_listenerListing(Game& game);

// ---- publication and the envelope ------------------------------------------------------------

/// "Firebase", the type that marks backend results.
std::string Firebase_AsyncType();
/// Publishes a result from inside request object `self`: stores event, ref, value, exists and
/// self's identity as the current backend result, then hands it to the live subscribers of the
/// event before returning.
void FirebaseREST_asyncCall(Instance& self, std::string_view event, std::string_view ref,
                            const nlohmann::json& value, const nlohmann::json& exists);
/// The envelope of the backend result event being handled (see the header comment).
std::string FirebaseREST_asyncCompatibility();
std::string FirebaseREST_asyncCompatibility(Game& game);
/// The current backend result of a game (initial values before any publication).
BackendResult current_backend_result(Game& game);
/// Sets the current backend result to its initial values.
void reset_backend_result(Game& game);
/// Entry point for the browser's native layer: hands the current backend result as it stands
/// (the browser layer set it) to its subscribers.
void FirebaseREST_browserCallback();

}  // namespace dd
