// Room_Game: matches on this device.
#include "match/screen/match_screen.h"
#include "ui/view_scaling.h"

namespace dd {

void register_match_screen(Game& game) {
  RoomDef room;
  room.name = kRoomGame;
  room.width = 720;
  // Tall enough for the board: centred at y 1000 and 700 high, it reaches 1350.
  room.height = 1400;
  room.background = Color::hex(0x1B1F3B);
  room.setup = [](Game& g) {
    if (!g.exists<Obj_viewController>()) g.create<Obj_viewController>(0, 0, 0);
    g.create<Obj_Droplane_controller>(0, 0, 0);
    if (const auto& place = g.registration<MatchScreenHooks>().place_shell_objects) place(g);
  };
  game.add_room(std::move(room));
}

}  // namespace dd
