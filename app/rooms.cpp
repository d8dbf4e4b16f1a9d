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

// Holds the ordered list of start-up steps that fill a Game with art, sounds and rooms, and picks
// the room to begin in. Art steps come first because the screens refer to it by name.
// register_rooms runs the list in one go, while the browser's start-up walks the same list by
// index over several animation frames, so both register the same things in the same order.
const std::vector<RegistrationStep>& registration_steps() {
  // Stops the build when the number of art parts changes, until the list is brought into line.
  static_assert(kMatchArtParts == 8 && kMenuArtParts == 4, "one step for each part of the art");
  // Built on the first call and kept, so the reference stays valid between frames. `run` is a
  // plain function pointer, so these lambdas cannot capture anything.
  static const std::vector<RegistrationStep> steps = {
      {"match board", [](Game& g) { register_match_art_part(g, 0); }},
      {"match board, high contrast", [](Game& g) { register_match_art_part(g, 1); }},
      {"match pieces", [](Game& g) { register_match_art_part(g, 2); }},
      {"match photos", [](Game& g) { register_match_art_part(g, 3); }},
      {"match panels", [](Game& g) { register_match_art_part(g, 4); }},
      {"match long panel", [](Game& g) { register_match_art_part(g, 5); }},
      {"match buttons", [](Game& g) { register_match_art_part(g, 6); }},
      {"match fonts and sounds", [](Game& g) { register_match_art_part(g, 7); }},
      {"menu buttons", [](Game& g) { register_menu_art_part(g.sprites(), 0); }},
      {"menu lettering", [](Game& g) { register_menu_art_part(g.sprites(), 1); }},
      {"menu sky", [](Game& g) { register_menu_art_part(g.sprites(), 2); }},
      {"menu tutorial", [](Game& g) { register_menu_art_part(g.sprites(), 3); }},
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

// Ask only after registration: before it, Room_start does not exist yet and the answer would be
// the demonstration room.
std::string start_room(const Game& game) { return game.room_exists("Room_start") ? "Room_start" : kDemoRoom; }

}  // namespace dd::app
