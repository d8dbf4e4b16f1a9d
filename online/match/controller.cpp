// The online match controller: loads the match, follows it, keeps the heartbeats and writes the
// player's moves and restarts.
#include "backend/backend.h"
#include "match/screen/rooms.h"
#include "online/layout/layout.h"
#include "online/match/online_match.h"
#include "runtime/log/log.h"
#include "runtime/platform/platform.h"
#include "online/match/match_context.h"

namespace dd {
namespace {

using nlohmann::json;

// A uid that is not P1's counts as P2, so the result is one of the two seat names layout accepts.
std::string seat_of(const Obj_Droplane_controller& c, const std::string& uid) {
  return std::string(uid == c.P1 ? layout::kSeatP1 : layout::kSeatP2);
}

}  // namespace

Obj_Droplane_Online_Game_controller* online_controller(Game& game) {
  return game.first<Obj_Droplane_Online_Game_controller>();
}

void Obj_Droplane_Online_Game_controller::on_create() {
  Game& g = game();
  myUid = signed_in_uid(g);
  context = online_match_choice(g).context.value_or("");
  ref_room = layout::match(context);
  ref_match = layout::match_state(context);
  ref_lastUpdate = layout::match_last_update(context);
  ref_interaction = layout::match_interaction(context);
  on_reply(*this, "RealTime_Timestamp_set", [this](const Envelope& e) {
    if (const auto next = heartbeat_write.result(e)) alarm[0] = *next;
  });
  on_reply(*this, "RealTime_Node_read_once", [this](const Envelope& e) { take_room_read(e); });
  on_reply(*this, "RealTime_Double_read", [this](const Envelope& e) { take_last_update(e); });
  on_reply(*this, "RealTime_String_read", [this](const Envelope& e) {
    if (e.id == request_interaction && e.exists == 1) read_interaction(parse_json(e.value_text()));
  });
  request_room_once = Firebase_RealTime_Node_read_once(ref_room);
  alarm[0] = kHeartbeatFrames;
  chat_unread_count = 0;
  chat_list = json::array();
  // A move written before the screen was left may still be on its way.
  if (Obj_online_matchWrite* w = pending_match_write(g, context)) request_move = w->id();
  OnlineMatchHooks& hooks = g.registration<OnlineMatchHooks>();
  if (hooks.on_created) hooks.on_created(*this);
}

void Obj_Droplane_Online_Game_controller::on_alarm(int n) {
  if (n == 1) {
    refresh();  // the retry of a read that found no connection
    return;
  }
  if (n != 0) return;
  alarm[0] = kHeartbeatFrames;
  heartbeat();
}

void Obj_Droplane_Online_Game_controller::on_step() {
  if (deferred_node_.is_null() || game().exists<Obj_Droplane_animation_fall>()) return;
  json node = std::move(deferred_node_);
  deferred_node_ = nullptr;
  take_node(node);
}

void Obj_Droplane_Online_Game_controller::heartbeat() {
  // Nothing is written before the match has been loaded.
  const Obj_Droplane_controller* c = droplane_controller(game());
  // A heartbeat still under way (a slow server) is not joined by another.
  if (!c || heartbeat_write.in_flight(game())) return;
  alarm[0] = heartbeat_write.sent(Firebase_RealTime_Timestamp_set(layout::match_heartbeat(context, seat_of(*c, myUid))));
}

void Obj_Droplane_Online_Game_controller::take_room_read(const Envelope& e) {
  if (!e.id || *e.id != request_room_once) return;
  const bool gave_up = e.exists != 1 && request_gave_up(game(), *e.id);
  request_room_once = kNoone;
  if (e.exists != 1) {
    if (gave_up) read_failed();
    else match_gone();
    return;
  }
  read_failures = 0;
  const json node = parse_json(e.value_text());
  take_node(node);
}

void Obj_Droplane_Online_Game_controller::take_last_update(const Envelope& e) {
  if (!e.id || *e.id != lastUpdate_request) return;
  if (e.exists != 1) {
    // The listener hands on a failure only when lastUpdate is no longer there: one read tells
    // whether the whole match has gone.
    refresh();
    return;
  }
  if (!e.value.is_number()) return;
  const double value = e.value.get<double>();
  if (!lastUpdate || *lastUpdate != value) {
    // A read still under way is forgotten: its answer no longer matches.
    request_room_once = Firebase_RealTime_Node_read_once(ref_room);
    lastUpdate = value;
  }
}

void Obj_Droplane_Online_Game_controller::read_failed() {
  // Read again, later each time, until the match shows: a screen without a board is a dead end.
  alarm[1] = retry_delay_frames(++read_failures);
  log_line("NET: the match could not be read; next attempt in " + std::to_string(alarm[1] / 30) + " s");
}

void Obj_Droplane_Online_Game_controller::match_gone() {
  Game& g = game();
  log_line("NET: match " + context + " no longer exists");
  g.platform().show_message(kMatchGoneText);
  g.room_goto(kRoomMenu);
}

void Obj_Droplane_Online_Game_controller::take_node(const json& node) {
  Game& g = game();
  // Every member is checked before anything is taken in: a record of the wrong shape changes
  // nothing on screen (a first one is read again later).
  std::string reason;
  const auto record = read_record(node, &reason);
  if (!record) {
    g.debug_log("recv: record ignored: " + reason);
    if (!loaded) read_failed();
    return;
  }
  const json& match = node["match"];
  if (match.contains("lastUpdate") && match["lastUpdate"].is_number()) lastUpdate = match["lastUpdate"].get<double>();
  taken_match = match;
  const std::string text = node.dump();
  if (Obj_Droplane_controller* c = droplane_controller(g)) {
    // A record that comes while a piece falls waits until it has landed, so that the drop
    // applies its own move and the record then sets the board.
    if (g.exists<Obj_Droplane_animation_fall>()) {
      deferred_node_ = node;
      return;
    }
    const bool opponents = record->last_move && record->last_move->player != myUid;
    if (opponents || take_next_read) {
      take_next_read = false;
      c->Scr_Droplane_recv(*record, text);
    } else {
      // The player's own record comes back: only the pair's win counts may have changed.
      c->Scr_Droplane_profiles(*record);
    }
  } else {
    auto* intent = g.create<Obj_intent>(0, 0);
    intent->json = text;
    intent->record = *record;
    Obj_Droplane_controller* game_controller = g.create<Obj_Droplane_controller>(0, 0, 0);
    request_interaction = Firebase_RealTime_String_read(ref_interaction);
    FirebaseREST_Listener_setRefreshSteps(request_interaction, kInteractionPollFrames);
    loaded = 1;
    answered_frame = g.frame();
    Obj_online_matchWrite* pending = pending_match_write(g, context);
    if (pending && !Obj_online_matchWrite::holds_record(match, pending->record)) {
      // Shows the move this device still sends on top of the stored match.
      json shown = node;
      shown["match"] = pending->record;
      std::string why;
      if (auto read = read_record(shown, &why))
        game_controller->Scr_Droplane_recv(std::move(*read), shown.dump());
      else
        g.debug_log("recv: refused record (" + why + ")");
      request_move = pending->id();
    } else if (record->player_turn != myUid) {
      g.create<Obj_Popup_nudge>(0, 0, -100);
    }
  }
  if (lastUpdate_request == kNoone) {
    lastUpdate_request = Firebase_RealTime_Double_read(ref_lastUpdate);
    FirebaseREST_Listener_setRefreshSteps(lastUpdate_request, kLastUpdatePollFrames);
  }
  OnlineMatchHooks& hooks = g.registration<OnlineMatchHooks>();
  if (hooks.on_record) hooks.on_record(*this, node);
}

// Presence is measured against the fresher of the two heartbeats, not this device's clock. With P1
// at 100000 and P2 at 88000 the reference is 100000: P1's tile gets 0 and P2's 12000, still under
// the 15000 limit. A seat without a number leaves its tile's last value untouched.
void Obj_Droplane_Online_Game_controller::read_interaction(const json& interaction) {
  if (!interaction.is_object()) return;
  Game& g = game();
  const Obj_Droplane_controller* c = droplane_controller(g);
  double reference = 0;
  for (const char* seat : {"P1", "P2"})
    if (interaction.contains(seat) && interaction[seat].is_number())
      reference = std::max(reference, interaction[seat].get<double>());
  if (c) {
    g.for_each<Obj_Player_online>([&](Obj_Player_online& tile) {
      if (interaction.contains("P1") && interaction["P1"].is_number() && tile.uid == c->P1)
        tile.timestamp_dif = reference - interaction["P1"].get<double>();
      if (interaction.contains("P2") && interaction["P2"].is_number() && tile.uid == c->P2)
        tile.timestamp_dif = reference - interaction["P2"].get<double>();
    });
  }
  if (interaction.contains("chat")) {
    OnlineMatchHooks& hooks = g.registration<OnlineMatchHooks>();
    if (hooks.on_chat) hooks.on_chat(*this, interaction["chat"]);
  }
}

// Ends the polls and any open read with the room. A pending write is left alone, since it is
// persistent and finishes without this controller.
void Obj_Droplane_Online_Game_controller::on_room_end() {
  for (InstanceId* r : {&lastUpdate_request, &request_room_once, &request_interaction}) {
    if (*r != kNoone) Firebase_RealTime_Listener_remove(*r);
    *r = kNoone;
  }
}

void Obj_Droplane_Online_Game_controller::refresh() { request_room_once = Firebase_RealTime_Node_read_once(ref_room); }

void Obj_Droplane_Online_Game_controller::send_move(const json& record) {
  Game& g = game();
  Obj_Droplane_controller* c = droplane_controller(g);
  if (!c || !record.is_object() || !record.contains("match")) return;
  auto* write = Obj_online_matchWrite::start(g, context, taken_match, record["match"]);
  request_move = write->id();
  // The position before the move plus the move: a four makes this device report the win.
  const json& last = record["match"]["lastMove"];
  const int column = last.value("row", kNoMove);
  const std::string mover = last.value("player", std::string());
  if (column == kNoMove) return;
  const auto after = Script_Droplane_AddPiece(c->Droplane_Matriz, column, piece_value_of(c->P1, mover));
  if (after && Script_Droplane_CheckWin(*after).found) {
    write->winner = myUid;
    write->loser = myUid == c->P1 ? c->P2 : c->P1;
  }
}

void Obj_Droplane_Online_Game_controller::on_http(const HttpResult& result) {
  if (result.transfer == HttpTransfer::progress) return;
  // Any answer about this match below 500 shows the database is there: the listeners' polls,
  // the heartbeats, the reads and the writes.
  const std::string part = "Matchmaking/Games/" + context;
  const std::size_t at = result.url.find(part);
  if (at == std::string::npos) return;
  const char next = at + part.size() < result.url.size() ? result.url[at + part.size()] : '\0';
  if (next != '/' && next != '.') return;
  if (result.transfer == HttpTransfer::complete && result.http_status > 0 && result.http_status < 500)
    answered_frame = game().frame();
}

bool Obj_Droplane_Online_Game_controller::connection_lost() const {
  return loaded == 1 && game().frame() - answered_frame > kConnectionLostFrames;
}

bool Obj_Droplane_Online_Game_controller::move_write_pending() const {
  return request_move != kNoone && game().exists(request_move);
}

void Obj_Droplane_Online_Game_controller::on_write_done(InstanceId write, WriteOutcome outcome, const json& stored) {
  if (write == request_move) request_move = kNoone;
  if (outcome == WriteOutcome::landed) {
    if (stored.is_object()) {
      // The next move must be based on what was just stored, including the server's lastUpdate;
      // the old base would make that write end as stale.
      taken_match = stored;
      // The write's own change of lastUpdate needs no read.
      if (stored.contains("lastUpdate") && stored["lastUpdate"].is_number()) lastUpdate = stored["lastUpdate"].get<double>();
    }
    return;
  }
  // The board still shows the dropped move. Without this flag, take_node would pass a stored
  // record whose last move is the player's own to the profiles alone and leave that board
  // standing.
  take_next_read = true;
  refresh();
}

bool Obj_Droplane_Online_Game_controller::restart_match() {
  Game& g = game();
  Obj_Droplane_controller* c = droplane_controller(g);
  // A second write beside a pending one would start from the same base and end as stale once the
  // first had landed.
  if (!c || myUid != c->playerTurn || move_write_pending()) return false;
  const std::string starter = next_starter(c->P1, c->P2, c->playerStarter);
  c->Scr_Droplane_recv(Scr_Droplane_init(c->P1, c->P2, starter, starter).dump());
  const json record = Scr_Droplane_inject_lastMove(c->Script_Droplane_toJSON(), kNoMove, myUid);
  request_move = Obj_online_matchWrite::start(g, context, taken_match, record["match"])->id();
  return true;
}

std::string Obj_Droplane_Online_Game_controller::opponent_uid() const {
  const Obj_Droplane_controller* c = droplane_controller(game());
  if (!c) return "";
  return myUid == c->P1 ? c->P2 : c->P1;
}

}  // namespace dd
