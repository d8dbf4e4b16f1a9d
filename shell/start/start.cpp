#include "shell/start/start.h"

#include <cmath>

#include <SDL.h>

#include "art/profile/profile_art.h"
#include "backend/backend.h"
#include "online/layout/layout.h"
#include "profile/panel/panel.h"
#include "profile/profile.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "runtime/platform/platform.h"
#include "shell/background/background.h"
#include "shell/menu/menu.h"
#include "shell/popup/popup.h"
#include "ui/view_scaling.h"

namespace dd {

namespace {

bool signed_in(Game& game) { return Firebase_Auth_getUserInfo(game) != "{}"; }

std::string signed_in_uid_of(Game& game) {
  const auto uid = JSON_getValue(Firebase_Auth_getUserInfo(game), "uid");
  return uid && uid->is_string() ? uid->get<std::string>() : std::string();
}

void draw_title(Game& game, double y, const std::string& title, const std::string& subtitle) {
  Draw& d = game.draw();
  d.set_color(kWhite);
  d.set_alpha(1);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_font(game.fonts().find(kFontTexts50));
  d.text(game.room_width() / 2.0, y, title);
  d.set_font(game.fonts().find(kFontTexts20));
  d.text(game.room_width() / 2.0, y + 70, subtitle);
}

template <class T>
void tell(Game& game, bool run_user_event) {
  game.for_each<T>([&](T& t) {
    t.login_done = 1;
    if (run_user_event) t.user_event(15);
  });
}

// The menu's objects that wait for sign-in, in the order they are told. Types of features
// that do not exist yet (contacts, push) are not in the list.
void tell_all(Game& game, bool run_user_event) {
  tell<Obj_ProfileSection_myPic>(game, run_user_event);
  tell<Obj_ProfileSection_name>(game, run_user_event);
  tell<Obj_ButtonsSection_vsFriends>(game, run_user_event);
  tell<Obj_ProfileSection_setting>(game, run_user_event);
  tell<Obj_ProfileSection_edit_pic>(game, run_user_event);
  tell<Obj_ProfileSection_Facebook>(game, run_user_event);
  tell<Obj_ProfileSection_Help>(game, run_user_event);
  tell<Obj_ProfileSection_Share>(game, run_user_event);
  tell<Obj_needUpdate>(game, run_user_event);
  tell<Obj_ProfileSection_sound>(game, run_user_event);
  tell<Obj_ProfileSection_email>(game, run_user_event);
  tell<Obj_ProfileSection_statistics>(game, run_user_event);
  tell<Obj_ButtonsSection_onlinePlayers>(game, run_user_event);
}

}  // namespace

void tell_signed_in(Game& game, bool run_user_event) { tell_all(game, run_user_event); }

// ---- start screen ----

void Obj_Start_controller::on_create() {
  Firebase_Auth_signInAnonymously();
  // The screen must not dim during play; on desktop that is the screen saver. A double tap
  // mapped to the right button is a phone setting with no desktop counterpart.
  SDL_DisableScreenSaver();
  alarm[0] = 1;
}

void Obj_Start_controller::on_alarm(int n) {
  if (n != 0) return;
  game().room_goto(profile_exists(game()) ? kRoomMenu : kRoomStartWait);
}

void Obj_Start_controller::on_draw() { draw_title(game(), game().room_height() / 2.0 - 80, "Droplane Didizu", ""); }

// ---- waiting marks ----

void Obj_waiting_spinner::on_create() { sprite_index = game().sprites().find(kSpriteWaiting); }

void Obj_waiting_spinner::on_step() { image_angle -= 3; }

void Obj_init_wait::on_step() {
  Obj_waiting_spinner::on_step();
  if (!signed_in(game())) return;
  game().room_goto(kRoomFirstTimeOpen);
  destroy();
}

void Obj_init_wait::on_draw() {
  draw_self();
  draw_title(game(), y - 260, "Droplane Didizu", "Connecting...");
}

// ---- first-run confirm button ----

void Obj_init_OK::on_create() {
  sprite_index = game().sprites().find(kSpriteInitOk);
  uid = signed_in_uid_of(game());
}

void Obj_init_OK::on_step() {
  image_xscale = image_yscale = Script_Glidecurve_nullnulljumpjump(glide, 0.3, "", 1, 1.1);
}

void Obj_init_OK::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
  if (uid.empty()) uid = signed_in_uid_of(g);
  wait_popup = g.create<Obj_Popup_wait>(0, 0)->id();
  check();
}

void Obj_init_OK::check() {
  ++checks;
  request = Firebase_RealTime_Reference_exists(layout::user(uid));
}

