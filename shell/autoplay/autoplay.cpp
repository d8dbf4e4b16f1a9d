/*
 * Each step either releases the press made the step before or, after enough steps of its own turn,
 * asks cpu_choose for a column and presses there.
 */
#include "shell/autoplay/autoplay.h"

#include "cpu/core/cpu_core.h"
#include "match/screen/match_screen.h"
#include "online/match/online_match.h"
#include "profile/statistics.h"
#include "runtime/game.h"
#include "runtime/input.h"

namespace dd {

void Obj_autoplay::on_step() {
  Game& g = game();
  // Runs before the board is looked at, so a press gets its release even if the turn has passed
  // meanwhile.
  if (pressed == 1) {
    const auto [wx, wy] = g.room_to_window(press_x, press_y);
    g.input().push_release(wx, wy);
    pressed = 0;
    return;
  }
  Obj_Droplane_controller* c = droplane_controller(g);
  if (!c) return;
  // Popups that ask nothing about the move: no nudge, and the first meeting's card closes.
  g.for_each<Obj_Popup_nudge>([](Obj_Popup_nudge& p) {
    if (p.exit_ == 0) p.leave(1);
  });
  g.for_each<Obj_Popup_statistics>([](Obj_Popup_statistics& p) {
    if (p.exit_ == 0) p.leave(0);
  });
  if (Script_Popup_isOn(g) || c->finished == 1 || g.exists<Obj_Droplane_animation_fall>() ||
      c->playerTurn != c->myUid || c->status_text() == "Updating") {
    waited = 0;
    return;
  }
  // Counts unbroken steps, since a blocked step above resets it: with think at 10, nine steps
  // return and the tenth moves.
  if (++waited < think) return;
  waited = 0;
  const int v = c->playerTurn == c->P1 ? 1 : 2;
  const CpuChoice choice = cpu_choose(level, c->Droplane_Matriz, v, [&g](double n) { return g.random(n); });
  // A negative column means no move; the full wait starts again.
  if (choice.column < 0) return;
  press_x = Script_Droplane_getRowX(choice.column, c->board_x, c->board_w);
  press_y = c->board_y;
  const auto [wx, wy] = g.room_to_window(press_x, press_y);
  g.input().push_move(wx, wy);
  g.input().push_press(wx, wy);
  pressed = 1;
  ++moves;
  g.debug_log("autoplay: column " + std::to_string(choice.column) + " (" + std::string(finder_name(choice.finder)) + ")");
}

}  // namespace dd
