// Conditional writes of a match record and win reports, both retried until the server answers.
#include <algorithm>

#include "backend/backend.h"
#include "online/layout/layout.h"
#include "online/match/online_match.h"

namespace dd {
namespace {

using nlohmann::json;

// Answers worth waiting out: no answer at all, a server in trouble, a busy or slow server.
bool worth_retrying(int status) { return status == 0 || status >= 500 || status == 408 || status == 429; }

bool worth_retrying(const HttpResult& r) {
  return r.transfer != HttpTransfer::complete || worth_retrying(r.http_status);
}

}  // namespace

int retry_delay_frames(int failed_attempts) { return backoff_frames(failed_attempts, kMaxRetryFrames); }

// ---- match writes ----

Obj_online_matchWrite* Obj_online_matchWrite::start(Game& game, const std::string& context, const json& base,
                                                    const json& record) {
  auto* w = game.create<Obj_online_matchWrite>(0, 0);
  w->context = context;
  w->base = base;
  w->record = record;
  return w;
}

// Compares in both directions, so a member missing on either side makes the answer false.
// lastUpdate is left out since the record carries a placeholder where the stored match has the
// server's value.
bool Obj_online_matchWrite::holds_record(const json& stored, const json& record) {
  if (!stored.is_object() || !record.is_object()) return false;
  for (const auto& [key, value] : record.items())
    if (key != "lastUpdate" && (!stored.contains(key) || stored[key] != value)) return false;
  for (const auto& [key, value] : stored.items())
    if (key != "lastUpdate" && !record.contains(key)) return false;
  return true;
}

Obj_online_matchWrite* pending_match_write(Game& game, const std::string& context) {
  for (auto* w : game.all<Obj_online_matchWrite>())
    if (w->context == context) return w;
  return nullptr;
}

void Obj_online_matchWrite::on_create() {
  persistent = true;
  // Waiting a frame gives start and send_move time to fill in the fields before send reads them.
  alarm[0] = 1;
}

void Obj_online_matchWrite::on_alarm(int n) {
  if (n == 0) send();
}

void Obj_online_matchWrite::send() {
  Game& g = game();
  const std::string ref = layout::match_state(context);
  const InstanceId me = id();
  // The reply comes back to this write while it lives; once it is gone nobody takes it.
  auto done = [&g, me](const ConditionalReply& reply) {
    if (auto* w = g.find<Obj_online_matchWrite>(me)) w->take_reply(reply);
  };
  request = putting ? Firebase_RealTime_Node_set_if_match(g, ref, record.dump(), etag, done)
                    : Firebase_RealTime_Node_read_etag(g, ref, done);
}

// putting and etag stay as they are, so a failed PUT goes out again under the same condition.
void Obj_online_matchWrite::retry_later() {
  ++attempts_failed;
  alarm[0] = retry_delay_frames(attempts_failed);
}

void Obj_online_matchWrite::take_reply(const ConditionalReply& reply) {
  request = kNoone;
  Game& g = game();
  // A token that stays expired after the refresh is waited out like a server that does not answer.
  if (reply.expired_token || worth_retrying(reply.status)) {
    retry_later();
    return;
  }
  const json stored = parse_json(reply.body);
  if (!putting) {
    if (reply.status != 200) {
      g.debug_log("toOnline: reading the match before the write was refused (" + std::to_string(reply.status) + ")");
      finish(WriteOutcome::stale, json());
      return;
    }
    // An earlier attempt whose answer was lost may have landed already.
    if (holds_record(stored, record)) return finish(WriteOutcome::landed, stored);
    if (stored != base) return finish(WriteOutcome::stale, stored);
    etag = reply.etag;
    if (etag.empty()) g.debug_log("toOnline: the database sent no ETag; the move is written without a condition");
    putting = true;
    send();
    return;
  }
  if (reply.status == 200) return finish(WriteOutcome::landed, stored);
  if (reply.status == 412) {
    // The condition failed: the body is what the database holds now.
    if (holds_record(stored, record)) return finish(WriteOutcome::landed, stored);
    return finish(WriteOutcome::stale, stored);
  }
  g.debug_log("toOnline: the database refused the write (" + std::to_string(reply.status) + ")");
  finish(WriteOutcome::stale, json());
}

// Last step of a write: reports a win, removes the write, then informs the controllers showing the
// same match. If the player has left the screen there may be no such controller, and the report is
// still sent.
void Obj_online_matchWrite::finish(WriteOutcome outcome, const json& stored) {
  Game& g = game();
  if (outcome == WriteOutcome::landed && !winner.empty())
    Script_CloudFunction_matchResultsUpdate(layout::match(context), winner, loser);
  if (outcome == WriteOutcome::stale) g.debug_log("toOnline: stale move dropped, the match changed: " + record.dump());
  const InstanceId me = id();
  destroy();
  for (auto* c : g.all<Obj_Droplane_Online_Game_controller>())
    if (c->context == context) c->on_write_done(me, outcome, stored);
}

void Obj_online_matchWrite::on_destroy() {
  // Its request goes with it: a reply in flight is never handled.
  if (request != kNoone) game().destroy(request);
  request = kNoone;
}

// ---- win reports ----

InstanceId Script_CloudFunction_matchResultsUpdate(const std::string& context, const std::string& winner,
                                                   const std::string& loser) {
  Game* g = current_game();
  DD_ASSERT(g != nullptr);
  auto* r = g->create<Obj_online_resultReport>(0, 0);
  r->context_ref = context;
  r->winner = winner;
  r->loser = loser;
  return r->id();
}

void Obj_online_resultReport::on_create() {
  persistent = true;
  alarm[0] = 1;
}

void Obj_online_resultReport::on_alarm(int n) {
  if (n != 0) return;
  Game& g = game();
  // The token is fetched on every attempt, so a retry after an expiry can send a renewed one.
  const json body = {{"token", Firebase_Auth_getIdTokenLocal(g)}, {"context", context_ref}, {"winner", winner},
                     {"losser", loser}};
  request = Firebase_Functions_Call(cloud_function_url(g, "matchResultsUpdate"), body.dump());
}

void Obj_online_resultReport::on_http(const HttpResult& result) {
  Game& g = game();
  if (request == -1 || result.handle != request || result.transfer == HttpTransfer::progress) return;
  request = -1;
  if (Script_IdTokenExpirationHandle(result)) {
    ++attempts_failed;
    alarm[0] = retry_delay_frames(attempts_failed);
    return;
  }
  if (worth_retrying(result)) {
    ++attempts_failed;
    alarm[0] = retry_delay_frames(attempts_failed);
    return;
  }
  // Any other answer is the server's verdict; it counts each result once.
  answered_status = result.http_status;
  if (result.http_status != 200) log_line("NET: matchResultsUpdate answered " + std::to_string(result.http_status));
  // Counted: the tiles read the players' new ranking, wins and losses now, not at the next game.
  if (result.http_status == 200) g.for_each<Obj_Player>([](Obj_Player& p) { p.reload_player_profile(); });
  destroy();
}

}  // namespace dd
