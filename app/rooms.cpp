// Every subsystem registers its rooms here, one call each, after the pictures, fonts and
// sounds made by the art code (the screens only name them).
#include "app/app.h"
#include "art/match/match_art.h"
#include "art/menu/menu_art.h"
#include "art/online/online_art.h"
#include "art/notify/notify_art.h"
#include "art/profile/profile_art.h"
#include "art/social/social_art.h"
#include "match/screen/match_screen.h"
#include "online/chat/chat.h"
#include "online/match/online_match.h"
#include "online/notify/notify.h"
#include "shell/menu/menu.h"
#include "shell/share/share.h"
#include "shell/start/start.h"

namespace dd::app {

void register_rooms(Game& game) {
  register_match_art(game);
  register_menu_art(game.sprites());
  register_profile_art(game);
  register_social_art(game);
  register_online_art(game);
  register_notify_art(game);
  register_demo_room(game);
  register_match_screen(game);
  register_online_match_screen(game);
  install_chat(game);
  install_share_card(game);
  register_menu_room(game);
  register_start_rooms(game);
}

std::string start_room(const Game& game) { return game.room_exists("Room_start") ? "Room_start" : kDemoRoom; }

}  // namespace dd::app
