/*
 * Sends one-attempt GET and PUT requests whose reply goes straight to a callback instead of being
 * published. The two entry points only choose the method and headers; conditional_call creates the
 * request object, arms its alarm and installs the continuation that copies status, ETag and body
 * into a ConditionalReply.
 */
#include "backend/conditional.h"

#include <nlohmann/json.hpp>

#include "backend/database.h"
#include "backend/rest.h"
#include "runtime/game.h"

namespace dd {
namespace {

InstanceId conditional_call(Game& game, std::string_view event, std::string_view ref, const char* method,
                            const nlohmann::json& headers, std::string body, ConditionalDone done) {
  Obj_FirebaseREST_Call* call = FirebaseREST_asyncFunction(game, event, CallKind::once,
                                                           FirebaseREST_getDatabaseURL(game, ref), method,
                                                           headers.dump(), std::move(body));
  call->extra = std::string(ref);
  call->errorCountLimit = 1;
  call->alarm[0] = 1;
  // Nothing is published: the reply, whatever it is, goes to the one who asked.
  call->continuation = [done = std::move(done)](Obj_FirebaseREST_Call& self, const std::string&,
                                                const std::string& reply_body, const std::string&, bool) {
    ConditionalReply reply;
    reply.status = self.reply_status;
    reply.etag = self.reply_etag;
    reply.body = reply_body;
    reply.expired_token = self.reply_expired;
    done(reply);
  };
  return call->id();
}

}  // namespace

InstanceId Firebase_RealTime_Node_read_etag(Game& game, std::string_view ref, ConditionalDone done) {
  return conditional_call(game, "RealTime_Node_etag", ref, "GET", {{"X-Firebase-ETag", "true"}}, "",
                          std::move(done));
}

InstanceId Firebase_RealTime_Node_set_if_match(Game& game, std::string_view ref, std::string json_text,
                                               std::string_view etag, ConditionalDone done) {
  nlohmann::json headers = {{"X-Firebase-ETag", "true"}, {"Content-Type", "application/json"}};
  // Without if-match the PUT replaces whatever is stored, so a caller that wants the check must
  // not pass an empty etag.
  if (!etag.empty()) headers["if-match"] = std::string(etag);
  return conditional_call(game, "RealTime_Node_set_if_match", ref, "PUT", headers, std::move(json_text),
                          std::move(done));
}

}  // namespace dd
