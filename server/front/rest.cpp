// The /db/ service.
//   serialisation   wire_json and the array rule
//   ordering        key order, value classes, the Query and its filters
//   the handler     path and method, credentials, GET (reads, queries, shallow), writes
//
// Request flow: parse the path and the query (400 on anything malformed,
// before the tree is touched), find who is asking (admin secret, ID token, nobody), then read
// under the read lock or write through Database::transact, where server values are resolved,
// rules and if-match are checked and the SQLite commit happens, all under the writer lock.

#include "server/core/untrusted_json.h"
#include "server/front/rest.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>

#include "server/auth/tokens.h"
#include "server/core/context.h"
#include "server/core/log.h"
#include "server/core/rate_limit.h"
#include "server/db/database.h"
#include "server/front/stream_hub.h"
#include "server/http/router.h"
#include "server/referee/code_owners.h"
#include "server/referee/referee.h"
#include "server/rules/rules.h"

namespace dd::server {

using nlohmann::json;

namespace {

const char kPermissionDenied[] = "Permission denied";
const char kBadJson[] = "Invalid data; couldn't parse JSON object, array, or value.";

// ---- serialisation -------------------------------------------------------------------------

bool array_index(const std::string& key, std::size_t* out) {
  if (key.empty() || key.size() > 9) return false;
  if (key.size() > 1 && key[0] == '0') return false;
  std::size_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::size_t>(c - '0');
  }
  *out = v;
  return true;
}

void newline(std::string& out, int indent) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * 2, ' ');
}

void write_wire(const json& v, bool pretty, bool convert, int level, std::string& out) {
  if (!v.is_object() || v.empty()) {
    out += v.is_object() ? "{}" : v.dump();
    return;
  }
  if (convert) {
    std::size_t max = 0, idx = 0;
    bool all = true;
    for (const auto& [key, _] : v.items()) {
      if (!array_index(key, &idx)) {
        all = false;
        break;
      }
      max = std::max(max, idx);
    }
    if (all && max < 2 * v.size()) {
      std::vector<const json*> slots(max + 1, nullptr);
      for (const auto& [key, child] : v.items()) {
        array_index(key, &idx);
        slots[idx] = &child;
      }
      out += '[';
      for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i) out += ',';
        if (pretty) newline(out, level + 1);
        if (slots[i]) write_wire(*slots[i], pretty, convert, level + 1, out);
        else out += "null";
      }
      if (pretty) newline(out, level);
      out += ']';
      return;
    }
  }
  out += '{';
  bool first = true;
  for (const auto& [key, child] : v.items()) {
    if (!first) out += ',';
    first = false;
    if (pretty) newline(out, level + 1);
    out += json(key).dump();
    out += pretty ? " : " : ":";
    write_wire(child, pretty, convert, level + 1, out);
  }
  if (pretty) newline(out, level);
  out += '}';
}

// ---- ordering ------------------------------------------------------------------------------

std::optional<std::int64_t> key_as_int(const std::string& key) {
  // -?(0*)\d{1,10} within the 32-bit range.
  std::size_t i = 0;
  bool neg = false;
  if (i < key.size() && key[i] == '-') {
    neg = true;
    ++i;
  }
  std::size_t digits_start = i;
  while (i < key.size() && key[i] == '0' && i + 1 < key.size()) ++i;
  std::size_t sig = i;
  if (digits_start == key.size()) return std::nullopt;
  for (std::size_t j = digits_start; j < key.size(); ++j)
    if (key[j] < '0' || key[j] > '9') return std::nullopt;
  if (key.size() - sig > 10) return std::nullopt;
  std::int64_t v = 0;
  for (std::size_t j = sig; j < key.size(); ++j) v = v * 10 + (key[j] - '0');
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

int value_rank(const json* v) {
  if (!v || v->is_null()) return 1;
  if (v->is_boolean()) return v->get<bool>() ? 3 : 2;
  if (v->is_number()) return 4;
  if (v->is_string()) return 5;
  return 6;
}

// Order of two ordering values, ignoring keys.
int compare_values(const json* a, const json* b) {
  int ra = value_rank(a), rb = value_rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 4 || ra == 5) {
    if (*a < *b) return -1;
    if (*b < *a) return 1;
  }
  return 0;
}

