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

const std::vector<RegistrationStep>& registration_steps() {
  static const std::vector<RegistrationStep> steps = {
      {"match art", register_match_art},
      {"menu art", [](Game& g) { register_menu_art(g.sprites()); }},
      {"profile art", register_profile_art},
      {"social art", register_social_art},
      {"online art", register_online_art},
      {"notice art", register_notify_art},
      {"demo room", register_demo_room},
      {"match screen", register_match_screen},
      {"online match screen", register_online_match_screen},
      {"chat", install_chat},
      {"share card", install_share_card},
      {"menu", register_menu_room},
      {"start rooms", register_start_rooms},
  };
  return steps;
}

void register_rooms(Game& game) {
  for (const RegistrationStep& step : registration_steps()) step.run(game);
}

std::string start_room(const Game& game) { return game.room_exists("Room_start") ? "Room_start" : kDemoRoom; }

}  // namespace dd::app
