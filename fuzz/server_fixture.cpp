/*
 * Runs the server's routes in-process against a small fixed game, so that fuzz targets can send
 * requests without a network. The constructor works in order: folder, database, rules, tokens,
 * routes, starting tree, and last one picture uploaded through send() itself. After that, send()
 * turns a caller and a request into a routed call and ends the process through fault() on a broken
 * answer. reset() writes back the tree saved at construction; send() never does so, so a target
 * that stored something must call it before the next input.
 */
#include "fuzz/server_fixture.h"

#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <stb/stb_image_write.h>

#include "match/core/match_core.h"
#include "server/auth/tokens.h"
#include "server/core/context.h"
#include "server/db/database.h"
#include "server/front/rest.h"
#include "server/functions/functions.h"
#include "server/http/server.h"
#include "server/rules/rules.h"
#include "server/storage/storage.h"

namespace dd::fuzz {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kNowMs = 1'766'620'800'000;  // a fixed evening, so tokens never expire
const char kAdminSecret[] = "fuzz-admin-secret";
const char kProject[] = "droplane-didizu";

std::string rules_text() {
  std::ifstream in(DD_FUZZ_SHIPPED_RULES);
  if (!in) fault(std::string("cannot read the shipped rules ") + DD_FUZZ_SHIPPED_RULES);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The game as it stands mid-evening: "u1u2" in play with u1 to move, the stranger's open match
// with its code, a private push record and notice, presence times.
json starting_game() {
  Board board{};
  json in_play = Script_Droplane_toJSON("u1", "u2", "u1", "u1", board);
  in_play["P1_wins"] = 0;
  in_play["P2_wins"] = 0;
  in_play["match"]["lastUpdate"] = kNowMs - 60'000;
  json open = Script_Droplane_toJSON("u3", "", "u3", "u3", board);
  open.erase("P2");
  open["match"]["lastUpdate"] = kNowMs - 120'000;
  auto user = [](const char* uid, const char* name, int ranking) {
    return json{{"uid", uid}, {"name", name}, {"ranking", ranking}, {"wins", 3}, {"losses", 2}, {"photo", std::string(uid) + ".png"}};
  };
  return {
      {"Users", {{"u1", user("u1", "Ana", 1016)}, {"u2", user("u2", "Bo", 984)}, {"u3", user("u3", "Cy", 1000)}}},
      {"Private",
       {{"u1", {{"FCM", {{"token", "push-token-u1"}, {"os", "Android"}}}, {"updates", {{"n1", {{"context", "u1u2"}}}}}}}}},
      {"Matchmaking",
       {{"Games", {{"u1u2", in_play}, {"open", open}}},
        {"Codes", {{"ABCD", "open"}}},
        {"visiblePlayers", {{"u1", kNowMs - 5'000}, {"u2", kNowMs - 9'000}}}}},
      {"versions", {{"android", 7}, {"ios", 7}}},
  };
}

// A 4 x 4 picture, as the game uploads one.
std::string small_png() {
  // 4 * 4 pixels of 3 channels make 48 bytes, all the same grey; the stride passed below is 4 * 3
  // = 12 bytes per row.
  std::vector<unsigned char> pixels(4 * 4 * 3, 0x80);
  std::string out;
  // Appends rather than assigns, so the result is whole however many pieces the writer hands over.
  auto append = [](void* context, void* data, int n) { static_cast<std::string*>(context)->append(static_cast<char*>(data), n); };
  stbi_write_png_to_func(append, &out, 4, 4, 3, pixels.data(), 4 * 3);
  return out;
}

}  // namespace

// Byte 7 gives 7 % 5 = 2, player_one. Targets that pack a second choice into the same byte take it
// from byte / kCallerCount, here 1, so the two choices stay independent.
Caller caller_from(std::uint8_t byte) { return static_cast<Caller>(byte % kCallerCount); }

// Owns what ctx refers to by raw pointer (db and tokens), so both must outlive any dispatch
// through the router.
struct FuzzServer::Impl {
  fs::path folder;
  std::unique_ptr<server::Database> db;
  std::shared_ptr<const server::Rules> rules;
  std::string rules_text;
  std::unique_ptr<server::TokenVerifier> tokens;
  server::ServerContext ctx;
  server::Router router;
  json start;
  // Indexed by the Caller value; the entries for nobody and admin stay empty.
  std::string id_tokens[kCallerCount];
};

FuzzServer& FuzzServer::instance() {
  static FuzzServer server;
  return server;
}

FuzzServer::FuzzServer() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string; afterwards
  // it holds the real folder name.
  std::string pattern = (fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string()) + "/droplane-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) fault("cannot make a folder for the database");
  s.folder = pattern;

  std::string error;
  s.db = server::Database::open((s.folder / "database.sqlite").string(), &error);
  if (!s.db) fault("cannot open the database: " + error);
  s.rules_text = rules_text();
  auto parsed = server::Rules::parse(s.rules_text, &error);
  if (!parsed) fault("the shipped rules do not parse: " + error);
  s.rules = std::make_shared<const server::Rules>(std::move(*parsed));
  s.tokens = std::make_unique<server::TokenVerifier>(std::string(32, 'k'), kProject);

  s.ctx.config.data_dir = s.folder.string();
  s.ctx.config.admin_secret = kAdminSecret;
  s.ctx.config.bucket = std::string(kProject) + ".appspot.com";
  s.ctx.db = s.db.get();
  s.ctx.rules.set(s.rules, s.rules_text);
  s.ctx.tokens = s.tokens.get();
  s.ctx.now_ms = [] { return kNowMs; };
  server::register_database_routes(s.router, s.ctx);
  server::register_function_routes(s.router, s.ctx);
  server::register_storage_routes(s.router, s.ctx);

