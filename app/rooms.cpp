// Every subsystem registers its rooms (and its pictures, fonts and sounds) here, one call each.
#include "app/app.h"
#include "match/screen/match_screen.h"
#include "online/match/online_match.h"
#include "shell/menu/menu.h"
#include "shell/start/start.h"

namespace dd::app {

void register_rooms(Game& game) {
  register_demo_room(game);
  register_match_screen(game);
  register_online_match_screen(game);
  register_menu_room(game);
  register_start_rooms(game);
}

std::string start_room(const Game& game) { return game.room_exists("Room_start") ? "Room_start" : kDemoRoom; }

}  // namespace dd::app
