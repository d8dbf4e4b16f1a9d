// Leaving a match for the menu: a match in progress is left only after "Leave match?".
#include "match/screen/match_screen.h"
#include "ui/popup/popup.h"

namespace dd {

bool match_in_progress(Game& game) {
  const Obj_Droplane_controller* c = droplane_controller(game);
  if (!c || c->finished == 1) return false;
  if (game.exists<Obj_Droplane_animation_fall>()) return true;
  return (c->Droplane_Matriz.p1 | c->Droplane_Matriz.p2) != 0;
}

void leave_for_menu(Game& game) {
  if (Script_Popup_isOn(game)) return;
  if (match_in_progress(game)) {
    game.create<LeaveMatchQuestion>(0, 0, -100);
  } else {
    game.room_goto(kRoomMenu);
  }
}

void LeaveMatchQuestion::on_create() {
  Obj_Popup_ask::on_create();
  set_background(kSprPopupSmall);
  title = "Leave match?";
  title_draw = 0;  // drawn below, centred over the buttons like the other small questions
}

void LeaveMatchQuestion::on_step() {
  Obj_Popup_ask::on_step();
  const Input& in = game().input();
  if (exit_ == 0 && (in.key_pressed(kKeyEscape) || in.key_pressed(kKeyBack))) leave(1);
}

void LeaveMatchQuestion::on_user(int n) {
  if (n == 0) game().room_goto(kRoomMenu);
}

void LeaveMatchQuestion::on_draw_gui() {
  Obj_Popup_ask::on_draw_gui();
  draw_popup_message(*this, title);
}

}  // namespace dd
