/*
 * Turns database operations into REST requests and their replies into published result rows. An
 * operation names an event, prepares a body and goes through database_call, or through
 * FirebaseREST_Database_Ordened for lists; both build the URL, create the request object, keep the
 * Reference as its extra and attach the continuation that database_row picks for the event. Once
 * the reply is in, that continuation publishes a value and an exists flag. The event string ties
 * the two halves together, so its spelling must agree between the operation and database_row.
 */
#include "backend/database.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "backend/backend_game.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/log/log.h"

namespace dd {

using nlohmann::json;

// The first segment is joined straight onto database_url, so that setting has to bring its own
// trailing slash. The segments Users and abc then add "Users/abc.json" to it.
std::string FirebaseREST_getDatabaseURL(Game& game, std::string_view ref) {
  const auto segments = reference_segments(ref);
  if (!segments) {
    log_line("NET: a database request was given a malformed Reference");
    return "";
  }
  // No key in the database is empty, and an empty last segment would name the parent instead
  // (an empty uid turning "Users/<uid>" into all of "Users").
  for (const std::string& segment : *segments) {
    if (segment.empty()) {
      log_line("NET: a database request was given a Reference with an empty segment");
      return "";
    }
  }
  std::string url = game.settings().database_url;
  for (std::size_t i = 0; i < segments->size(); ++i) {
    if (i > 0) url += '/';
    url += url_encode_path_segment((*segments)[i]);
  }
  url += ".json";
  const std::string token = Firebase_Auth_getIdTokenLocal(game);
  // The token opens the query string, after ".json". Parameters added later look for this "?" to
  // decide whether they need "&"; without a token the URL has no query yet.
  if (!token.empty()) url += "?auth=" + url_encode(token);
  return url;
}

std::string FirebaseREST_getDatabaseURL(std::string_view ref) {
  return FirebaseREST_getDatabaseURL(backend_game(), ref);
}

namespace {
// ---- the result rows: what each database operation publishes ----

// Writes, existence checks and deletes: 1, 1 after success, 0, 0 after failure.
void flag_row(Obj_FirebaseREST_Call& self, const std::string& event, const std::string&,
              const std::string& extra, bool success) {
  FirebaseREST_asyncCall(self, event, extra, success ? 1 : 0, success ? 1 : 0);
}

void string_row(Obj_FirebaseREST_Call& self, const std::string& event, const std::string& body,
                const std::string& extra, bool success) {
  FirebaseREST_asyncCall(self, event, extra, success ? FirebaseREST_stringFIX(body) : "",
                         success ? 1 : 0);
}

// The number a reply holds: a JSON number, or a text that is wholly a finite number.
std::optional<json> number_of(const std::string& body) {
  const json parsed = parse_json(body);
  if (parsed.is_number()) return parsed;
  if (parsed.is_string()) {
    const std::string text = parsed.get<std::string>();
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so an end pointer on the terminator means
    // the whole text was read: "12.5" gives 12.5, while "12abc" is refused. The test for empty
    // text is needed because strtod leaves the pointer on the terminator there too, and isfinite
    // refuses "inf" and "nan".
    const double value = std::strtod(text.c_str(), &end);
    if (!text.empty() && end && *end == '\0' && std::isfinite(value)) return json(value);
  }
  return std::nullopt;
}

// A value that is no number is a failure (0, 0), never a number 0 that looks real.
void number_row(Obj_FirebaseREST_Call& self, const std::string& event, const std::string& body,
                const std::string& extra, bool success) {
  const auto number = success ? number_of(body) : std::nullopt;
  if (success && !number) log_line("SRV: a number read found no number");
  // A stored 0 is published as 0, 1 and a failed read as 0, 0, so receivers must look at the
  // second value before they use the first.
  FirebaseREST_asyncCall(self, event, extra, number ? *number : json(0), number ? 1 : 0);
}

void node_row(Obj_FirebaseREST_Call& self, const std::string& event, const std::string& body,
              const std::string& extra, bool success) {
  // The body goes out as the text received, with no parsing here, so the receiver parses it.
  FirebaseREST_asyncCall(self, event, extra, success ? body : "", success ? 1 : 0);
}

struct ListEvents {
  const char* start;
  const char* item;
  const char* end;
};

ReplyContinuation list_row(ListEvents names) {
  // The closure outlives this call, so the names are captured by value. Only the pointers are
  // copied, which is why they must point to string literals or other text that lasts as long as
  // the request.
  return [names](Obj_FirebaseREST_Call& self, const std::string&, const std::string& body,
                 const std::string& extra, bool success) {
    if (success) {
      FirebaseREST_Ordened(self, names.start, names.item, names.end, extra, body);
    } else {
      // Start and end are published on failure as well, so a receiver that opens a list on the
      // first and closes it on the second still gets its close.
      FirebaseREST_asyncCall(self, names.start, extra, "", 0);
      FirebaseREST_asyncCall(self, names.end, extra, "", 0);
    }
  };
}

}  // namespace

// For most operations the request's event is also the published one. Lists differ: the request
// carries RealTime_List_start_REST, and three other names are published from it. A new operation
// that needs its own result row must be added here under the exact event its request is created
// with.
ReplyContinuation database_row(std::string_view event) {
  if (event == "RealTime_String_set" || event == "RealTime_Double_set" ||
      event == "RealTime_Node_set" || event == "RealTime_Timestamp_set" ||
      event == "RealTime_Reference_exists" || event == "RealTime_Reference_delete")
    return flag_row;
  if (event == "RealTime_String_read" || event == "RealTime_String_read_once") return string_row;
  if (event == "RealTime_Double_read" || event == "RealTime_Double_read_once") return number_row;
  if (event == "RealTime_Node_read" || event == "RealTime_Node_read_once") return node_row;
  if (event == "RealTime_List_start_REST")
    return list_row({"RealTime_List_read_start", "RealTime_List_read", "RealTime_List_read_end"});
  if (event == "RealTime_List_start_once_REST")
    return list_row({"RealTime_List_read_once_start", "RealTime_List_read_once",
                     "RealTime_List_read_once_end"});
  return {};
}

namespace {
InstanceId database_call(std::string_view event, CallKind kind, std::string_view ref,
                         const char* method, std::string body) {
  Game& game = backend_game();
  Obj_FirebaseREST_Call* call = FirebaseREST_asyncFunction(
      game, event, kind, FirebaseREST_getDatabaseURL(game, ref), method, "{}", std::move(body));
  // The extra and the continuation are set only after the request object exists, so this relies on
  // the request not answering inside FirebaseREST_asyncFunction.
  call->extra = std::string(ref);
  call->continuation = database_row(event);
  return call->id();
}

InstanceId write(std::string_view event, std::string_view ref, std::string body, bool push) {
  // PUT replaces the whole value at the Reference, so sending it twice leaves one value. POST adds
  // a child below the Reference under a key made by the database, so sending it twice leaves two
  // children.
  return database_call(event, CallKind::once, ref, push ? "POST" : "PUT", std::move(body));
}
}  // namespace

InstanceId FirebaseREST_Database_GET(std::string_view event, CallKind kind, std::string_view ref) {
  return database_call(event, kind, ref, "GET", "");
}
InstanceId FirebaseREST_Database_PUT(std::string_view event, CallKind kind, std::string_view ref,
                                     std::string body) {
  return database_call(event, kind, ref, "PUT", std::move(body));
}
InstanceId FirebaseREST_Database_POST(std::string_view event, CallKind kind, std::string_view ref,
                                      std::string body) {
  return database_call(event, kind, ref, "POST", std::move(body));
}
InstanceId FirebaseREST_Database_PATCH(std::string_view event, CallKind kind, std::string_view ref,
                                       std::string body) {
  return database_call(event, kind, ref, "PATCH", std::move(body));
}
InstanceId FirebaseREST_Database_DELETE(std::string_view event, CallKind kind, std::string_view ref) {
  return database_call(event, kind, ref, "DELETE", "");
}

InstanceId Firebase_RealTime_String_set(std::string_view ref, std::string_view text, bool push) {
  // The body must be JSON, so the text is sent as a quoted and escaped literal: hello goes out as
  // "hello" with its quotes, and a text such as 12 stays a text in the database.
  return write("RealTime_String_set", ref, json_string_literal(text), push);
}
InstanceId Firebase_RealTime_Double_set(std::string_view ref, double number, bool push) {
  return write("RealTime_Double_set", ref, number_to_text(number), push);
}
InstanceId Firebase_RealTime_Node_set(std::string_view ref, std::string_view json_text, bool push) {
  // The text is sent untouched and must already be valid JSON. A bare null is valid too, and the
  // database takes a PUT of null as a removal of the node.
  return write("RealTime_Node_set", ref, std::string(json_text), push);
}
InstanceId Firebase_RealTime_Timestamp_set(std::string_view ref, bool push) {
  // The body is the database's placeholder for its own time, so the stored value comes from the
  // server's clock and not from this device's.
  return write("RealTime_Timestamp_set", ref, Firebase_DataBase_ServerValue_TIMESTAMP(), push);
}

InstanceId Firebase_RealTime_String_read(std::string_view ref) {
  return FirebaseREST_Database_GET("RealTime_String_read", CallKind::listener, ref);
}
InstanceId Firebase_RealTime_Double_read(std::string_view ref) {
  return FirebaseREST_Database_GET("RealTime_Double_read", CallKind::listener, ref);
}
InstanceId Firebase_RealTime_Node_read(std::string_view ref) {
  return FirebaseREST_Database_GET("RealTime_Node_read", CallKind::listener, ref);
}
InstanceId Firebase_RealTime_String_read_once(std::string_view ref) {
  return FirebaseREST_Database_GET("RealTime_String_read_once", CallKind::once, ref);
}
InstanceId Firebase_RealTime_Double_read_once(std::string_view ref) {
  return FirebaseREST_Database_GET("RealTime_Double_read_once", CallKind::once, ref);
}
InstanceId Firebase_RealTime_Node_read_once(std::string_view ref) {
  return FirebaseREST_Database_GET("RealTime_Node_read_once", CallKind::once, ref);
}
InstanceId Firebase_RealTime_Reference_delete(std::string_view ref) {
  return FirebaseREST_Database_DELETE("RealTime_Reference_delete", CallKind::once, ref);
}
InstanceId Firebase_RealTime_Reference_exists(std::string_view ref) {
  // This is an ordinary GET of the full value; flag_row then drops the body and publishes only
  // whether the read succeeded.
  return FirebaseREST_Database_GET("RealTime_Reference_exists", CallKind::once, ref);
}

// ---- ordered list reads ---------------------------------------------------------------------------

std::string FirebaseREST_URL_nextInfo(std::string_view url, std::string_view info) {
  // With "x.json" the info "a=1" gives "x.json?a=1", and adding "b=2" to that gives
  // "x.json?a=1&b=2". The info is appended as it is, so its value must be encoded beforehand.
  const char separator = url.find('?') == std::string_view::npos ? '?' : '&';
  return std::string(url) + separator + std::string(info);
}

namespace {
// A filter value as the query needs it: a text as a JSON string, a number as the runtime writes it.
std::string filter_literal(const json& value) {
  // The database compares by type, so the number 5 and the text "5" match different children.
  // Keeping the quotes on texts only is what preserves that difference.
  if (value.is_number()) return number_to_text(value.get<double>());
  if (value.is_string()) return json_string_literal(value.get<std::string>());
  return dump_json(value);
}

std::string add_filter(std::string url, int kind, const json& value) {
  static constexpr const char* kNames[] = {"startAt=", "endAt=", "equalTo="};
  // The kind is an index into kNames, so this check also keeps the array access in range; the
  // default of -1 leaves the URL without a filter.
  if (kind < 0 || kind > 2) return url;
  return FirebaseREST_URL_nextInfo(url, std::string(kNames[kind]) + url_encode(filter_literal(value)));
}
}  // namespace

// Parameters follow the order orderBy, first filter, second filter, limit. Ordering by the child
// color with equalTo the text red adds orderBy=%22color%22 and then equalTo=%22red%22. The
// database refuses filters and limits without an orderBy, so an order kind outside 0 to 2 suits
// only a query that has neither.
std::string ordered_list_url(Game& game, const ListQuery& query, std::string_view ref) {
  std::string url = FirebaseREST_getDatabaseURL(game, ref);
  // An empty URL marks a bad Reference and has to stay empty: adding a parameter would turn it
  // into "?orderBy=..." and hide the mark.
  if (url.empty()) return url;
  std::string order;
  switch (query.order_kind) {
    case 0: order = json_string_literal(query.order_key); break;
    // The quotes are part of the value, since orderBy takes a JSON string; the raw literal keeps
    // them, and url_encode turns each into %22.
    case 1: order = R"("$key")"; break;
    case 2: order = R"("$value")"; break;
    default: break;
  }
  if (!order.empty()) url = FirebaseREST_URL_nextInfo(url, "orderBy=" + url_encode(order));
  url = add_filter(std::move(url), query.filter_kind, query.filter_value);
  url = add_filter(std::move(url), query.filter2_kind, query.filter2_value);
  if (query.limit_kind == 0 || query.limit_kind == 1) {
    const char* name = query.limit_kind == 0 ? "limitToFirst=" : "limitToLast=";
    url = FirebaseREST_URL_nextInfo(url, name + url_encode(number_to_text(query.limit_value)));
  }
  return url;
}

InstanceId FirebaseREST_Database_Ordened(std::string_view event, CallKind kind,
                                        const ListQuery& query, std::string_view ref) {
  Game& game = backend_game();
  // The steps match those of database_call; only the URL with its query and the extra header
  // differ, so a change to how requests are set up belongs in both.
  Obj_FirebaseREST_Call* call =
      FirebaseREST_asyncFunction(game, event, kind, ordered_list_url(game, query, ref), "GET",
                                 R"({"X-Firebase-Decoding":"1"})", "");
  call->extra = std::string(ref);
  call->continuation = database_row(event);
  return call->id();
}

namespace {
ListQuery make_query(int order_kind, std::string_view order_key, int filter_kind,
                     const json& filter_value, int filter2_kind, const json& filter2_value,
                     int limit_kind, double limit_value) {
  // The values are matched to ListQuery's fields by position. Several neighbours share a type, so
  // reordering the fields there could still compile while mixing up kinds and values here.
  return ListQuery{order_kind, std::string(order_key), filter_kind, filter_value,
                   filter2_kind, filter2_value, limit_kind, limit_value};
}
}  // namespace

InstanceId Firebase_RealTime_List_read(const ListQuery& query, std::string_view ref) {
  return FirebaseREST_Database_Ordened("RealTime_List_start_REST", CallKind::listener, query, ref);
}
InstanceId Firebase_RealTime_List_read_once(const ListQuery& query, std::string_view ref) {
  return FirebaseREST_Database_Ordened("RealTime_List_start_once_REST", CallKind::once, query, ref);
}
InstanceId Firebase_RealTime_List_read(int order_kind, std::string_view order_key, int filter_kind,
                                       const json& filter_value, int filter2_kind,
                                       const json& filter2_value, int limit_kind,
                                       double limit_value, std::string_view ref) {
  return Firebase_RealTime_List_read(make_query(order_kind, order_key, filter_kind, filter_value,
                                                filter2_kind, filter2_value, limit_kind, limit_value),
                                     ref);
}
InstanceId Firebase_RealTime_List_read_once(int order_kind, std::string_view order_key,
                                            int filter_kind, const json& filter_value,
                                            int filter2_kind, const json& filter2_value,
                                            int limit_kind, double limit_value,
                                            std::string_view ref) {
  return Firebase_RealTime_List_read_once(make_query(order_kind, order_key, filter_kind,
                                                     filter_value, filter2_kind, filter2_value,
                                                     limit_kind, limit_value),
                                          ref);
}

void FirebaseREST_Ordened(Instance& self, std::string_view start_event, std::string_view item_event,
                          std::string_view end_event, std::string_view ref, std::string_view body) {
  // Start goes out before the body is parsed, and end follows whatever the body held. A reply that
  // is neither object nor array therefore gives an empty list: start and end, both with exists 1.
  FirebaseREST_asyncCall(self, start_event, ref, "", 1);
  const json list = parse_json(body);
  if (list.is_object()) {
    // Every member of an object is an item, plain values included, unlike in the array case below.
    // The json type keeps members sorted by key, so items come out in key order whatever child the
    // query ordered by. Only the value is published; the key is not passed on.
    for (const auto& [key, value] : list.items())
      FirebaseREST_asyncCall(self, item_event, ref, dump_json(value), 1);
  } else if (list.is_array()) {
    // Array replies hold the children with whole-number keys; gaps come back as nulls, and
    // only records (objects of two or more members) are items.
    for (const json& element : list)
      if (element.is_object() && element.size() >= 2)
        FirebaseREST_asyncCall(self, item_event, ref, dump_json(element), 1);
  }
  FirebaseREST_asyncCall(self, end_event, ref, "", 1);
}

}  // namespace dd
