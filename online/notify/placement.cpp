#include "online/notify/notify.h"

namespace dd {

NoticePlacement& notice_placement(Game& game) { return game.registration<NoticePlacement>(); }

void place_notice_objects(Game& game) {
  // Each exists once and lives across screens. Obj_FCM and the reminder object remove
  // themselves where they have nothing to do, so "placed" is remembered for the game.
  NoticePlacement& placement = notice_placement(game);
  if (!placement.notice_objects_placed) {
    placement.notice_objects_placed = true;
    game.create<Obj_FCM>(0, 0);
    game.create<Obj_FCM_fake>(0, 0);
    game.create<Obj_LocalNotifications>(0, 0);
  }
  // The permission popup belongs to the menu and later screens, never to start-up.
  const std::string& room = game.room();
  if (room == "Room_start" || room == "Room_start_wait" || room == "Room_FirstTimeOpen") return;
  if (!placement.notice_permission_placed) {
    placement.notice_permission_placed = true;
    game.create<Obj_FCM_iOS_permission_controller>(0, 0);
  }
}

}  // namespace dd
