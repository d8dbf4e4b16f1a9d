// Room_Menu: the night sky, the profile panel with the country lookup, the sign-in indicator,
// the version gate, the four mode buttons and the tutorial button.
#include "backend/backend.h"
#include "cpu/analysis/analysis.h"
#include "online/notify/notify.h"
#include "profile/panel/panel.h"
#include "runtime/game.h"
#include "runtime/sound/sound.h"
#include "shell/background/background.h"
#include "online/visible/visible.h"
#include "shell/menu/menu.h"
#include "shell/menu/social.h"
#include "shell/menu/vs_friends.h"
#include "ui/view_scaling.h"

namespace dd {

void register_menu_room(Game& game) {
  // the section opening: two quick rising notes
  const SoundEnvelope pluck{0.002, 0.05, 0.4, 0.08};
  game.sound().register_sound(kSoundSection, synth::concat({synth::tone(660, 0.07, Waveform::triangle, pluck, 0.3),
                                                             synth::tone(990, 0.12, Waveform::triangle, pluck, 0.3)}));
  install_cpu_opponent(game);
  install_analysis(game);
  install_online_players_section();
  place_home_button_on_game_screens(game);
  install_vs_friends_section(game);
  RoomDef room;
  room.name = kRoomMenu;
  room.title = "Menu";
  room.background = Color::rgb(20, 22, 44);
  room.setup = [](Game& g) {
    g.create<Obj_viewController>(0, 0);
    // Normally the start screen made the backend's start-up object; a game started here
    // directly makes it now, so that a saved sign-in is refreshed.
    if (!g.exists<Obj_Firebase>()) g.create<Obj_Firebase>(0, 0);
    place_night_sky(g);
    // The profile panel takes the top of the menu; the title lettering stands on the start-up
    // screens instead, so the two never share the space above the mode buttons.
    place_profile_panel(g);
    g.create<Obj_Login_waiting>(64, 170, -50);
    g.create<Obj_needUpdate>(0, 0);
    // two buttons on each side: the left ones hide to the left, the right ones to the right
    g.create<Obj_ButtonsSection_vsFriends>(0, 492);
    g.create<Obj_ButtonsSection_vsCPU>(0, 655);
    g.create<Obj_ButtonsSection_vsFriendsLocal>(0, 818);
    g.create<Obj_ButtonsSection_onlinePlayers>(0, 981);
    // The contacts in a row below the mode buttons; the presence heartbeat lives on from here.
    g.create<Obj_ContactsSection_scroll_creator>(0, 1078, 5);
    if (!g.exists<Obj_OnlinePlayers_imOnline>()) g.create<Obj_OnlinePlayers_imOnline>(0, 0, 0);
    g.create<Obj_Tutorial_button>(0, 0);
    g.create<Obj_Puzzle_button>(650, 1210, -5);
    place_notice_objects(g);
  };
  game.add_room(std::move(room));
}

}  // namespace dd
