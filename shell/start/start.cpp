#include "shell/start/start.h"

#include <cmath>


#include "art/profile/profile_art.h"
#include "backend/backend.h"
#include "online/layout/layout.h"
#include "online/notify/notify.h"
#include "profile/panel/panel.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "runtime/host.h"
#include "runtime/platform/platform.h"
#include "shell/background/background.h"
#include "shell/menu/menu.h"
#include "store/profile.h"
#include "ui/popup/popup.h"
#include "ui/view_scaling.h"

namespace dd {

namespace {

bool signed_in(Game& game) { return Firebase_Auth_getUserInfo(game) != "{}"; }

std::string signed_in_uid_of(Game& game) {
  const auto uid = JSON_getValue(Firebase_Auth_getUserInfo(game), "uid");
  return uid && uid->is_string() ? uid->get<std::string>() : std::string();
}

// The title lettering of the start-up screens, above their centre.
void place_lettering(Game& game) { game.create<Obj_Lettering>(game.room_width() / 2.0, game.room_height() / 2.0 - 240, -1); }

}  // namespace

// ---- start screen ----

void tell_of_a_lost_sign_in(Game& game) {
  SaveFolder& folder = game.save_folder();
  if (!profile_exists(game) || load_protected_map(folder, kSavedSignInFile)) return;
  // A returning player whose saved sign-in is gone or damaged gets a new online account: they
  // are told once it is made, and a damaged file is kept for them before the new one replaces it.
  if (auto damaged = folder.read_text(kSavedSignInFile)) folder.write_text(kDamagedSignInFile, *damaged);
  log_line("NET: no usable saved sign-in for this profile; a new online account will be made");
  if (Obj_Firebase* firebase = game.first<Obj_Firebase>()) firebase->account_replaced = true;
}

void Obj_Start_controller::on_create() {
  tell_of_a_lost_sign_in(game());
  Firebase_Auth_signInAnonymously();
  // The screen must not dim during play; on desktop that is the screen saver. A double tap
  // mapped to the right button is a phone setting with no desktop counterpart.
  keep_screen_on();
  alarm[0] = 1;
}

void Obj_Start_controller::on_alarm(int n) {
  if (n != 0) return;
  game().room_goto(profile_exists(game()) ? kRoomMenu : kRoomStartWait);
}


void Obj_init_wait::on_step() {
  Obj_waiting_spinner::on_step();
  if (signed_in(game())) {
    game().room_goto(kRoomFirstTimeOpen);
    destroy();
  } else if (++waited >= kOfflineWaitFrames) {
    // Without the service a new player still chooses a name and a photo first, then gets CPU
    // and local matches; the menu's online buttons stay faded until the sign-in, which goes
    // on in the background, completes.
    game().room_goto(kRoomFirstTimeOpen);
    destroy();
  }
}

void Obj_init_wait::on_draw() {
  draw_self();
  Draw& d = game().draw();
  d.set_color(kWhite);
  d.set_alpha(1);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_font(game().fonts().find(kFontTexts20));
  d.text(x, y - 90, "Connecting...");
}

// ---- first-run confirm button ----

void Obj_init_OK::on_create() {
  on_reply(*this, "RealTime_Reference_exists", [this](const Envelope& e) { take_check(e); });
  sprite_index = game().sprites().find(kSpriteInitOk);
  uid = signed_in_uid_of(game());
}

void Obj_init_OK::on_step() {
  image_xscale = image_yscale = Script_Glidecurve_nullnulljumpjump(glide, 0.3, "", 1, 1.1);
  // The server is down or slow: the player goes on to the menu, whose online features stay
  // off until sign-in completes, instead of waiting for ever.
  Game& g = game();
  if (pressed_frame >= 0 && g.frame() - pressed_frame >= kFirstRunGiveUpFrames) {
    g.debug_log("first run: no answer about the player's record; going on offline");
    g.destroy(wait_popup);
    g.room_goto(kRoomMenu);
    destroy();
  }
}

void Obj_init_OK::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
  if (uid.empty()) uid = signed_in_uid_of(g);
  if (uid.empty()) {
    // Not signed in (yet): there is no record to wait for; the menu signs in when it can.
    g.room_goto(kRoomMenu);
    destroy();
    return;
  }
  wait_popup = g.create<Obj_Popup_wait>(0, 0)->id();
  pressed_frame = g.frame();
  check();
}

void Obj_init_OK::check() {
  ++checks;
  request = Firebase_RealTime_Reference_exists(layout::user(uid));
}

void Obj_init_OK::take_check(const Envelope& e) {
  if (e.id != request) return;
  if (e.exists == 1) {
    misses = 0;
    game().destroy(wait_popup);
    game().room_goto(kRoomMenu);
    destroy();
  } else {
    // The server creates the node at sign-up; ask again until it is there, less often the
    // longer it takes.
    ++misses;
    request = kNoone;
    alarm[0] = sign_in_retry_frames(misses);
  }
}

void Obj_init_OK::on_alarm(int n) {
  if (n == 0) check();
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

void Obj_init_logInOk::on_create() { alarm[0] = 2; }

void Obj_init_logInOk::on_alarm(int n) {
  if (n == 0) tell_signed_in(game(), false);
}

// ---- number font ----

void Obj_Game_init::on_create() {
  persistent = true;
  number_font(game()).Font_Numbers = register_number_font(game());
}

// ---- rooms ----

void register_start_rooms(Game& game) {
  game.add_room({.name = kRoomStart,
                 .title = "Droplane Didizu",
                 .background = Color::rgb(20, 22, 44),
                 .setup = [](Game& g) {
                   g.create<Obj_viewController>(0, 0);
                   place_night_sky(g);
                   if (!g.exists<Obj_Firebase>()) g.create<Obj_Firebase>(0, 0);
                   if (!g.exists<Obj_Game_init>()) g.create<Obj_Game_init>(0, 0);
                   place_notice_objects(g);
                   place_lettering(g);
                   g.create<Obj_Start_controller>(0, 0);
                 }});
  game.add_room({.name = kRoomStartWait,
                 .background = Color::rgb(20, 22, 44),
                 .setup = [](Game& g) {
                   g.create<Obj_viewController>(0, 0);
                   place_night_sky(g);
                   place_lettering(g);
                   g.create<Obj_init_wait>(g.room_width() / 2.0, g.room_height() / 2.0);
                 }});
  game.add_room({.name = kRoomFirstTimeOpen,
                 .title = "New player",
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