struct Query {
  enum class Order { none, key, value, priority, child } order = Order::none;
  Path child;
  std::string child_name;
  std::optional<json> start_at, end_at, equal_to;
  std::optional<std::size_t> limit_first, limit_last;
  bool filtered() const {
    return start_at || end_at || equal_to || limit_first || limit_last;
  }
};

struct Entry {
  const std::string* key;
  const json* value;
  const json* order;  // ordering value (child, value); unused for key order
};

Path split_slash_path(const std::string& text, std::string* problem) {
  Path out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    std::string key = text.substr(start, slash - start);
    if (!key.empty()) {
      std::string p = key_problem(key);
      if (!p.empty() && problem && problem->empty()) *problem = p;
      out.push_back(std::move(key));
    }
    start = slash + 1;
  }
  return out;
}

// "3ms", "10s", "2min": the read timeout a client may ask for, in milliseconds; nullopt when the
// text has another form or asks for more than 15 minutes (the hosted service's limit).
std::optional<std::int64_t> parse_timeout_ms(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::int64_t n = std::stoll(text.substr(0, digits));
  std::string unit = text.substr(digits);
  std::int64_t ms = unit == "ms" ? n : unit == "s" ? n * 1000 : unit == "min" ? n * 60'000 : -1;
  if (ms < 0 || ms > 15 * 60'000) return std::nullopt;
  return ms;
}

// ---- the handler ---------------------------------------------------------------------------

// The uid in an auth value ("" when there is none or it is not a text).
std::string uid_of(const json& auth) {
  if (!auth.is_object()) return "";
  auto it = auth.find("uid");
  return it != auth.end() && it->is_string() ? it->get<std::string>() : "";
}

struct Caller {
  bool admin = false;
  std::shared_ptr<const json> token_auth;  // what a verified ID token gives, shared with the token memory
  json override_auth;                        // what auth_variable_override names
  /// The rules' auth: null = unauthenticated.
  const json& auth() const { return token_auth ? *token_auth : override_auth; }
};

class DatabaseService {
 public:
  explicit DatabaseService(ServerContext& ctx) : ctx_(ctx) {}

  /// Answers `req` through `reply`: at once, or (a write) once the database has decided it.
  void handle(const HttpRequest& req, const Replier& reply) {
    if (auto res = start(req, reply)) reply.send(std::move(*res));
  }

 private:
  // The answer when it is known at once; nullopt when a write was submitted and answers later.
  std::optional<HttpResponse> start(const HttpRequest& req, const Replier& reply) {
    // Path: "/db" + "/<k1>/<k2>.json", the root "/db/.json", a trailing slash allowed.
    std::string rest = req.path.substr(3);
    if (rest.size() < 6 || rest.compare(rest.size() - 5, 5, ".json") != 0 || rest[0] != '/')
      return json_error(404, "Not found: database paths end in .json (the root is /db/.json).");
    rest.resize(rest.size() - 5);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    Path path;
    std::size_t start = 1;
    while (start <= rest.size() && rest.size() > 0) {
      auto slash = rest.find('/', start);
      if (slash == std::string::npos) slash = rest.size();
      std::string key = rest.substr(start, slash - start);
      std::string problem = key_problem(key);
      if (!problem.empty()) return json_error(400, "Invalid path " + json(rest).dump(-1, ' ', false, json::error_handler_t::replace) + ": " + problem + ".");
      path.push_back(std::move(key));
      start = slash + 1;
    }
    if (path.size() > kMaxDepth)
      return json_error(400, "Invalid path: more than " + std::to_string(kMaxDepth) + " keys deep.");

    std::string method = req.method;
    if (method == "POST") {
      const std::string* ov = req.header("x-http-method-override");
      if (!ov) ov = req.param("x-http-method-override");
      if (ov) method = *ov;
      std::transform(method.begin(), method.end(), method.begin(), ::toupper);
    }
    if (method != "GET" && method != "PUT" && method != "POST" && method != "PATCH" && method != "DELETE") {
      auto r = json_error(405, "Method not allowed: " + method + ".");
      r.headers.emplace_back("Allow", "GET, PUT, POST, PATCH, DELETE");
      return r;
    }

    bool pretty = false, silent = false;
    if (const std::string* print = req.param("print")) {
      if (*print == "pretty") pretty = true;
      else if (*print == "silent") silent = true;
      else return json_error(400, "print must be pretty or silent.");
    }
    bool want_etag = false;
    if (const std::string* e = req.header("x-firebase-etag")) want_etag = *e == "true";
    const std::string* if_match = req.header("if-match");
    if (const std::string* t = req.param("timeout"); t && !parse_timeout_ms(*t))
      return json_error(400, "timeout must be a number with the unit ms, s or min, at most 15min.");
    if (req.param("callback"))
      return json_error(400, "callback (JSONP) is not supported; read with a plain GET.");
    const std::string* accept = req.header("accept");
    const bool stream = method == "GET" && accept && accept->find("text/event-stream") != std::string::npos;
    if (stream && !ctx_.streams)
      return json_error(406, "Streaming (text/event-stream) is not supported by this server; poll with GET instead.");

    Caller caller;
    if (auto error = identify(req, caller)) return *error;
    if (stream) return listen(req, path, caller, reply);

    Context c{req, path, method, pretty, silent, want_etag, if_match, caller};
    if (method == "GET") return get(c);
    // An account has its own allowance, and so has its address, for all the accounts behind it.
    if (!caller.admin && ctx_.limits &&
        ((caller.auth().is_object() && !ctx_.limits->writes.allow(uid_of(caller.auth()), ctx_.now_ms())) ||
         !ctx_.limits->address_writes.allow(peer_address(req.peer), ctx_.now_ms()))) {
      HttpResponse busy = json_error(429, "Too many writes; try again in a moment.");
      busy.headers.emplace_back("Retry-After", "1");
      return busy;
    }
    return write(c, reply);
  }

  struct Context {
    const HttpRequest& req;
    const Path& path;
    const std::string& method;
    bool pretty, silent, want_etag;
    const std::string* if_match;
    const Caller& caller;
  };

  // The credential: the auth parameter, else "Authorization: Bearer <ID token or admin secret>".
  static std::string credential_of(const HttpRequest& req) {
    std::string credential;
    if (const std::string* auth = req.param("auth")) credential = *auth;
    if (credential.empty()) credential = bearer_credential(req);
    return credential;
  }

  std::optional<HttpResponse> identify(const HttpRequest& req, Caller& caller) {
    const std::string credential = credential_of(req);
    const std::string* override_text = req.param("auth_variable_override");
    if (credential.empty()) {
      if (override_text) return json_error(401, "auth_variable_override needs the admin secret.");
      return std::nullopt;
    }
    if (ctx_.is_admin_secret(credential)) {
      caller.admin = true;
      // An admin client asking for reduced rights: the rules run as the auth it names.
      if (override_text) {
        json as = parse_untrusted_json(*override_text).value_or(json::value_t::discarded);
        if (!as.is_null() && !as.is_object())
          return json_error(400, "auth_variable_override must be a JSON object or null.");
        caller.admin = false;
        caller.override_auth = std::move(as);
      }
      return std::nullopt;
    }
    if (override_text) return json_error(401, "auth_variable_override needs the admin secret.");
    if (ctx_.tokens) {
      TokenCheck check = ctx_.tokens->verify_shared(credential, ctx_.now_ms() / 1000, &caller.token_auth);
      if (check == TokenCheck::expired) return json_error(401, "Auth token is expired");
      if (check == TokenCheck::ok) return std::nullopt;
    }
    return json_error(401, "Could not parse auth token.");
  }

  static std::string bearer_credential(const HttpRequest& req) {
    const std::string* h = req.header("authorization");
    static const std::string kScheme = "Bearer ";
    if (!h || h->compare(0, kScheme.size(), kScheme) != 0) return "";
    return h->substr(kScheme.size());
  }

  bool may_read(const Caller& caller, const Path& path, const json& root) const {
    if (caller.admin) return true;
    if (auto rules = ctx_.rules.get()) return rules->can_read(path, caller.auth(), root, ctx_.now_ms());
    return false;
  }

  bool may_write(const Caller& caller, const std::vector<Write>& resolved, const json& root) const {
    if (auto rules = ctx_.rules.get()) return rules->can_write(resolved, caller.auth(), root, ctx_.now_ms());
    return false;
  }

  bool has_index(const Path& path, const std::string& name) const {
    if (auto rules = ctx_.rules.get()) return rules->has_index(path, name);
    return false;
  }

  std::optional<HttpResponse> parse_query(const HttpRequest& req, Query& q, const Path& path) {
    auto literal = [&](const char* name, std::optional<json>& out) -> std::optional<HttpResponse> {
      const std::string* text = req.param(name);
      if (!text) return std::nullopt;
      json v = parse_untrusted_json(*text).value_or(json::value_t::discarded);
      if (v.is_discarded() || v.is_object() || v.is_array())
        return json_error(400, std::string(name) + " must be a JSON string, number, boolean or null.");
      out = std::move(v);
      return std::nullopt;
    };
    auto limit = [&](const char* name, std::optional<std::size_t>& out) -> std::optional<HttpResponse> {
      const std::string* text = req.param(name);
      if (!text) return std::nullopt;
      json v = parse_untrusted_json(*text).value_or(json());
      if (!v.is_number_integer() || v.get<std::int64_t>() <= 0)
        return json_error(400, std::string(name) + " must be a positive integer.");
      out = v.get<std::size_t>();
      return std::nullopt;
    };
    for (const char* unsupported : {"startAfter", "endBefore"})
      if (req.param(unsupported))
        return json_error(400, std::string(unsupported) + " is not supported; use startAt or endAt.");
    if (auto e = literal("startAt", q.start_at)) return e;
    if (auto e = literal("endAt", q.end_at)) return e;
    if (auto e = literal("equalTo", q.equal_to)) return e;
    if (auto e = limit("limitToFirst", q.limit_first)) return e;
    if (auto e = limit("limitToLast", q.limit_last)) return e;
    if (q.limit_first && q.limit_last) return json_error(400, "Only one of limitToFirst and limitToLast may be given.");
    if (q.equal_to && (q.start_at || q.end_at))
      return json_error(400, "equalTo cannot be combined with startAt or endAt.");
    const std::string* order = req.param("orderBy");
    if (!order) {
      if (q.filtered()) return json_error(400, "orderBy must be defined when other query parameters are defined");
      return std::nullopt;
    }
    json o = parse_untrusted_json(*order).value_or(json());
    if (!o.is_string()) return json_error(400, "orderBy must be a JSON string, such as \"$key\".");
    std::string name = o.get<std::string>();
    if (name == "$key") {
      q.order = Query::Order::key;
      for (const auto* b : {&q.start_at, &q.end_at, &q.equal_to})
        if (*b && !(*b)->is_string()) return json_error(400, "Provided key index type is invalid, must be string");
      return std::nullopt;
    }
    if (name == "$priority") {
      q.order = Query::Order::priority;
      return std::nullopt;
    }
    std::string index_name;
    if (name == "$value") {
      q.order = Query::Order::value;
      index_name = ".value";
    } else {
      std::string problem;
      q.child = split_slash_path(name, &problem);
      if (q.child.empty() || !problem.empty()) return json_error(400, "orderBy names an invalid child: " + o.dump() + ".");
      q.order = Query::Order::child;
      q.child_name = join_path(q.child);
      index_name = q.child_name;
    }
    if (!has_index(path, index_name))
      return json_error(400, "Index not defined, add \".indexOn\": \"" + index_name + "\", for path \"/" +
                                 join_path(path) + "\", to the rules");
    return std::nullopt;
  }

  // Children of `node` that pass the query, in order.
  std::vector<Entry> run_query(const json& node, const Query& q) {
    std::vector<Entry> entries;
    if (!node.is_object()) return entries;
    entries.reserve(node.size());
    for (const auto& [key, child] : node.items()) {
      const json* order = nullptr;
      if (q.order == Query::Order::value) order = &child;
      else if (q.order == Query::Order::child) order = find_node(child, q.child);
      entries.push_back({&key, &child, order});
    }
    bool by_key = q.order == Query::Order::key || q.order == Query::Order::priority;
    auto less = [&](const Entry& a, const Entry& b) {
      if (!by_key) {
        int c = compare_values(a.order, b.order);
        if (c) return c < 0;
      }
      return compare_keys(*a.key, *b.key) < 0;
    };
    std::sort(entries.begin(), entries.end(), less);
    // Compares an entry's ordering value with a bound.
    auto cmp = [&](const Entry& e, const json& bound) {
      if (q.order == Query::Order::key) return compare_keys(*e.key, bound.get<std::string>());
      if (q.order == Query::Order::priority) return bound.is_null() ? 0 : -1;  // no node has a priority
      return compare_values(e.order, &bound);
    };
    std::vector<Entry> kept;
    for (const auto& e : entries) {
      if (q.equal_to && cmp(e, *q.equal_to) != 0) continue;
      if (q.start_at && cmp(e, *q.start_at) < 0) continue;
      if (q.end_at && cmp(e, *q.end_at) > 0) continue;
      kept.push_back(e);
    }
    if (q.limit_first && kept.size() > *q.limit_first) kept.resize(*q.limit_first);
    if (q.limit_last && kept.size() > *q.limit_last) kept.erase(kept.begin(), kept.end() - static_cast<long>(*q.limit_last));
    return kept;
  }

  // A signed-in player reading a code entry may be its owner listening for a friend's match.
  void note_code_reader(const Path& path, const Caller& caller) {
    const std::string code = code_of_entry(path);
    const std::string uid = uid_of(caller.auth());
    if (!code.empty() && !uid.empty()) code_owners_.saw_reader(code, uid, ctx_.now_ms());
  }

  HttpResponse get(const Context& c) {
    const HttpRequest& req = c.req;
    if (c.if_match) return json_error(400, "if-match is supported only with PUT and DELETE.");
    bool shallow = false;
    if (const std::string* s = req.param("shallow")) {
      if (*s == "true") shallow = true;
      else if (*s != "false") return json_error(400, "shallow must be true or false.");
    }
    bool convert = true;
    if (const std::string* f = req.param("format")) convert = *f != "export";
    Query q;
    if (auto e = parse_query(req, q, c.path)) return *e;
    if (shallow && (q.order != Query::Order::none || q.filtered()))
      return json_error(400, "shallow cannot be combined with orderBy or other query parameters.");

    HttpResponse res;
    bool denied = false;
    const std::string* if_none_match = req.header("if-none-match");
    ctx_.db->read_root([&](const json& root) {
      if (!may_read(c.caller, c.path, root)) {
        denied = true;
        return;
      }
      const json* node = find_node(root, c.path);
      if (c.want_etag || if_none_match) {
        std::string etag = content_etag(node);
        res.headers.emplace_back("ETag", etag);
        if (if_none_match && *if_none_match == etag) {
          res.status = 304;  // the client's copy is current
          return;
        }
      }
      if (c.silent) return;
      if (!node) {
        res.body = "null";
      } else if (shallow) {
        if (node->is_object()) {
          json keys = json::object();
          for (const auto& [key, _] : node->items()) keys[key] = true;
          res.body = wire_json(keys, c.pretty, false);
        } else {
          res.body = wire_json(*node, c.pretty);
        }
      } else if (q.order != Query::Order::none) {
        // Results go out as an object; the client sorts them itself.
        std::string out = "{";
        bool first = true;
        for (const auto& e : run_query(*node, q)) {
          if (!first) out += ',';
          first = false;
          if (c.pretty) newline(out, 1);
          out += json(*e.key).dump();
          out += c.pretty ? " : " : ":";
          write_wire(*e.value, c.pretty, convert, 1, out);
        }
        if (c.pretty && !first) newline(out, 0);
        out += '}';
        res.body = std::move(out);
      } else {
        res.body = wire_json(*node, c.pretty, convert);
      }
    });
    if (denied) return json_error(401, kPermissionDenied);
    if (!c.caller.admin) note_code_reader(c.path, c.caller);  // outside the tree's lock
    if (c.silent && res.status != 304) res.status = 204;
    return res;
  }

  // An event stream of the value at `path`: refused like a read before any event, then handed
  // to the stream hub, which sends the first put and every change after it.
  std::optional<HttpResponse> listen(const HttpRequest& req, const Path& path, const Caller& caller, const Replier& reply) {
    for (const char* name : {"orderBy", "startAt", "endAt", "equalTo", "limitToFirst", "limitToLast", "shallow"})
      if (req.param(name))
        return json_error(400, std::string(name) + " is not supported on an event stream; listen to the whole path.");
    bool denied = false;
    ctx_.db->read_root([&](const json& root) { denied = !may_read(caller, path, root); });
    if (denied) return json_error(401, kPermissionDenied);
    StreamListener who;
    who.path = path;
    who.admin = caller.admin;
    who.auth = caller.auth();
    // An ID token is checked again for as long as the stream lasts; the admin secret is not.
    const std::string credential = credential_of(req);
    if (caller.token_auth) who.credential = credential;
    HttpResponse head;
    head.content_type = "text/event-stream; charset=utf-8";
    ctx_.streams->open(std::move(who), reply.stream(std::move(head)));
    return std::nullopt;
  }

  // What a write keeps while the database decides and commits it.
  struct WriteJob {
    Path path;
    std::string method;
    bool pretty = false, silent = false, want_etag = false;
    std::optional<std::string> if_match;
    Caller caller;
    json body;               // as sent, for a PATCH (its reply echoes its keys)
    bool clears = false;     // a DELETE, or a PUT of null
    std::string push_name;   // POST
    bool conflict = false;   // if-match failed: answer with the current value and its tag
    std::string conflict_etag, conflict_body;
    Replier reply;
  };

  std::optional<HttpResponse> write(const Context& c, const Replier& reply) {
    const HttpRequest& req = c.req;
    const std::string& method = c.method;
    if (c.if_match && method != "PUT" && method != "DELETE")
      return json_error(400, "if-match is supported only with PUT and DELETE.");
    auto job = std::make_shared<WriteJob>();
    json& body = job->body;
    if (method != "DELETE") {
      if (!json_nesting_within(req.body, kMaxJsonNesting))
        return json_error(400, "Invalid data; the data would be nested more than " + std::to_string(kMaxDepth) +
                                   " levels deep.");
      body = json::parse(req.body, nullptr, false);
      if (body.is_discarded()) return json_error(400, kBadJson);
    }
    std::vector<Write> writes;
    job->clears = method == "DELETE" || (method == "PUT" && body.is_null());
    if (method == "PUT") {
      writes.push_back({c.path, std::move(body)});
    } else if (method == "DELETE") {
      writes.push_back({c.path, json()});
    } else if (method == "POST") {
      job->push_name = next_push_id(ctx_.now_ms());
      Path p = c.path;
      p.push_back(job->push_name);
      if (p.size() > kMaxDepth) return json_error(400, "Invalid path: more than " + std::to_string(kMaxDepth) + " keys deep.");
      writes.push_back({std::move(p), std::move(body)});
    } else {  // PATCH
      if (!body.is_object()) return json_error(400, "Invalid data; a PATCH body must be a JSON object.");
      for (auto& [key, value] : body.items()) {
        std::string problem;
        Path rel = split_slash_path(key, &problem);
        if (!problem.empty() || rel.empty())
          return json_error(400, "Invalid data; couldn't parse key " + json(key).dump() +
                                     ". Key value can't be empty or contain $ # [ ] / or .");
        Path p = c.path;
        p.insert(p.end(), rel.begin(), rel.end());
        if (p.size() > kMaxDepth) return json_error(400, "Invalid path: more than " + std::to_string(kMaxDepth) + " keys deep.");
        writes.push_back({std::move(p), value});
      }
      // Two paths where one lies inside the other would make the result depend on their order.
      for (std::size_t i = 0; i < writes.size(); ++i)
        for (std::size_t j = 0; j < writes.size(); ++j) {
          const Path& a = writes[i].path;
          const Path& b = writes[j].path;
          if (i != j && a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin()))
            return json_error(400, "Invalid data; the update path /" + join_path(a) + " contains the path /" +
                                       join_path(b) + ".");
        }
    }
    job->path = c.path;
    job->method = method;
    job->pretty = c.pretty;
    job->silent = c.silent;
    job->want_etag = c.want_etag;
    if (c.if_match) job->if_match = *c.if_match;
    job->caller = c.caller;
    job->reply = reply;

    // Runs on the database's decider, against the tree with every write accepted before it.
    auto check = [this, job](const std::vector<Write>& resolved, const json& root, WriteResult& r) {
      if (job->if_match) {
        const json* node = find_node(root, job->path);
        std::string current = content_etag(node);
        if (current != *job->if_match) {
          job->conflict = true;
          job->conflict_etag = current;
          job->conflict_body = node ? wire_json(*node, job->pretty) : "null";
          r.status = 412;
          r.error = "ETag mismatch";
          return false;
        }
      }
      if (job->caller.admin) return true;
      if (!may_write(job->caller, resolved, root)) {
        r.status = 401;
        r.error = kPermissionDenied;
        return false;
      }
      // Granted by the rules; a match must still stay a game the game's own rules can reach.
      const std::string uid = uid_of(job->caller.auth());
      std::string problem;
      if (ctx_.config.referee) {
        problem = match_write_problem(resolved, root, uid);
        if (problem.empty()) problem = code_entry_problem(resolved, root, uid, code_owners_, ctx_.now_ms());
      }
      if (!problem.empty()) {
        r.status = 400;
        r.error = "Refused: " + problem + ".";
        return false;
      }
      // Clearing one's code entry, as its owner does before listening, counts as reading it.
      if (job->clears) note_code_reader(job->path, job->caller);
      return true;
    };
    // Called on a database thread: the rest (hooks, the reply) runs on the connection's thread,
    // or on one that may wait when a hook may write.
    auto done = [this, job](WriteResult result) {
      auto shared = std::make_shared<WriteResult>(std::move(result));
      auto finish = [this, job, shared] { job->reply.send(written(*job, *shared)); };
      if (shared->ok && ctx_.db->hooks_may_write(shared->applied)) job->reply.may_wait(std::move(finish));
      else job->reply.on_io(std::move(finish));
    };
    ctx_.db->submit(std::move(writes), nullptr, std::move(check), ctx_.now_ms(), std::move(done));
    return std::nullopt;
  }

  // The reply to a decided write; runs its hooks first when it was stored.
  HttpResponse written(const WriteJob& job, WriteResult& result) {
    if (job.conflict) {
      HttpResponse res;
      res.status = 412;
      res.body = job.conflict_body;
      res.headers.emplace_back("ETag", job.conflict_etag);
      return res;
    }
    if (!result.ok) {
      if (ctx_.log && result.status == 500) ctx_.log->line("SRV: write failed at /" + join_path(job.path) + ": " + result.error);
      return json_error(result.status, result.status == 500 ? "Internal error." : result.error);
    }
    ctx_.db->run_hooks(result.applied, job.caller.auth());

    HttpResponse res;
    const std::string& method = job.method;
    // A conditional write answers the new tag, so that its writer can go on from it.
    if ((job.want_etag || job.if_match) && method != "PATCH") res.headers.emplace_back("ETag", ctx_.db->etag(job.path));
    if (job.silent) {
      res.status = 204;
      return res;
    }
    if (method == "POST") {
      res.body = wire_json(json{{"name", job.push_name}}, job.pretty);
    } else if (method == "DELETE") {
      res.body = "null";
    } else if (method == "PUT") {
      res.body = wire_json(result.applied.front().value, job.pretty);
    } else {
      // The update echoed with its server values resolved, keyed as it was sent.
      json echo = json::object();
      std::size_t i = 0;
      for (const auto& [key, _] : job.body.items()) echo[key] = result.applied[i++].value;
      res.body = wire_json(echo, job.pretty);
    }
    return res;
  }

  ServerContext& ctx_;
  CodeOwners code_owners_;  // who listens to which friend-code entry
};

}  // namespace

