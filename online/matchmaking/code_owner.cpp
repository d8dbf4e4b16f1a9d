// The code owner: clears its code entry, watches it, takes the first key a friend leaves there,
// joins that match as P2 and waits until its P1 is there.
#include "backend/backend.h"
#include "online/layout/layout.h"
#include "online/matchmaking/matchmaking.h"

namespace dd {

Obj_MatchMaking_getCode* code_owner(Game& game) { return game.first<Obj_MatchMaking_getCode>(); }

void Obj_MatchMaking_getCode::on_create() {
  persistent = true;
  Game& g = game();
  g.randomize();
  code = Script_MatchMaking_doCode(g, kFriendCodeChars);
  ref_codes = Firebase_ref("Matchmaking", "Codes");
  ref_myCode = layout::code_entry(code);
  ref_games = Firebase_ref("Matchmaking", "Games");
  g.debug_log("getCode: own code " + code);
  // An entry left by an earlier owner of the same code must not be taken for a friend's key.
  ind_removeValue = Firebase_RealTime_Reference_delete(ref_myCode);
  on_reply(*this, "RealTime_Reference_delete", [this](const Envelope& e) { take_delete(e); });
  on_reply(*this, "RealTime_String_read", [this](const Envelope& e) { take_read(e); });
  on_reply(*this, "RealTime_String_set", [this](const Envelope& e) { take_write(e); });
}

void Obj_MatchMaking_getCode::take_delete(const Envelope& e) {
  if (!e.id || *e.id != ind_removeValue || !Firebase_ref_isEquals(e.ref, ref_myCode)) return;
  ind_removeValue = kNoone;
  MyCodeListener = Firebase_RealTime_String_read(ref_myCode);
}

void Obj_MatchMaking_getCode::take_read(const Envelope& e) {
  if (!e.id) return;
  const InstanceId id = *e.id;
  if (id == MyCodeListener && e.exists == 1 && OnlyOne == 1 && Firebase_ref_isEquals(e.ref, ref_myCode)) {
    const std::string key = e.value_text();
    OnlyOne = 0;
    Firebase_RealTime_Listener_remove(MyCodeListener);
    MyCodeListener = kNoone;
    Firebase_RealTime_Reference_delete(ref_myCode);
    if (!layout::is_valid_placeholder(key)) {
      // A key that names no single match cannot be joined; the code is spent like a failed join.
      game().debug_log("getCode: the code entry holds no match key");
      Script_MatchMaking_Failed();
      return;
    }
    GameNum = key;
    ind_setString_P2 = Firebase_RealTime_String_set(layout::match_player(GameNum, layout::kSeatP2), signed_in_uid(game()));
    return;
  }
  if (id == listener_waiting_P1 && e.exists == 1 &&
      Firebase_ref_isEquals(e.ref, layout::match_player(GameNum, layout::kSeatP1)) && !e.value_text().empty()) {
    Firebase_RealTime_Listener_remove(listener_waiting_P1);
    listener_waiting_P1 = kNoone;
    Script_MatchMaking_Success(0, GameNum);
  }
}

void Obj_MatchMaking_getCode::take_write(const Envelope& e) {
  if (!e.id || *e.id != ind_setString_P2) return;
  ind_setString_P2 = kNoone;
  if (e.exists != 1) {
    Script_MatchMaking_Failed();
    return;
  }
  if (Firebase_ref_isEquals(e.ref, layout::match_player(GameNum, layout::kSeatP2)))
    listener_waiting_P1 = Firebase_RealTime_String_read(layout::match_player(GameNum, layout::kSeatP1));
}

void Obj_MatchMaking_getCode::on_room_start() {
  if (game().room() == kRoomGameOnline) destroy();
}

void Obj_MatchMaking_getCode::on_destroy() {
  if (MyCodeListener != kNoone) Firebase_RealTime_Listener_remove(MyCodeListener);
  if (listener_waiting_P1 != kNoone) Firebase_RealTime_Listener_remove(listener_waiting_P1);
  MyCodeListener = listener_waiting_P1 = kNoone;
}

}  // namespace dd
