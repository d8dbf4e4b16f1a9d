// Room_Game_online: the same board room as Room_Game, led by the online match controller.
#include "online/match/online_match.h"

namespace dd {

void register_online_match_screen(Game& game) {
  game.registration<MatchScreenHooks>().online_avatar = [](Game& g, double x, double y) -> Obj_Player* {
    return g.create<Obj_Player_online>(x, y, 0);
  };
  add_board_room(game, kRoomGameOnlineName, "Online match",
                 [](Game& g) { g.create<Obj_Droplane_Online_Game_controller>(0, 0, 0); });
}

}  // namespace dd
