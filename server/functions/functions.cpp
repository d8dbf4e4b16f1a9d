// The game's server functions and the server-side duties that follow database writes.
//
// Index: caller check / matchResultsUpdate (with reports that arrive before their move) /
// nudge / visible players / country / custom sign-up / notices after moves and chat messages.

#include "server/core/untrusted_json.h"
#include "server/functions/functions.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "match/core/match_core.h"
#include "server/auth/accounts.h"
#include "server/auth/tokens.h"
#include "server/core/context.h"
#include "server/core/log.h"
#include "server/core/rate_limit.h"
#include "server/db/database.h"
#include "server/front/rest.h"
#include "server/functions/presence.h"
#include "server/referee/referee.h"
#include "server/http/router.h"

namespace dd::server {

using nlohmann::json;

namespace {

constexpr std::int64_t kNudgeIntervalMs = 60'000;
// Ten seconds spans three heartbeats, so a late beat or two does not make a player vanish.
constexpr std::int64_t kPresenceFreshMs = 10'000;  // the presence heartbeat runs every 3 s
constexpr std::size_t kMaxVisiblePlayers = 50;
constexpr std::int64_t kEarlyReportWaitMs = 15'000;
constexpr double kStartRanking = 1000;
// The most points one game can move: the gain is this factor times the winner's expected chance of
// losing.
constexpr double kEloFactor = 32;

HttpResponse reply(int status, const json& body) {
  HttpResponse res;
  res.status = status;
  // The replace handler substitutes invalid UTF-8, for instance in a message that echoes a
  // function name; the default handler would throw instead.
  res.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return res;
}

// Callable-function error shape: {"error": {"status", "message"}}.
HttpResponse fail(int status, const char* code, const std::string& message) {
  return reply(status, {{"error", {{"status", code}, {"message", message}}}});
}

// Yields an empty string for a missing member, a member that is not text, and a body that is not
// an object, since find() then returns end(). Callers rely on this when they pass the null of a
// match that does not exist.
std::string text_member(const json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The match key named by "context": the JSON text (or object) of the Reference
// Matchmaking/Games/<key>, or the bare key. Empty when it names anything else.
std::string match_key(const json& context) {
  json ref = context;
  if (context.is_string()) {
    json parsed = parse_untrusted_json(context.get<std::string>()).value_or(json());
    // Text that does not parse to an object is taken as the bare key itself, so a key made only of
    // digits, though valid JSON, still works.
    if (!parsed.is_object()) return key_problem(context.get<std::string>()).empty() ? context.get<std::string>() : "";
    ref = parsed;
  }
  // A Reference to exactly three segments is required: {"0":"Matchmaking","1":"Games","2":"abc"}
  // gives "abc", while a reference to something deeper inside the match is refused.
  if (!ref.is_object() || ref.size() != 3) return "";
  auto at = [&](const char* i) {
    auto it = ref.find(i);
    return it != ref.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (at("0") != "Matchmaking" || at("1") != "Games") return "";
  std::string key = at("2");
  return key_problem(key).empty() ? key : "";
}

// A count or a ranking as the hosted database writes it: a whole number as an integer.
json as_number(double value) {
  // The bound lies just under 2^53 (about 9.007e15), below which a double holds whole numbers
  // exactly, so the cast loses nothing. 1016.0 becomes 1016; 0.5 stays a double.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15) return static_cast<std::int64_t>(value);
  return value;
}

// A node that is not an object takes the fallback too, as does a member that is present but not a
// number.
double number_or(const json& node, const char* name, double fallback) {
  auto it = node.is_object() ? node.find(name) : node.end();
  return it != node.end() && it->is_number() ? it->get<double>() : fallback;
}

// Answers the function calls and reacts to database writes, with one instance shared by both
// roles. The link between them is pending_: a call may leave a report there, and a later write to
// the same match settles it.
class Functions {
 public:
  // The index starts from the stored branch; from then on only the writes passed to after_write
  // change it.
  explicit Functions(ServerContext& ctx) : ctx_(ctx) { presence_.reset(ctx_.db->get({"Matchmaking", "visiblePlayers"})); }

  HttpResponse handle(const HttpRequest& req) {
    if (req.method == "OPTIONS") return preflight_reply();
    if (req.method != "POST") return fail(405, "INVALID_ARGUMENT", "Functions are called with POST.");
    // The route's prefix is what allows this cut without a length check.
    std::string name = req.path.substr(std::string("/functions/").size());
    // No body counts as an empty object, while a malformed one becomes null and fails the object
    // check below.
    json body = req.body.empty() ? json::object() : parse_untrusted_json(req.body).value_or(json());
    if (!body.is_object()) return fail(400, "INVALID_ARGUMENT", "The body must be a JSON object.");
    // Handled before the table because it is authorised by the admin secret, not by a caller's ID
    // token.
    if (name == "customSignUp") return custom_sign_up(req, body);
    using Method = HttpResponse (Functions::*)(const std::string& uid, const json& body);
    // Functions listed here run only after check_caller has succeeded, so they may take uid as the
    // verified caller. A new function that acts for a player belongs in this table.
    static const std::map<std::string, Method> kNeedsCaller = {
        {"matchResultsUpdate", &Functions::match_results},
        {"matchUpdateNotification_nudge", &Functions::nudge},
        {"matchmaking_visiblePlayers", &Functions::visible_players},
        {"geoLocation_set", &Functions::geo_location}};
    auto fn = kNeedsCaller.find(name);
    if (fn == kNeedsCaller.end()) return fail(404, "NOT_FOUND", "No function named " + name + ".");
    std::string uid;
    if (auto refused = check_caller(req, body, &uid)) return *refused;
    return (this->*(fn->second))(uid, body);
  }

  // Writes the notices that moves and chat messages call for.
  void after_write(const std::vector<Write>& applied, const json& auth) {
    // Stays empty when the write carries no uid; the two notice methods then work out the acting
    // player from the match itself.
    std::string writer = auth.is_object() && auth.contains("uid") && auth["uid"].is_string() ? auth["uid"].get<std::string>() : "";
    // A set, so that one request writing both match/board and match/playerTurn leads to a single
    // notice, sent after the loop.
    std::set<std::string> moved;
    for (const auto& w : applied) {
      // Must come before the match filter below, because presence writes lie outside
      // Matchmaking/Games and would be skipped by it.
      track_presence(w.path, w.value);
      MatchTouch t = touch_of(w);
      if (!t.key) continue;
      if (t.moved) moved.insert(*t.key);
      if (t.chat_slot) chat_notice(*t.key, *t.chat_slot, writer);
      retry_pending_report(*t.key);
    }
    for (const auto& key : moved) move_notice(key, writer);
  }

  // Whether after_write may write (a notice, a result) for these writes.
  bool may_write_after(const std::vector<Write>& applied) {
    // Mirrors the conditions under which after_write sends a notice or retries a report. A new
    // kind of follow-up write there needs its condition here as well.
    for (const auto& w : applied) {
      MatchTouch t = touch_of(w);
      if (!t.key) continue;
      if (t.moved || t.chat_slot) return true;
      std::lock_guard lock(mutex_);
      // With a report waiting, even a write that is no move can lead to a counted result, since
      // after_write retries on each write inside the match.
      if (pending_.count(*t.key)) return true;
    }
    return false;
  }

 private:
  // Reads the ID token from "token" or the Authorization header; the refusal when it fails.
  std::optional<HttpResponse> check_caller(const HttpRequest& req, const json& body, std::string* uid) const {
    // A token in the body wins over one in the header.
    std::string token = text_member(body, "token");
    if (token.empty()) token = bearer_token(req);
    if (token.empty() || !ctx_.tokens)
      return reply(401, {{"message", {{"code", "auth/argument-error"}, {"message", "No ID token was sent."}}}});
    json auth;
    // verify takes seconds, while now_ms gives milliseconds. Expiry gets its own message so that
    // the client can tell it should fetch a fresh token; the other failures share one text.
    switch (ctx_.tokens->verify(token, ctx_.now_ms() / 1000, &auth)) {
      case TokenCheck::ok: *uid = auth["uid"].get<std::string>(); return std::nullopt;
      case TokenCheck::expired:
        return reply(401, {{"message", {{"code", "auth/argument-error"},
                                        {"message", "Firebase ID token has expired. Get a fresh ID token and try again."}}}});
      default:
        return reply(401, {{"message", {{"code", "auth/argument-error"}, {"message", "Decoding Firebase ID token failed."}}}});
    }
  }

  void log(const std::string& line) const {
    if (ctx_.log) ctx_.log->line("SRV: " + line);
  }

  std::string push_key() { return next_push_id(ctx_.now_ms()); }

  void notify(const std::string& recipient, const json& payload) {
    // A player cannot flood another with notices (chat messages in a loop, say).
    std::string sender = payload.value("uid", "");
    // The allowance belongs to the pair of sender and recipient, so using it up towards one player
    // leaves notices to others unaffected. The newline keeps pairs such as "ab" + "c" and "a" +
    // "bc" apart.
    if (ctx_.limits && !ctx_.limits->notices.allow(sender + "\n" + recipient, ctx_.now_ms())) {
      log("too many notices from one player for another; this one is dropped");
      return;
    }
    std::string error;
    if (!ctx_.db->apply({Write{{"Private", recipient, "updates", push_key()}, payload}}, &error, ctx_.now_ms()))
      log("cannot leave a notice for a player: " + error);
  }

  std::string name_of(const std::string& uid) const {
    // A missing user and a name that is not text both end up as "anonymous".
    json name = ctx_.db->get({"Users", uid, "name"});
    return name.is_string() ? name.get<std::string>() : "anonymous";
  }

  // ---------------------------------------------------------------- match results

  enum class Verdict { counted, not_yet, refused };

  // Checks the stored match against a report and counts it, all under the database's writer
  // lock, so that two reports of one game cannot both count.
  Verdict count_result(const std::string& key, const std::string& winner, const std::string& loser, std::string* why) {
    // Refusal is the starting value, so an early exit from the plan needs to set the verdict only
    // when it means something else.
    Verdict verdict = Verdict::refused;
    auto refuse = [&](const std::string& reason) {
      *why = reason;
      return false;
    };
    // The plan judges and computes from the same root, so the counters it increments are the ones
    // it has just checked. The match checks come first and the writes are filled in only at the
    // end, so a refused report leaves them empty.
    Database::WritePlan plan = [&](const json& root, std::vector<Write>& writes, WriteResult& result) {
      const json* node = find_node(root, {"Matchmaking", "Games", key});
      if (!node) return refuse("the match does not exist");
      std::string reason;
      auto record = read_record(with_board_array(*node), &reason);
      if (!record) return refuse("the stored match is not readable: " + reason);
      if (!record->p2) return refuse("the match has no second player");
      const std::string& p1 = record->p1;
      const std::string& p2 = *record->p2;
      // Both names must fit, in either order; this also rules out a report that names one player
      // twice.
      if (!((winner == p1 && loser == p2) || (winner == p2 && loser == p1)))
        return refuse("winner and loser are not the two players of the match");
      if (!record->last_move || record->last_move->row == kNoMove || record->last_move->player != winner) {
        verdict = Verdict::not_yet;  // the winning move may not have been stored yet
        return refuse("the stored match does not end with a move of the winner");
      }
      // The stored board is the position before the last move, which is kept separately. A genuine
      // win therefore shows no four on the board itself and a four once last_move is applied.
      if (board_has_four(record->board)) return refuse("the game was already over before that move");
      if (!board_has_four(position_after_last_move(*record))) return refuse("the last move does not make four");
      const json* stamp = find_node(*node, {"match", "lastUpdate"});
      // One game ends with one write of its match node; its server time names the game.
      json game_id = stamp ? *stamp : encode_board(record->board);
      const json* counted = find_node(root, {"ServerState", "countedResults", key});
      // One marker is kept per match key and overwritten by the next counted game, so a rematch
      // under the same key counts again once its game_id differs.
      if (counted && *counted == game_id) return refuse("this game has been counted already");

      const json* w_node = find_node(root, {"Users", winner});
      const json* l_node = find_node(root, {"Users", loser});
      json none = json::object();
      double rw = number_or(w_node ? *w_node : none, "ranking", kStartRanking);
      double rl = number_or(l_node ? *l_node : none, "ranking", kStartRanking);
      // The Elo expectation for the winner. Equal rankings give 0.5 and a gain of 16; a 1200
      // player beating a 1000 player has about 0.76 and gains 8, while the reverse result gains
      // 24.
      double expected = 1.0 / (1.0 + std::pow(10.0, (rl - rw) / 400.0));
      double gain = std::round(kEloFactor * (1.0 - expected));
      const char* slot = winner == p1 ? "P1_wins" : "P2_wins";
      // Counters, rankings and the marker go into one plan so that a result is not half recorded.
      // The loser's ranking stops at zero: two players at 10 end at 26 and 0. Players without
      // stored values start from 1000 and no wins or losses.
      writes = {
          {{"Matchmaking", "Games", key, slot}, as_number(number_or(*node, slot, 0) + 1)},
          {{"ServerState", "countedResults", key}, game_id},
          {{"Users", winner, "wins"}, as_number(number_or(w_node ? *w_node : none, "wins", 0) + 1)},
          {{"Users", winner, "ranking"}, as_number(rw + gain)},
          {{"Users", loser, "losses"}, as_number(number_or(l_node ? *l_node : none, "losses", 0) + 1)},
          {{"Users", loser, "ranking"}, as_number(std::max(0.0, rl - gain))},
      };
      verdict = Verdict::counted;
      return true;
    };
    WriteResult r = ctx_.db->transact({}, plan, nullptr, json(), ctx_.now_ms());
    // At this point "counted" only means that the plan accepted the report; if storing then fails,
    // the verdict has to be taken back.
    if (!r.ok && verdict == Verdict::counted) {
      verdict = Verdict::refused;
      *why = "storing the result failed: " + r.error;
    }
    return verdict;
  }

  HttpResponse match_results(const std::string& uid, const json& body) {
    std::string key = body.contains("context") ? match_key(body["context"]) : "";
    std::string winner = text_member(body, "winner");
    std::string loser = text_member(body, "losser");
    // "losser" is the name tried first, with "loser" as the alternative; a report with neither
    // fails the two-player check in count_result.
    if (loser.empty()) loser = text_member(body, "loser");
    if (key.empty()) return fail(400, "INVALID_ARGUMENT", "\"context\" must name a match under Matchmaking/Games.");
    // The uid comes from the verified token, so a player cannot report a win on behalf of someone
    // else.
    if (winner != uid) return fail(403, "PERMISSION_DENIED", "Only the winner reports a win.");
    std::string why;
    switch (count_result(key, winner, loser, &why)) {
      case Verdict::counted: return reply(200, {{"result", "counted"}});
      case Verdict::not_yet: {
        std::lock_guard lock(mutex_);
        // A newer report for the same match replaces the waiting one and starts its own 15
        // seconds.
        pending_[key] = Pending{winner, loser, ctx_.now_ms() + kEarlyReportWaitMs};
        return reply(202, {{"result", "waiting for the winning move"}});
      }
      default: return fail(409, "FAILED_PRECONDITION", "Not counted: " + why + ".");
    }
  }

  // What a stored write means for the notices: the match it lies in, whether it moved that match
  // (the whole node or its "match" member) and the inbox a message reached.
  struct MatchTouch {
    // Both pointers refer to strings inside the write's path, so a MatchTouch must not outlive the
    // writes it was made from.
    const std::string* key = nullptr;
    bool moved = false;
    const std::string* chat_slot = nullptr;  // "P1" or "P2"
  };
  static MatchTouch touch_of(const Write& w) {
    const Path& p = w.path;
    MatchTouch t;
    if (p.size() < 3 || p[0] != "Matchmaking" || p[1] != "Games") return t;
    t.key = &p[2];
    // A write to match/board counts as a move and one to P1_wins does not, so storing a result
    // looks like no new turn. Removing the whole node counts too, but move_notice then finds no
    // players and stays silent.
    t.moved = p.size() == 3 || p[3] == "match";
    // interaction/chat/<P1|P2>/<message>
    if (p.size() >= 6 && p[3] == "interaction" && p[4] == "chat" && !w.value.is_null() && (p[5] == "P1" || p[5] == "P2"))
      t.chat_slot = &p[5];
    return t;
  }

  // A report that came before its move is tried again when the match is written.
  void retry_pending_report(const std::string& key) {
    Pending p;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(key);
      if (it == pending_.end()) return;
      p = it->second;
      // Taken out under the lock before the attempt, so that two writes arriving together cannot
      // both try the same report.
      pending_.erase(it);
      if (p.until_ms < ctx_.now_ms()) return;
    }
    std::string why;
    // Counted and refused are both final; only a report still waiting for its move goes back.
    if (count_result(key, p.winner, p.loser, &why) != Verdict::not_yet) return;
    std::lock_guard lock(mutex_);
    // try_emplace leaves a report that came in meanwhile untouched, and p goes back with its first
    // deadline, so retries do not prolong the wait.
    pending_.try_emplace(key, p);
  }

  // ---------------------------------------------------------------- nudge

  HttpResponse nudge(const std::string& uid, const json& body) {
    std::string key = body.contains("context") ? match_key(body["context"]) : "";
    std::string turn = text_member(body, "turn");
    if (key.empty()) return fail(400, "INVALID_ARGUMENT", "\"context\" must name a match.");
    json match = ctx_.db->get({"Matchmaking", "Games", key});
    std::string p1 = text_member(match, "P1"), p2 = text_member(match, "P2");
    // The test for an empty uid matters because a missing match or an empty seat reads as "",
    // which an empty uid would equal.
    bool is_player = !uid.empty() && (uid == p1 || uid == p2);
    if (!is_player) return fail(403, "PERMISSION_DENIED", "Only a player of the match may nudge.");
    std::string other = uid == p1 ? p2 : p1;
    // An empty other means the second seat is not taken, so there is nobody to nudge.
    if (other.empty() || turn != other) return fail(400, "INVALID_ARGUMENT", "\"turn\" must be the other player.");
    {
      std::lock_guard lock(mutex_);
      std::int64_t now = ctx_.now_ms();
      // The time is kept per match, so both players share the one-minute allowance. A refused
      // nudge does not renew it: after one at 0 ms, a try at 59,999 is refused and one at 60,000
      // passes.
      auto [it, fresh] = last_nudge_.try_emplace(key, now);
      if (!fresh && now - it->second < kNudgeIntervalMs)
        return fail(429, "RESOURCE_EXHAUSTED", "One nudge per match per minute.");
      it->second = now;
    }
    notify(turn, {{"context", key}, {"player", name_of(uid)}, {"uid", uid}});
    return reply(200, {{"result", "sent"}});
  }

  // ---------------------------------------------------------------- visible players

  HttpResponse visible_players(const std::string& uid, const json&) {
    const double since = static_cast<double>(ctx_.now_ms() - kPresenceFreshMs);
    return reply(200, {{"list", presence_.fresh(since, uid, kMaxVisiblePlayers)}});
  }

  // Keeps the presence index in step with every write that reaches Matchmaking/visiblePlayers.
  void track_presence(const Path& p, const json& value) {
    static const Path kBranch = {"Matchmaking", "visiblePlayers"};
    // Only the shared length is compared, so writes above the branch are caught as well as those
    // below it. An empty path (the root) compares equal and leads to a reset; one starting with
    // "Users" is left alone.
    const std::size_t common = std::min(p.size(), kBranch.size());
    if (!std::equal(p.begin(), p.begin() + static_cast<long>(common), kBranch.begin())) return;
    // The branch is read back from the database because a write at the root or at Matchmaking
    // carries more than this branch in its value. Writes deeper than one player's entry likewise
    // reread that entry, since their value is only a part of it.
    if (p.size() <= kBranch.size()) presence_.reset(ctx_.db->get(kBranch));  // the whole branch (admin)
    else if (p.size() == 3) presence_.set(p[2], value);
    else presence_.set(p[2], ctx_.db->get({p[0], p[1], p[2]}));
  }

  // ---------------------------------------------------------------- country

  HttpResponse geo_location(const std::string& uid, const json&) {
    // A configured country takes precedence; the locale is consulted only when none is set.
    std::string country = ctx_.config.country.empty() ? country_from_locale() : ctx_.config.country;
    std::string error;
    if (!ctx_.db->apply({Write{{"Users", uid, "country"}, country}}, &error, ctx_.now_ms()))
      return fail(500, "INTERNAL", "The country could not be stored.");
    HttpResponse res;
    res.content_type = "text/plain; charset=utf-8";
    // The body is the bare country text, not JSON, hence the content type above.
    res.body = country;
    return res;
  }

  // ---------------------------------------------------------------- custom sign-up

  // Signing anyone in as any uid is an administrator's act: the request must carry the
  // configured admin secret (?auth= or "Authorization: Bearer").
  HttpResponse custom_sign_up(const HttpRequest& req, const json& body) {
    const std::string* secret = req.param("auth");
    std::string header = bearer_token(req);
    // Either carrier is enough, so a wrong auth parameter does not spoil a correct header.
    bool admin = (secret && ctx_.is_admin_secret(*secret)) || (!header.empty() && ctx_.is_admin_secret(header));
    if (!admin) return fail(403, "PERMISSION_DENIED", "customSignUp needs the server's admin secret.");
    std::string uid = text_member(body, "uid");
    // The uid later serves as a path segment under Users and Private, which is why it has to pass
    // the key check.
    if (uid.empty() || uid.size() > 128 || !key_problem(uid).empty())
      return fail(400, "INVALID_ARGUMENT", "\"uid\" must be 1 to 128 characters usable as a database key.");
    if (!ctx_.tokens) return fail(503, "UNAVAILABLE", "Sign-in is not available.");
    return reply(200, {{"uid", uid}, {"token", ctx_.tokens->sign_custom_token(uid, ctx_.now_ms() / 1000)}});
  }

  // ---------------------------------------------------------------- notices

  // "Your turn" for the participant whose turn it now is, unless that is who moved.
  void move_notice(const std::string& key, const std::string& writer) {
    // Reads the match as it stands now, after the request's writes, not the written values, which
    // may cover only part of it.
    json node = ctx_.db->get({"Matchmaking", "Games", key});
    std::string p1 = text_member(node, "P1"), p2 = text_member(node, "P2");
    json match = node.is_object() ? node.value("match", json()) : json();
    std::string turn = text_member(match, "playerTurn");
    std::string mover = writer;
    // A write without a uid falls back on the player named in the stored last move.
    if (mover.empty() && match.contains("lastMove")) mover = text_member(match["lastMove"], "player");
    // With players a and b, a move by a that leaves playerTurn at b notifies b. If the turn is
    // still a's, or names neither player, nothing is sent.
    if (p1.empty() || p2.empty() || (turn != p1 && turn != p2) || mover.empty() || turn == mover) return;
    // Somebody outside the match who writes to it must not appear as the mover in a notice.
    if (mover != p1 && mover != p2) return;
    notify(turn, {{"context", key}, {"player", name_of(mover)}, {"uid", mover}});
  }

  // "New message" for the owner of the inbox a message was pushed into.
  void chat_notice(const std::string& key, const std::string& slot, const std::string& writer) {
    json node = ctx_.db->get({"Matchmaking", "Games", key});
    std::string recipient = text_member(node, slot.c_str());
    // The sender follows from the inbox: a message in P1's can only be announced as coming from
    // P2. A known writer must be that player, while an empty writer is accepted.
    std::string sender = text_member(node, slot == "P1" ? "P2" : "P1");
    if (recipient.empty() || sender.empty() || (!writer.empty() && writer != sender)) return;
    notify(recipient, {{"context", key}, {"player", name_of(sender)}, {"uid", sender}, {"isMessage", true}});
  }

  struct Pending {
    std::string winner, loser;
    // An absolute time on the now_ms clock, not a duration.
    std::int64_t until_ms = 0;
  };

  ServerContext& ctx_;
  // Guards last_nudge_ and pending_. It is not held across database calls, since the write hook
  // takes it as well and could otherwise block on its own caller.
  std::mutex mutex_;
  std::map<std::string, std::int64_t> last_nudge_;
  std::map<std::string, Pending> pending_;
  PresenceIndex presence_;
};

}  // namespace

void register_function_routes(Router& router, ServerContext& ctx) {
  // The route and both hooks each keep a share of this object, so it lives as long as the last of
  // them. It holds ctx by reference, so ctx must outlive them all.
  auto functions = std::make_shared<Functions>(ctx);
  router.add_prefix("*", "/functions/", [functions](const HttpRequest& req) { return functions->handle(req); });
  // The first callback does the follow-up work; the second only tells whether that work may itself
  // write.
  ctx.db->add_write_hook(
      [functions](const std::vector<Write>& applied, const json& auth) { functions->after_write(applied, auth); },
      [functions](const std::vector<Write>& applied) { return functions->may_write_after(applied); });
}

}  // namespace dd::server
