#include "runtime/game.h"
#include "shell/autoplay/autoplay.h"
#include "shell/menu/vs_friends.h"

namespace dd {

void Obj_join::on_step() {
  // The first-run screens and the sign-in come first; the join waits for the menu.
  if (join_friend_code(game(), code)) {
    game().debug_log("join: searching for the code " + code);
    destroy();
  }
}

}  // namespace dd
