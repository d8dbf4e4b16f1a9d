// The joiner: creates a match with itself as P1, leaves its key in the friend's code entry and
// waits for the friend to write P2. A failed creation is tried again with a new key.
#include "backend/backend.h"
#include "online/layout/layout.h"
#include "online/matchmaking/matchmaking.h"
#include "online/match/match_context.h"

namespace dd {

void Obj_MatchMaking_searchCode::on_create() {
  P2Code = "{}";
  alarm[0] = 1;
  alarm[1] = kJoinerLifetimeFrames;
  on_reply(*this, "RealTime_Node_set", [this](const Envelope& e) { take_creation(e); });
  on_reply(*this, "RealTime_String_set", [this](const Envelope& e) { take_p1_write(e); });
  on_reply(*this, "RealTime_String_read", [this](const Envelope& e) { take_read(e); });
}

void Obj_MatchMaking_searchCode::on_alarm(int n) {
  if (n == 1) {
    // A search that has not succeeded within its lifetime has failed.
    destroy();
    return;
  }
  if (n == 2) {
    // The key is still in the code entry: nobody with this code took it. The entry is cleared
    // (nobody listens to it) and the search ends. A taken entry gets one more wait for P2.
    if (entry_holds_key == 1) Firebase_RealTime_Reference_delete(layout::code_entry(P2Code));
    if (entry_holds_key == 1 || taken_once_) {
      Firebase_UserMessage(kNoFriendMessage);
      destroy();
      return;
    }
    taken_once_ = true;
    alarm[2] = kNoFriendFrames;
    return;
  }
  if (n != 0) return;
  GameNum = Script_MatchMaking_doCode(game(), kMatchKeyChars);
  online_match_choice(game()).context = GameNum;
  ind_setNode = Script_MatchMaking_InitValues(layout::match(GameNum), "");
}

void Obj_MatchMaking_searchCode::take_creation(const Envelope& e) {
  if (!e.id || *e.id != ind_setNode) return;
  ind_setNode = kNoone;
  if (e.exists != 1) {
    if (try_count > kJoinerRetries) {
      Script_MatchMaking_Failed();
      return;
    }
    ++try_count;
    game().debug_log("searchCode try_count: " + std::to_string(try_count));
    alarm[0] = 30;
    return;
  }
  Firebase_RealTime_String_set(layout::code_entry(P2Code), GameNum);
  id_setString = Firebase_RealTime_String_set(layout::match_player(GameNum, layout::kSeatP1), signed_in_uid(game()));
}

void Obj_MatchMaking_searchCode::take_p1_write(const Envelope& e) {
  if (!e.id || *e.id != id_setString || GameNum.empty() ||
      !Firebase_ref_isEquals(e.ref, layout::match_player(GameNum, layout::kSeatP1)))
    return;
  id_setString = kNoone;
  listener_waiting_P2 = Firebase_RealTime_String_read(layout::match_player(GameNum, layout::kSeatP2));
  listener_code_entry = Firebase_RealTime_String_read(layout::code_entry(P2Code));
  entry_holds_key = 1;
  alarm[2] = kNoFriendFrames;
}

void Obj_MatchMaking_searchCode::take_read(const Envelope& e) {
  if (!e.id) return;
  const InstanceId id = *e.id;
  if (id == listener_code_entry && Firebase_ref_isEquals(e.ref, layout::code_entry(P2Code))) {
    entry_holds_key = e.exists == 1 && e.value_text() == GameNum ? 1 : 0;
    return;
  }
  if (id == listener_waiting_P2 && e.exists == 1 &&
      Firebase_ref_isEquals(e.ref, layout::match_player(GameNum, layout::kSeatP2)) && !e.value_text().empty()) {
    Firebase_RealTime_Listener_remove(listener_waiting_P2);
    listener_waiting_P2 = kNoone;
    Script_MatchMaking_Success(1, GameNum);
  }
}

// Also at the end of its screen: the listeners are persistent and would poll on for good.
void Obj_MatchMaking_searchCode::on_clean_up() {
  if (listener_waiting_P2 != kNoone) Firebase_RealTime_Listener_remove(listener_waiting_P2);
  if (listener_code_entry != kNoone) Firebase_RealTime_Listener_remove(listener_code_entry);
  listener_waiting_P2 = listener_code_entry = kNoone;
}

}  // namespace dd
