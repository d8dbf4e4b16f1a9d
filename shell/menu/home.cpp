// The home button, and placing it on the game screen.
#include <algorithm>
#include <cmath>

#include "art/profile/profile_art.h"
#include "match/screen/match_screen.h"
#include "runtime/game.h"
#include "shell/menu/menu.h"
#include "store/profile.h"
#include "ui/view_scaling.h"

namespace dd {

void Obj_Home_goto::on_create() {
  r = 64;
  circle = game().sprites().find(kSpriteHomeCircle);
  sprite_index = game().sprites().find(kSpriteHome);
  text_spr = kNoSprite;
  image_xscale = image_yscale = 0.8;
  image_speed = 0;
}

void Obj_Home_goto::on_step() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  // Escape on a desktop and the phone's back button do what the button does.
  const Input& in = g.input();
  if (in.key_pressed(kKeyEscape) || in.key_pressed(kKeyBack)) {
    user_event(0);
    return;
  }
  if (!in.pointer_pressed()) return;
  if (std::hypot(g.mouse_x() - x, g.mouse_y() - y) < r) user_event(0);
}

void Obj_Home_goto::focus_targets(std::vector<FocusTarget>& out) const {
  out.push_back({Layer::world, x, y, r * 0.8, r * 0.8, "Home"});
}

void Obj_Home_goto::on_user(int n) {
  if (n != 0) return;
  Script_Sound_Adapter_play(game(), kSoundClick, 100, false);
  // On the game screen a match in progress is left only after asking.
  if (droplane_controller(game())) {
    leave_for_menu(game());
  } else {
    game().room_goto(kRoomMenu);
  }
}

void Obj_Home_goto::on_draw() {
  Draw& d = game().draw();
  if (circle != kNoSprite) d.sprite_ext(circle, 0, x, y, 0.8, 0.8, 0, kWhite, image_alpha);
  draw_self();
  if (text_spr != kNoSprite) d.sprite_ext(text_spr, 0, x, y, 1, 1, image_angle, kWhite, image_alpha);
}

void place_home_button_on_game_screens(Game& game) {
  game.registration<MatchScreenHooks>().place_shell_objects = [](Game& g) {
    // The top-left corner is free on the game screen: the avatars stand below it. Inside the
    // room, which every window shape shows whole, so a resize cannot push it out of view.
    g.create<Obj_Home_goto>(std::max(Fitframe_getLeft(), 0.0) + 64, std::max(Fitframe_getTop(), 0.0) + 64, -10);
  };
}

}  // namespace dd
