// Room_Game: matches on this device.
#include "art/match/match_art.h"
#include "match/screen/match_screen.h"
#include "ui/view_scaling.h"

namespace dd {

// Builds the board rooms, whose set-up runs at room start and creates the view controller if
// absent, then the match controller, then whatever the hooks add.
void add_board_room(Game& game, const std::string& name, const std::string& title,
                    const std::function<void(Game&)>& make_controller) {
  RoomDef room;
  room.name = name;
  room.title = title;
  room.width = 720;
  // Tall enough for the board: centred at y 1000 and 700 high, it reaches 1350.
  room.height = 1400;
  room.background = Color::hex(palette::kNight);
  // The function is captured by copy because the set-up runs after this call's reference may have
  // ended.
  room.setup = [make_controller](Game& g) {
    if (!g.exists<Obj_viewController>()) g.create<Obj_viewController>(0, 0, 0);
    make_controller(g);
    // Hooks are looked up at room start, so they may be registered after the room; an empty one is
    // skipped.
    if (const auto& place = g.registration<MatchScreenHooks>().place_shell_objects) place(g);
    if (const auto& place = g.registration<MatchScreenHooks>().place_analysis_objects) place(g);
  };
  game.add_room(std::move(room));
}

void register_match_screen(Game& game) {
  add_board_room(game, kRoomGame, "Match", [](Game& g) { g.create<Obj_Droplane_controller>(0, 0, 0); });
}

}  // namespace dd
