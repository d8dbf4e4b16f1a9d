#pragma once
// Being visible to other players: while the player is visible and on the menu or in a local
// game, the device writes a presence heartbeat (server time) to Matchmaking/visiblePlayers/{uid}
// every 3 seconds. The marker file onlinePlayer_deactive_file.txt in the save folder means
// hidden; switching to hidden also removes the presence entry at once, so no other device lists
// the player after its next reading. Through an outage the heartbeat backs off (6, 12, 24, 30
// seconds between single attempts) and comes back to every 3 seconds once one is stored.

#include <string>
#include <string_view>

#include "backend/backoff.h"
#include "runtime/game.h"

namespace dd {

inline constexpr std::string_view kHiddenMarkerFile = "onlinePlayer_deactive_file.txt";
/// Frames between two presence heartbeats.
inline constexpr int kPresenceFrames = 90;
/// The longest pause of the heartbeat through an outage: 30 s.
inline constexpr int kPresenceLongestFrames = 30 * 30;

/// True while the marker file exists.
bool player_is_hidden(Game& game);
/// Visible: the marker file goes. Hidden: the marker file is written ("offline") and the
/// presence entry of the signed-in player is deleted now. False when the file could not be
/// written or removed.
bool set_player_visible(Game& game, bool visible);
/// True in the rooms where a visible player is shown as present: the menu and everything after
/// the start-up screens, except the online match screen.
bool presence_room(std::string_view room);

/// The presence heartbeat; persistent, made once. User event 15 gives it the signed-in uid.
class Obj_OnlinePlayers_imOnline : public Instance {
 public:
  std::string myUid;
  int login_done = 0;
  RepeatingWrite beat{kPresenceFrames, kPresenceLongestFrames};

  void on_create() override;
  void on_user(int n) override;
  void on_alarm(int n) override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_OnlinePlayers_imOnline"; }
};

}  // namespace dd
