/*
 * Keeps the player's choice to be hidden as a marker file, and keeps the presence entry of a
 * visible player fresh. User event 15 fetches the uid and starts an alarm loop; each tick looks
 * again at the room, the marker and the request under way, so a change of choice needs no restart.
 * The reply to a write can then move the next tick.
 */
#include "online/visible/visible.h"

#include "backend/backend.h"
#include "online/layout/layout.h"
#include "runtime/files/save_folder.h"

namespace dd {

bool player_is_hidden(Game& game) { return game.save_folder().exists(kHiddenMarkerFile); }

bool set_player_visible(Game& game, bool visible) {
  SaveFolder& folder = game.save_folder();
  if (visible) return folder.remove(kHiddenMarkerFile);
  // The marker goes first: while it exists no later tick writes the entry again after this delete.
  const bool written = folder.write_text(kHiddenMarkerFile, "offline");
  const std::string uid = signed_in_uid(game);
  if (!uid.empty()) Firebase_RealTime_Reference_delete(layout::visible_player(uid));
  return written;
}

bool presence_room(std::string_view room) {
  return !room.empty() && room != "Room_start" && room != "Room_start_wait" && room != "Room_FirstTimeOpen" &&
         room != "Room_Game_online";
}

void Obj_OnlinePlayers_imOnline::on_create() {
  persistent = true;
  on_reply(*this, "RealTime_Timestamp_set", [this](const Envelope& e) {
    if (const auto next = beat.result(e)) alarm[0] = *next;
  });
}

void Obj_OnlinePlayers_imOnline::on_user(int n) {
  if (n != 15) return;
  myUid = signed_in_uid(game());
  alarm[0] = 1;
}

void Obj_OnlinePlayers_imOnline::on_alarm(int n) {
  if (n != 0) return;
  Game& g = game();
  // Rearmed ahead of the checks, so a tick that sends nothing still leads to the next.
  alarm[0] = kPresenceFrames;
  // A heartbeat still under way (a slow server) is not joined by another.
  if (myUid.empty() || !presence_room(g.room()) || player_is_hidden(g) || beat.in_flight(g)) return;
  alarm[0] = beat.sent(Firebase_RealTime_Timestamp_set(layout::visible_player(myUid)));
}

}  // namespace dd