std::string wire_json(const json& value, bool pretty, bool convert_arrays) {
  std::string out;
  write_wire(value, pretty, convert_arrays, 0, out);
  return out;
}

int compare_keys(const std::string& a, const std::string& b) {
  auto ia = key_as_int(a), ib = key_as_int(b);
  if (ia && ib) {
    if (*ia != *ib) return *ia < *ib ? -1 : 1;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (ia) {
    return -1;
  } else if (ib) {
    return 1;
  }
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string next_push_id(std::int64_t now_ms) {
  static const char kAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  static std::mutex mutex;
  static std::int64_t last_time = 0;
  static int last_random[12] = {};
  std::lock_guard lock(mutex);
  if (now_ms <= last_time) {
    // Same (or an earlier) millisecond: keep the time and count the random part up by one.
    now_ms = last_time;
    int i = 11;
    while (i >= 0 && last_random[i] == 63) last_random[i--] = 0;
    if (i >= 0) last_random[i]++;
  } else {
    unsigned char bytes[12];
    RAND_bytes(bytes, sizeof bytes);
    for (int i = 0; i < 12; ++i) last_random[i] = bytes[i] & 63;
    last_time = now_ms;
  }
  std::string id(20, '-');
  std::int64_t t = now_ms;
  for (int i = 7; i >= 0; --i) {
    id[static_cast<std::size_t>(i)] = kAlphabet[t & 63];
    t >>= 6;
  }
  for (int i = 0; i < 12; ++i) id[static_cast<std::size_t>(8 + i)] = kAlphabet[last_random[i]];
  return id;
}

void register_database_routes(Router& router, ServerContext& ctx) {
  auto service = std::make_shared<DatabaseService>(ctx);
  if (ctx.config.db_root) {
    // The hosted service's own addresses: /<path>.json, the root /.json. Longer prefixes (the
    // other services, /db/) still win.
    router.add_prefix_async("*", "/", [service](const HttpRequest& req, Replier reply) {
      HttpRequest at = req;
      at.path = "/db" + req.path;
      service->handle(at, reply);
    });
  }
  router.add_prefix_async("*", "/db/", [service](const HttpRequest& req, Replier reply) { service->handle(req, reply); });
  // The root also as /db.json, the form a client that appends ".json" to the base address asks for.
  router.add_prefix_async("*", "/db.json", [service](const HttpRequest& req, Replier reply) {
    if (req.path != "/db.json") {
      reply.send(json_error(404, "Not found: database paths end in .json (the root is /db/.json)."));
      return;
    }
    HttpRequest root = req;
    root.path = "/db/.json";
    service->handle(root, reply);
  });
}

}  // namespace dd::server