  // In the order of Caller, which must change together with this list; the loop starts at 2
  // because nobody and admin have no ID token.
  const char* uids[kCallerCount] = {"", "", "u1", "u2", "u3"};
  for (int i = 2; i < kCallerCount; ++i)
    s.id_tokens[i] = s.tokens->sign_id_token(uids[i], "anonymous", kNowMs / 1000 - 600, kNowMs / 1000 - 60, 3600);

  // The empty path addresses the root, so this one write sets the whole tree. It is read back
  // next, so that start has the database's stored form and not the literal's.
  if (!s.db->apply({{{}, starting_game()}}, &error, kNowMs)) fault("cannot store the starting game: " + error);
  s.start = s.db->get({});
  // Player one's picture, so that metadata, download tokens and the rendition can be asked for.
  const std::string upload = "/v0/b/" + s.ctx.config.bucket + "/o?name=u1.png&uploadType=media";
  // Needs the routes and player one's token from above. send() works on impl_ directly; going
  // through instance() here would re-enter the static that is still being built.
  if (send("POST", upload, small_png(), Caller::player_one).status != 200) fault("cannot upload the starting picture");
}

FuzzServer::~FuzzServer() {
  // The database goes first, so that it is closed before its files are deleted. The error_code
  // overload keeps a failed removal from throwing out of the destructor.
  impl_->db.reset();
  std::error_code ec;
  fs::remove_all(impl_->folder, ec);
}

server::HttpResponse FuzzServer::send(const std::string& method, const std::string& target, std::string body, Caller who,
                                      const std::string& header) {
  Impl& s = *impl_;
  server::HttpRequest req;
  req.method = method;
  req.target = target;
  // The database takes the credential in the query, storage from the Authorization header.
  const std::string credential = who == Caller::admin ? kAdminSecret : s.id_tokens[static_cast<int>(who)];
  // The rfind test means "does not start with /v0/". Player one on /db/Users/u1.json gets ?auth=
  // added, and &auth= if the target already has a query; on /v0/ the token goes into the header
  // instead. The admin secret goes into the query on either kind of path.
  if (who == Caller::admin || (who != Caller::nobody && target.rfind("/v0/", 0) != 0))
    req.target += (target.find('?') == std::string::npos ? "?auth=" : "&auth=") + credential;
  else if (who != Caller::nobody)
    req.headers["authorization"] = "Firebase " + credential;
  // "If-Match: abc" is stored as "if-match" with "abc"; a line without a colon is ignored. This
  // runs after the credential is set, so an Authorization line from the input replaces the
  // caller's own.
  if (std::size_t colon = header.find(':'); colon != std::string::npos) {
    std::string name = header.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t start = header.find_first_not_of(' ', colon + 1);
    req.headers[name] = start == std::string::npos ? "" : header.substr(start);
  }
  req.body = std::move(body);
  req.peer = "127.0.0.1:40000";
  // Parsed only now, because the credential has just become part of the target's query.
  if (!server::parse_request_target(req.target, req)) return server::json_error(400, "Malformed percent-encoding in the request address.");
  server::HttpResponse res;
  try {
    res = s.router.dispatch(req);
  } catch (const std::exception& e) {
    fault(method + " " + target + " threw: " + e.what());
  }
  static const bool trace = std::getenv("DD_FUZZ_TRACE") != nullptr;
  // Printed ahead of the checks below, so an answer that ends the process still shows up in the
  // trace.
  if (trace) std::fprintf(stderr, "%s %s -> %d %s\n", method.c_str(), target.c_str(), res.status, res.body.substr(0, 300).c_str());
  if (res.status == 500) fault(method + " " + target + " answered 500: " + res.body);
  // Matches by prefix, so a charset after the type still counts. With exceptions turned off, parse
  // returns a discarded value for bad JSON; an empty body is let through.
  if (res.status == 200 && res.content_type.rfind("application/json", 0) == 0 && !res.body.empty() &&
      json::parse(res.body, nullptr, false).is_discarded())
    fault(method + " " + target + " answered 200 with a body that is not JSON: " + res.body.substr(0, 200));
  return res;
}

void FuzzServer::reset() {
  std::string error;
  // Replaces the root, so keys added by an input vanish as well as changed ones coming back.
  if (!impl_->db->apply({{{}, impl_->start}}, &error, kNowMs)) fault("cannot restore the starting game: " + error);
}

server::Database& FuzzServer::database() { return *impl_->db; }
const server::Rules& FuzzServer::rules() const { return *impl_->rules; }
std::int64_t FuzzServer::now_ms() const { return kNowMs; }
const json& FuzzServer::starting_tree() const { return impl_->start; }

json FuzzServer::auth(Caller who) const {
  if (who == Caller::nobody || who == Caller::admin) return json();
  json out;
  // Checked against the same fixed clock the tokens were signed for, so a refusal means the
  // fixture is broken, not the input.
  if (impl_->tokens->verify(impl_->id_tokens[static_cast<int>(who)], kNowMs / 1000, &out) != server::TokenCheck::ok)
    fault("the fixture's own token is refused");
  return out;
}

// A view, not a copy: it is valid only as long as the fuzzer's buffer.
std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// "a\nb\nc" gives "a" and "b\nc", so a second call on the rest peels off the next line. A carriage
// return before the newline stays in the first part.
std::pair<std::string_view, std::string_view> split_first_line(std::string_view text) {
  std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return {text, {}};
  return {text.substr(0, newline), text.substr(newline + 1)};
}

void fault(const std::string& what) {
  std::fprintf(stderr, "FUZZ FAULT: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace dd::fuzz
