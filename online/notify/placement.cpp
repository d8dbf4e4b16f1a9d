#include "online/notify/notify.h"

namespace dd {

void place_notice_objects(Game& game) {
  // Each exists once and lives across screens. Obj_FCM and the reminder object remove
  // themselves where they have nothing to do, so "placed" is remembered as a process value.
  nlohmann::json& placed = game.globals()["notice_objects_placed"];
  if (!placed.is_boolean() || !placed.get<bool>()) {
    placed = true;
    game.create<Obj_FCM>(0, 0);
    game.create<Obj_FCM_fake>(0, 0);
    game.create<Obj_LocalNotifications>(0, 0);
  }
  // The permission popup belongs to the menu and later screens, never to start-up.
  const std::string& room = game.room();
  if (room == "Room_start" || room == "Room_start_wait" || room == "Room_FirstTimeOpen") return;
  nlohmann::json& asked = game.globals()["notice_permission_placed"];
  if (!asked.is_boolean() || !asked.get<bool>()) {
    asked = true;
    game.create<Obj_FCM_iOS_permission_controller>(0, 0);
  }
}

}  // namespace dd
