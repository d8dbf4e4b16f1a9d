#include "backend/rest.h"

#include <algorithm>

#include "backend/native_facade.h"
#include "backend/replies.h"
#include "runtime/game.h"
#include "runtime/log/log.h"

namespace dd {

using nlohmann::json;

namespace {
// SDL key codes of the two Control keys.
constexpr Key kKeyLeftControl = 0x400000E0;
constexpr Key kKeyRightControl = 0x400000E4;

Obj_FirebaseREST* root_of(Game& game) { return game.first<Obj_FirebaseREST>(); }

// The game whose FirebaseREST_asyncCall (or browser callback) is raising the event right now.
// Publications are synchronous and never nested, so a scoped pointer is all the state needed;
// it is per thread, so games stepped on different threads (the load benchmark) never see each
// other's publication.
thread_local Game* g_publishing = nullptr;

class PublishingScope {
 public:
  explicit PublishingScope(Game& game) : previous_(g_publishing) { g_publishing = &game; }
  ~PublishingScope() { g_publishing = previous_; }
  PublishingScope(const PublishingScope&) = delete;
  PublishingScope& operator=(const PublishingScope&) = delete;

 private:
  Game* previous_;
};
}  // namespace

// ---- the backend root object and the signed-in user ---------------------------------------------

void Obj_FirebaseREST::on_create() {
  persistent = true;
  reset_backend_result(game());
}

void Obj_FirebaseREST::on_backend_result() {
  // The phone's own backend answers (tokens, push, storage) reach their subscribers like the
  // REST layer's; the native layer's other results stay with the instances that read them.
  const json& native = game().native_data();
  if (!native.is_object()) return;
  const auto type = native.find("type");
  if (type == native.end() || *type != Firebase_AsyncType()) return;
  deliver_reply(game(), decode_envelope(envelope_from_native(native)));
}

void Obj_FirebaseREST::on_step() {
  Input& input = game().input();
  if (!input.key_pressed(kKeyLeftControl) && !input.key_pressed(kKeyRightControl)) return;
  for (const std::string& line : FirebaseREST_listenerListing(game())) game().debug_log(line);
}

std::string Firebase_Auth_getUserInfo(Game& game) {
  Obj_FirebaseREST* root = root_of(game);
  return root ? root->userData : "{}";
}

std::string Firebase_Auth_getIdTokenLocal(Game& game) {
  Obj_FirebaseREST* root = root_of(game);
  return root ? root->idToken : "";
}

std::string Firebase_Auth_getUserInfo() {
  Game* game = current_game();
  return game ? Firebase_Auth_getUserInfo(*game) : "{}";
}

std::string Firebase_Auth_getIdTokenLocal() {
  Game* game = current_game();
  return game ? Firebase_Auth_getIdTokenLocal(*game) : "";
}

std::string signed_in_uid(Game& game) {
  auto uid = JSON_getValue(Firebase_Auth_getUserInfo(game), "uid");
  return uid && uid->is_string() ? uid->get<std::string>() : "";
}

std::optional<std::string> user_info_from_account_reply(std::string_view reply_body) {
  const json reply = parse_json(reply_body);
  if (!reply.is_object() || !reply.contains("users") || !reply["users"].is_array() ||
      reply["users"].empty() || !reply["users"][0].is_object())
    return std::nullopt;
  const json& entry = reply["users"][0];
  if (!entry.contains("localId") || !entry["localId"].is_string()) return std::nullopt;

  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  auto copy = [&](const char* to, const char* from) {
    if (auto it = entry.find(from); it != entry.end() && !it->is_null()) info[to] = *it;
  };
  copy("Name", "displayName");
  copy("Email", "email");
  copy("Phone", "phoneNumber");
  copy("uid", "localId");
  copy("EmailVerified", "emailVerified");
  // An anonymous account may come with an empty provider list: only a listed provider makes
  // the account non-anonymous.
  const auto providers = entry.find("providerUserInfo");
  const bool has_provider = providers != entry.end() && providers->is_array() &&
                            !providers->empty() && (*providers)[0].is_object();
  info["Anonymous"] = has_provider ? 0 : 1;
  // A provider entry without a text "providerId" names no provider.
  std::string provider = "anonymous";
  if (has_provider) {
    const json& first = (*providers)[0];
    if (auto id = first.find("providerId"); id != first.end() && id->is_string())
      provider = id->get<std::string>();
  }
  info["Provider"] = provider;
  return info.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- request objects ------------------------------------------------------------------------

void Obj_FirebaseREST_Call::on_create() { persistent = true; }

void Obj_FirebaseREST_Call::on_alarm(int n) {
  if (n != 0) return;
  if (!give_up_pending) {
    send();
    return;
  }
  log_line("NET: " + event + " failed: the token could not be refreshed, at " + http_loggable_url(url));
  FirebaseREST_HTTP_Failed(*this, event, "", extra);
  destroy();
}

void Obj_FirebaseREST_Call::on_destroy() {
  if (request != -1) game().http().cancel(request);
  request = -1;
}

void Obj_FirebaseREST_Call::send() {
  HttpRequest http;
  http.method = method_;
  http.url = url;
  http.body = body;
  const json headers = parse_json(header_json);
  if (headers.is_object())
    for (const auto& [name, value] : headers.items())
      http.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : dump_json(value));
  request = game().http_send(std::move(http));
}

bool Obj_FirebaseREST_Call::is_my_reply(const HttpResult& result) const {
  return request != -1 && result.handle == request && result.transfer != HttpTransfer::progress;
}

namespace {
bool reply_ok(const HttpResult& result) {
  return result.transfer == HttpTransfer::complete && result.http_status == 200;
}

// Every reply of the REST services is JSON; an empty or unreadable body is a broken reply.
bool is_json_body(const std::string& body) { return !parse_json(body).is_discarded(); }

// A timer armed to 0 frames never fires: a delay set to 0 would leave the request unsent for
// good (a one-shot request would never report its failure), so it means "next frame".
int delay_frames(int frames) { return std::max(frames, 1); }

// Asks for the game's one token refresh and parks the request until it ends; false when the
// game has nobody to refresh tokens.
bool wait_for_token(Obj_FirebaseREST_Call& call) {
  Obj_FirebaseREST* root = root_of(call.game());
  if (!root || !root->start_token_refresh) return false;
  call.awaiting_token = true;
  call.alarm[0] = -1;
  root->start_token_refresh();
  return true;
}

// The refresh ends inside a publication, so the failure is published on the next frame.
void give_up_next_frame(Obj_FirebaseREST_Call& call) {
  call.awaiting_token = false;
  call.give_up_pending = true;
  call.alarm[0] = 1;
}
}  // namespace

bool is_expired_token_reply(const HttpResult& result) {
  return result.transfer == HttpTransfer::complete && result.http_status == 401 &&
         result.body.find("Auth token is expired") != std::string::npos;
}

void Obj_FirebaseREST_Call_Once::on_http(const HttpResult& result) {
  if (!is_my_reply(result)) return;
  request = -1;
  reply_status = result.transfer == HttpTransfer::complete ? result.http_status : 0;
  reply_etag = result.etag;
  reply_expired = is_expired_token_reply(result);
  if (reply_ok(result) && result.body == "null") {
    FirebaseREST_HTTP_Failed(*this, event, result.body, extra);
    destroy();
    return;
  }
  if (reply_ok(result) && is_json_body(result.body)) {
    FirebaseREST_HTTP_Success(*this, event, result.body, extra);
    destroy();
    return;
  }
  // The first expired-token reply waits for a new token without counting; meeting it again
  // with the new token counts as a failed attempt, so a service that refuses every token it
  // hands out cannot keep a request alive for ever.
  const bool expired = is_expired_token_reply(result);
  // Players are never shown this; the log and the trace keep it.
  if (expired) game().debug_log("NET: 401 Expired at " + http_loggable_url(url));
  if (expired && ++expired_replies == 1 && wait_for_token(*this)) return;
  ++countError;
  if (expired && countError < errorCountLimit && wait_for_token(*this)) return;
  alarm[0] = delay_frames(errorResetAlarm);
  if (countError >= errorCountLimit) {
    log_line("NET: " + event + " failed " + std::to_string(countError) + " time(s), last status " +
             std::to_string(result.http_status) + " at " + http_loggable_url(url));
    FirebaseREST_HTTP_Failed(*this, event, result.body, extra);
    destroy();
  }
}

void Obj_FirebaseREST_Call_On::on_http(const HttpResult& result) {
  if (!is_my_reply(result)) return;
  request = -1;
  reply_status = result.transfer == HttpTransfer::complete ? result.http_status : 0;
  reply_etag = result.etag;
  reply_expired = is_expired_token_reply(result);
  if (is_expired_token_reply(result) && wait_for_token(*this)) return;
  alarm[0] = delay_frames(refreshCall);
  if (!reply_ok(result) || (firstTime == 0 && result.body == cache)) return;
  // Only a changed body is decoded; a broken one is ignored like any other failed poll.
  const bool nothing = result.body == "null";
  if (!nothing && !is_json_body(result.body)) return;
  firstTime = 0;
  cache = result.body;
  if (nothing)
    FirebaseREST_HTTP_Failed(*this, event, result.body, extra);
  else
    FirebaseREST_HTTP_Success(*this, event, result.body, extra);
}

// Neither end publishes anything (failures go out on the next frame), so the live requests can
// be walked directly.
void FirebaseREST_tokenRefreshEnded(Game& game, bool refreshed) {
  FirebaseREST_refreshTokenOnPath(game);
  game.for_each<Obj_FirebaseREST_Call>([&](Obj_FirebaseREST_Call& call) {
    if (!call.awaiting_token) return;
    call.awaiting_token = false;
    if (refreshed)
      call.alarm[0] = 1;
    else if (auto* listener = dynamic_cast<Obj_FirebaseREST_Call_On*>(&call))
      listener->alarm[0] = delay_frames(listener->refreshCall);
    else
      give_up_next_frame(call);
  });
}

void FirebaseREST_tokenRefreshAttemptFailed(Game& game) {
  game.for_each<Obj_FirebaseREST_Call_Once>([&](Obj_FirebaseREST_Call_Once& call) {
    if (call.awaiting_token && ++call.countError >= call.errorCountLimit) give_up_next_frame(call);
  });
}

void FirebaseREST_HTTP_Success(Obj_FirebaseREST_Call& self, const std::string& event,
                               const std::string& body, const std::string& extra) {
  if (self.continuation)
    self.continuation(self, event, body, extra, true);
  else
    FirebaseREST_asyncCall(self, event, "", 1, 1);
}

void FirebaseREST_HTTP_Failed(Obj_FirebaseREST_Call& self, const std::string& event,
                              const std::string& body, const std::string& extra) {
  if (self.continuation)
    self.continuation(self, event, body, extra, false);
  else
    FirebaseREST_asyncCall(self, event, "", 0, 0);
}

bool request_gave_up(Game& game, InstanceId request) {
  // The request object is still alive while it publishes its result.
  const auto* call = game.find<Obj_FirebaseREST_Call>(request);
  return !call || call->countError >= call->errorCountLimit;
}

Obj_FirebaseREST_Call* FirebaseREST_asyncFunction(Game& game, std::string_view event, CallKind kind,
                                                  std::string url, std::string method,
                                                  std::string header_json, std::string body) {
  Obj_FirebaseREST_Call* call = nullptr;
  if (kind == CallKind::listener)
    call = game.create<Obj_FirebaseREST_Call_On>(0, 0);
  else
    call = game.create<Obj_FirebaseREST_Call_Once>(0, 0);
  call->event = std::string(event);
  call->url = std::move(url);
  call->method_ = std::move(method);
  call->header_json = std::move(header_json);
  call->body = std::move(body);
  call->alarm[0] = 3;
  return call;
}

namespace {
template <class Fn>
void with_request(InstanceId id, Fn&& fn) {
  Game* game = current_game();
  if (!game) return;
  if (auto* call = game->find<Obj_FirebaseREST_Call>(id)) fn(*call);
}
}  // namespace

void FirebaseREST_Listener_setRefreshSteps(InstanceId request, int frames) {
  with_request(request, [&](Obj_FirebaseREST_Call& call) {
    if (auto* listener = dynamic_cast<Obj_FirebaseREST_Call_On*>(&call)) listener->refreshCall = frames;
  });
}

void FirebaseREST_Listener_setErrorCountLimit(InstanceId request, int count) {
  with_request(request, [&](Obj_FirebaseREST_Call& call) { call.errorCountLimit = count; });
}

void FirebaseREST_Listener_setErrorResetSteps(InstanceId request, int frames) {
  with_request(request, [&](Obj_FirebaseREST_Call& call) { call.errorResetAlarm = frames; });
}

void FirebaseREST_Listener_refresh(InstanceId request) {
  with_request(request, [&](Obj_FirebaseREST_Call& call) { call.alarm[0] = 10; });
}

void Firebase_RealTime_Listener_remove(InstanceId request) {
  with_request(request, [&](Obj_FirebaseREST_Call& call) { call.destroy(); });
}

void Firebase_RealTime_Listeners_removeAll() {
  Game* game = current_game();
  if (!game) return;
  // The list reads' event names ("RealTime_List_start_REST") lack "read"; they are reads too.
  game->for_each<Obj_FirebaseREST_Call>([](Obj_FirebaseREST_Call& call) {
    if (call.event.find("read") != std::string::npos ||
        call.event.rfind("RealTime_List_start", 0) == 0)
      call.destroy();
  });
}

namespace {
constexpr std::string_view kAuthParameter = "?auth=";
}

std::string url_with_auth_token(std::string_view url, std::string_view token) {
  const auto at = url.find(kAuthParameter);
  if (at == std::string_view::npos) return std::string(url);
  const auto value_start = at + kAuthParameter.size();
  const auto value_end = std::min(url.find('&', value_start), url.size());
  return std::string(url.substr(0, value_start)) + url_encode(token) +
         std::string(url.substr(value_end));
}

std::string url_without_auth_value(std::string_view url) { return url_with_auth_token(url, ""); }

void FirebaseREST_refreshTokenOnPath(Game& game) {
  const std::string token = Firebase_Auth_getIdTokenLocal(game);
  game.for_each<Obj_FirebaseREST_Call>([&](Obj_FirebaseREST_Call& call) {
    call.url = url_with_auth_token(call.url, token);
  });
}

void FirebaseREST_refreshTokenOnPath() {
  if (Game* game = current_game()) FirebaseREST_refreshTokenOnPath(*game);
}

std::vector<std::string> FirebaseREST_listenerListing(Game& game) {
  std::vector<std::string> lines{"-------Listeners-------"};
  for (Obj_FirebaseREST_Call* call : game.all<Obj_FirebaseREST_Call>())
    lines.push_back(url_without_auth_value(call->url));
  lines.emplace_back("-----------------------");
  return lines;
}

// ---- publication and the envelope ------------------------------------------------------------

std::string Firebase_AsyncType() { return "Firebase"; }

namespace {
// The backend result being published or handled: FirebaseREST_Type, _Event, _Ref, _Value,
// _Exists and _Id of one game.
struct PublishedBackendResult {
  BackendResult result;
};
}  // namespace

void reset_backend_result(Game& game) { game.registration<PublishedBackendResult>().result = BackendResult{}; }

BackendResult current_backend_result(Game& game) { return game.registration<PublishedBackendResult>().result; }

void FirebaseREST_asyncCall(Instance& self, std::string_view event, std::string_view ref,
                            const json& value, const json& exists) {
  Game& game = self.game();
  BackendResult& result = game.registration<PublishedBackendResult>().result;
  result.event = std::string(event);
  result.ref = std::string(ref);
  result.value = value;
  result.exists = exists;
  result.id = self.id();
  PublishingScope scope(game);
  deliver_reply(game, decode_envelope(envelope_text(current_backend_result(game))));
}

std::string FirebaseREST_asyncCompatibility(Game& game) {
  const json& native = game.native_data();
  if (native.is_object()) {
    auto type = native.find("type");
    if (type != native.end() && type->is_string() && type->get<std::string>() == "Firebase")
      return envelope_from_native(native);
  }
  BackendResult result = current_backend_result(game);
  // Outside a publication this is the last published result: it may be read, but it must never
  // look like a fresh reply to the request that produced it.
  // The same holds for a native event of another kind raised while a publication runs.
  if (g_publishing != &game || !native.is_null()) result.id = nullptr;
  return envelope_text(result);
}

std::string FirebaseREST_asyncCompatibility() {
  Game* game = current_game();
  return game ? FirebaseREST_asyncCompatibility(*game) : envelope_text(BackendResult{});
}

void FirebaseREST_browserCallback() {
  Game* game = current_game();
  if (!game) return;
  PublishingScope scope(*game);
  deliver_reply(*game, decode_envelope(envelope_text(current_backend_result(*game))));
}

}  // namespace dd