void Obj_init_OK::on_backend_result() {
  const Envelope e = decode_envelope(FirebaseREST_asyncCompatibility(game()));
  if (e.type != Firebase_AsyncType() || e.event != "RealTime_Reference_exists" || e.id != request) return;
  if (e.exists == 1) {
    game().destroy(wait_popup);
    game().room_goto(kRoomMenu);
    destroy();
  } else {
    check();  // the server creates the node at sign-up; ask again until it is there
  }
}

void Obj_init_OK::on_draw() {
  draw_self();
  Draw& d = game().draw();
  d.set_color(kWhite);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_font(game().fonts().find(kFontTexts30));
  d.text(x, y, "OK");
}

// ---- sign-in signal ----

void Obj_Login_waiting::on_create() {
  Obj_waiting_spinner::on_create();
  alarm[0] = 1;
}

void Obj_Login_waiting::on_alarm(int n) {
  if (n == 0) ready = 1;
}

void Obj_Login_waiting::on_step() {
  Obj_waiting_spinner::on_step();
  if (!ready || !signed_in(game())) return;
  tell_all(game(), true);
  destroy();
}

void Obj_init_logInOk::on_create() { alarm[0] = 2; }

void Obj_init_logInOk::on_alarm(int n) {
  if (n == 0) tell_all(game(), false);
}

// ---- version gate ----

void Obj_needUpdate::on_user(int n) {
  if (n != 15 || request != kNoone) return;
  request = Firebase_RealTime_Double_read(layout::versions_depressed());
}

void Obj_needUpdate::on_backend_result() {
  const Envelope e = decode_envelope(FirebaseREST_asyncCompatibility(game()));
  if (e.type != Firebase_AsyncType() || e.event != "RealTime_Double_read" || e.id != request) return;
  if (e.exists == 1 && e.value.is_number() && e.value.get<double>() >= version)
    game().platform().show_message(kNeedUpdateText);
  Firebase_RealTime_Listener_remove(request);
  destroy();
}

// ---- number font and the menu's start-up objects ----

void Obj_Game_init::on_create() {
  persistent = true;
  game().globals()["Font_Numbers"] = register_number_font(game());
}

void Obj_Game_init::on_room_start() {
  Game& g = game();
  if (g.room() != kRoomMenu) return;
  g.create<Obj_Login_waiting>(64, 170, -50);
  g.create<Obj_needUpdate>(0, 0);
  place_profile_panel(g);
}

// ---- home button ----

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
  if (!g.input().pointer_pressed() || Script_Popup_isOn(g)) return;
  if (std::hypot(g.mouse_x() - x, g.mouse_y() - y) < r) user_event(0);
}

void Obj_Home_goto::on_user(int n) {
  if (n != 0) return;
  Script_Sound_Adapter_play(game(), kSoundClick, 100, false);
  game().room_goto(kRoomMenu);
}

void Obj_Home_goto::on_draw() {
  Draw& d = game().draw();
  if (circle != kNoSprite) d.sprite_ext(circle, 0, x, y, 0.8, 0.8, 0, kWhite, image_alpha);
  draw_self();
  if (text_spr != kNoSprite) d.sprite_ext(text_spr, 0, x, y, 1, 1, image_angle, kWhite, image_alpha);
}

// ---- rooms ----

void register_start_rooms(Game& game) {
  register_profile_art(game);
  game.add_room({.name = kRoomStart,
                 .background = Color::rgb(20, 22, 44),
                 .setup = [](Game& g) {
                   g.create<Obj_viewController>(0, 0);
                   place_night_sky(g);
                   if (!g.exists<Obj_Firebase>()) g.create<Obj_Firebase>(0, 0);
                   if (!g.exists<Obj_Game_init>()) g.create<Obj_Game_init>(0, 0);
                   g.create<Obj_Start_controller>(0, 0);
                 }});
  game.add_room({.name = kRoomStartWait,
                 .background = Color::rgb(20, 22, 44),
                 .setup = [](Game& g) {
                   g.create<Obj_viewController>(0, 0);
                   place_night_sky(g);
                   g.create<Obj_init_wait>(g.room_width() / 2.0, g.room_height() / 2.0);
                 }});
  game.add_room({.name = kRoomFirstTimeOpen,
                 .background = Color::rgb(20, 22, 44),
                 .setup = [](Game& g) {
                   g.create<Obj_viewController>(0, 0);
                   place_night_sky(g);
                   place_first_run_profile(g);
                   g.create<Obj_init_logInOk>(0, 0);  // the player is signed in here
                   g.create<Obj_init_OK>(g.room_width() / 2.0, g.room_height() - 260);
                 }});
}

}  // namespace dd
