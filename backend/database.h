#pragma once
// The realtime database over REST: URLs from References, the five HTTP primitives, the database
// operations the game calls, and the ordered list read.
//
// Every operation returns the identity of the request object that carries it out; that identity
// is the "Id" of its results, and its Reference is their "ref". Results (event: success value,
// exists / failure value, exists):
//   RealTime_{String,Double,Node,Timestamp}_set   1, 1 / 0, 0
//   RealTime_String_read[_once]                   the text, 1 / "", 0
//   RealTime_Double_read[_once]                   the number, 1 / 0, 0 (also for a value that is no number)
//   RealTime_Node_read[_once]                     the node's JSON text, 1 / "", 0
//   RealTime_Reference_exists                     1, 1 / 0, 0 (exists 1 exactly when data is there)
//   RealTime_Reference_delete                     always 0, 0 once done (the database answers null)
//   lists: RealTime_List_read[_once]_start, one RealTime_List_read[_once] per item, then
//   RealTime_List_read[_once]_end; on failure only start and end, both with exists 0.
// Reading a location that holds nothing fails at once, without retries. A 200 reply that is
// empty or no JSON is a failed attempt, never data.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/rest.h"

namespace dd {

class Game;

/// Database URL of a Reference: base + segments (each percent-encoded) + ".json", then
/// "?auth=<ID token>" when a token is known. "" for a malformed Reference or one with an empty
/// segment (its request then fails).
std::string FirebaseREST_getDatabaseURL(Game& game, std::string_view ref);
std::string FirebaseREST_getDatabaseURL(std::string_view ref);

/// The result row of a database operation's event (what its request publishes); none for an
/// event of the caller's own choosing, which gets the default publication.
ReplyContinuation database_row(std::string_view event);

/// The primitives: a request object of `kind` with that event, no extra header and the body.
InstanceId FirebaseREST_Database_GET(std::string_view event, CallKind kind, std::string_view ref);
InstanceId FirebaseREST_Database_PUT(std::string_view event, CallKind kind, std::string_view ref,
                                     std::string body);
InstanceId FirebaseREST_Database_POST(std::string_view event, CallKind kind, std::string_view ref,
                                      std::string body);
InstanceId FirebaseREST_Database_PATCH(std::string_view event, CallKind kind, std::string_view ref,
                                       std::string body);
InstanceId FirebaseREST_Database_DELETE(std::string_view event, CallKind kind, std::string_view ref);

/// Writes (PUT, or POST under a generated key when push is true).
InstanceId Firebase_RealTime_String_set(std::string_view ref, std::string_view text, bool push = false);
InstanceId Firebase_RealTime_Double_set(std::string_view ref, double number, bool push = false);
InstanceId Firebase_RealTime_Node_set(std::string_view ref, std::string_view json_text, bool push = false);
InstanceId Firebase_RealTime_Timestamp_set(std::string_view ref, bool push = false);

/// Listeners (poll every second by default; remove them with Firebase_RealTime_Listener_remove).
InstanceId Firebase_RealTime_String_read(std::string_view ref);
InstanceId Firebase_RealTime_Double_read(std::string_view ref);
InstanceId Firebase_RealTime_Node_read(std::string_view ref);
/// One-shot reads.
InstanceId Firebase_RealTime_String_read_once(std::string_view ref);
InstanceId Firebase_RealTime_Double_read_once(std::string_view ref);
InstanceId Firebase_RealTime_Node_read_once(std::string_view ref);
InstanceId Firebase_RealTime_Reference_delete(std::string_view ref);
InstanceId Firebase_RealTime_Reference_exists(std::string_view ref);

/// The query of an ordered read. Order kind: 0 by the child `order_key`, 1 by key, 2 by value,
/// other: none. Filter kinds: 0 startAt, 1 endAt, 2 equalTo, other: none; a filter value is a
/// text (sent quoted) or a number. Limit kind: 0 limitToFirst, 1 limitToLast, other: none.
struct ListQuery {
  int order_kind = -1;
  std::string order_key;
  int filter_kind = -1;
  nlohmann::json filter_value = "";
  int filter2_kind = -1;
  nlohmann::json filter2_value = "";
  int limit_kind = -1;
  double limit_value = 0;
};

/// Ordered list reads: a listener ("RealTime_List_start_REST") and a one-shot
/// ("RealTime_List_start_once_REST").
InstanceId Firebase_RealTime_List_read(const ListQuery& query, std::string_view ref);
InstanceId Firebase_RealTime_List_read_once(const ListQuery& query, std::string_view ref);
/// The same with the nine parameters in the order the game's scripts pass them.
InstanceId Firebase_RealTime_List_read(int order_kind, std::string_view order_key, int filter_kind,
                                       const nlohmann::json& filter_value, int filter2_kind,
                                       const nlohmann::json& filter2_value, int limit_kind,
                                       double limit_value, std::string_view ref);
InstanceId Firebase_RealTime_List_read_once(int order_kind, std::string_view order_key, int filter_kind,
                                            const nlohmann::json& filter_value, int filter2_kind,
                                            const nlohmann::json& filter2_value, int limit_kind,
                                            double limit_value, std::string_view ref);

/// An ordered GET (header X-Firebase-Decoding: 1) of `kind` with that event; extra is the Reference.
InstanceId FirebaseREST_Database_Ordened(std::string_view event, CallKind kind,
                                        const ListQuery& query, std::string_view ref);
/// The ordered read's URL: the Reference's URL followed by the query parameters, in order.
std::string ordered_list_url(Game& game, const ListQuery& query, std::string_view ref);
/// Appends "name=value" to a URL with "?" or "&" as it needs.
std::string FirebaseREST_URL_nextInfo(std::string_view url, std::string_view info);

/// Publishes a list reply from inside `self`: start, one item per qualifying member, end.
void FirebaseREST_Ordened(Instance& self, std::string_view start_event, std::string_view item_event,
                          std::string_view end_event, std::string_view ref, std::string_view body);

}  // namespace dd
