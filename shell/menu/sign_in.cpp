// The menu's sign-in indicator, the signal it gives the menu's objects, and the version gate.
#include "backend/backend.h"
#include "backend/rest.h"
#include "art/profile/profile_art.h"
#include "online/layout/layout.h"
#include "online/notify/notify.h"
#include "profile/panel/panel.h"
#include "runtime/game.h"
#include "runtime/platform/platform.h"
#include "shell/menu/menu.h"
#include "shell/menu/menu_internal.h"
#include "shell/menu/social.h"
#include "online/visible/visible.h"

namespace dd {

bool player_signed_in(Game& game) { return Firebase_Auth_getUserInfo(game) != "{}"; }

namespace {

template <class T>
void tell(Game& game, bool run_user_event) {
  game.for_each<T>([&](T& t) {
    t.login_done = 1;
    if (run_user_event) t.user_event(15);
  });
}

}  // namespace

// The menu's objects that wait for sign-in, in the order they are told. Types of features
// that do not exist yet are not in the list. Then every contact tile reads its match.
void tell_signed_in(Game& game, bool run_user_event) {
  tell<Obj_ProfileSection_myPic>(game, run_user_event);
  tell<Obj_ContactsSection_Contact>(game, run_user_event);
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
  tell<Obj_FCM>(game, run_user_event);
  tell<Obj_FCM_fake>(game, run_user_event);
  tell<Obj_OnlinePlayers_imOnline>(game, run_user_event);
  tell<Obj_ButtonsSection_onlinePlayers>(game, run_user_event);
  if (run_user_event)
    game.for_each<Obj_ContactsSection_Contact>([](Obj_ContactsSection_Contact& t) { t.user_event(0); });
}

// ---- waiting marks ----

void Obj_waiting_spinner::on_create() { sprite_index = game().sprites().find(kSpriteWaiting); }

void Obj_waiting_spinner::on_step() { image_angle -= 3; }

// ---- sign-in indicator ----

void Obj_Login_waiting::on_create() {
  Obj_waiting_spinner::on_create();
  alarm[0] = 1;
}

void Obj_Login_waiting::on_alarm(int n) {
  if (n == 0) ready = 1;
}

void Obj_Login_waiting::on_step() {
  Obj_waiting_spinner::on_step();
  if (!ready || !player_signed_in(game())) return;
  tell_signed_in(game(), true);
  destroy();
}

// ---- version gate ----

void Obj_needUpdate::on_user(int n) {
  if (n != 15 || request != kNoone) return;
  on_reply(*this, "RealTime_Double_read", [this](const Envelope& e) { take_version(e); });
  request = Firebase_RealTime_Double_read(layout::versions_depressed());
}

void Obj_needUpdate::take_version(const Envelope& e) {
  if (e.id != request) return;
  if (e.exists == 1 && e.value.is_number() && e.value.get<double>() >= version)
    game().platform().show_message(kNeedUpdateText);
  destroy();
}

void Obj_needUpdate::on_clean_up() {
  // The gate is not persistent but its listener is: it must not outlive the screen.
  if (request != kNoone) Firebase_RealTime_Listener_remove(request);
  request = kNoone;
}

}  // namespace dd
