/*
 * Runs the settings popup, the controls standing on it and the age question that follows when it
 * closes. The popup creates the controls, links them by instance id and moves them along with
 * itself. A press changes a control's value and writes it to the profile file at once, so closing
 * has nothing left to save. The age buttons also drive the chat switch, through the same user
 * event 0 that applies the age rule. Answering no creates the popup again, and its controls read
 * their values back from the file.
 */
#include "profile/settings/settings.h"

#include <algorithm>

#include "art/profile/profile_art.h"
#include "backend/backend.h"
#include "online/layout/layout.h"
#include "online/notify/notify.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "store/access.h"
#include "store/profile.h"

namespace dd {

namespace {

// These names must match the defaults in add_settings_defaults; a name listed here alone would
// keep settings_complete false after the defaults are added.
constexpr const char* kSettingsKeys[] = {"age", "notifications", "sound", "chat"};

// Stores one key when the profile file loads; a file that does not load is left alone.
void store_key(Game& game, const std::string& key, int value) {
  // The whole file is read again for each write, so keys stored meanwhile by other controls are
  // carried over rather than overwritten.
  auto map = load_profile(game);
  if (!map) return;
  (*map)[key] = value;
  save_profile(game, *map);
}

void text_centred(Game& game, const char* font, double x, double y, const std::string& s, double scale = 1) {
  Draw& d = game.draw();
  d.set_font(game.fonts().find(font));
  d.set_color(kWhite);
  d.set_alpha(1);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  if (scale == 1) d.text(x, y, s);
  else d.text_transformed(x, y, s, scale, scale, 0);
}

}  // namespace

bool add_settings_defaults(Game& game) {
  auto map = load_profile(game);
  if (!map) return false;
  const std::pair<const char*, int> defaults[] = {{"age", kAgeDefault}, {"notifications", 1}, {"sound", 1}, {"chat", 0}};
  for (const auto& [key, value] : defaults)
    if (!map->contains(key)) (*map)[key] = value;
  return save_profile(game, *map);
}

// Looks for presence alone, not type or range, and does not ask for the piece marks, contrast and
// motion keys, whose switches bring their own defaults.
bool settings_complete(Game& game) {
  const auto map = load_profile(game);
  if (!map) return false;
  return std::all_of(std::begin(kSettingsKeys), std::end(kSettingsKeys), [&](const char* k) { return map->contains(k); });
}

// ---- popup ----

void Obj_Popup_Settings::on_create() {
  Obj_Popup_ok::on_create();
  Game& g = game();
  // Runs before the controls are created, because they read the file in their own creation.
  add_settings_defaults(g);
  // The long panel leaves room for the six switches under the age.
  set_background(kSprPopupLong);
  compute_layout();
  xStart = x;
  yStart = y;
  // The age and the chat switch keep their distance from the panel's top as on the middle
  // panel (placed around its centre, `centre`); the long panel's extra height goes to the rows
  // of switches below.
  const double centre = y - (background_height() - g.sprites().height(g.sprites().find(kSprPopupMiddle))) / 2;
  // With a long panel 200 taller than the middle one, centre lies 100 above y, so the age stands
  // 250 above y.
  auto* age = g.create<Obj_Settings_age>(x, centre - 150, -101);
  auto* less = g.create<Obj_Settings_age_less>(x - 100, centre - 150, -101);
  auto* more = g.create<Obj_Settings_age_add>(x + 100, centre - 150, -101);
  auto* chat = g.create<Obj_Settings_onOff_chat>(x + 180, centre + 50, -101);
  // The other switches stand in rows under the chat switch; the OK button moves down to the
  // panel's lower edge to leave them room (see on_step).
  auto* notifications = g.create<Obj_Settings_onOff_notifications>(x + 180, centre + 50 + kSwitchRow, -101);
  auto* sound = g.create<Obj_Settings_onOff_sound>(x + 180, centre + 50 + 2 * kSwitchRow, -101);
  auto* marks = g.create<Obj_Settings_onOff_marks>(x + 180, centre + 50 + 3 * kSwitchRow, -101);
  auto* contrast = g.create<Obj_Settings_onOff_contrast>(x + 180, centre + 50 + 4 * kSwitchRow, -101);
  auto* motion = g.create<Obj_Settings_onOff_motion>(x + 180, centre + 50 + 5 * kSwitchRow, -101);
  chat->age_obj = age->id();
  for (Obj_Settings_age_button* b : {static_cast<Obj_Settings_age_button*>(less), static_cast<Obj_Settings_age_button*>(more)}) {
    b->age_obj = age->id();
    b->chat_obj = chat->id();
  }
  child = {age->id(), less->id(), more->id(), chat->id(), notifications->id(), sound->id(),
           marks->id(), contrast->id(), motion->id()};
  place_ok_button();
}

void Obj_Popup_Settings::place_ok_button() {
  // y less the sprite's origin is the panel's top edge; with y 500, origin 400 and height 800 the
  // button stands at 500 - 400 + 800 - 70 = 830.
  button_y = y - game().sprites().yorigin(background) + background_height() - kOkFromBottom;
}

void Obj_Popup_Settings::on_step() {
  Obj_Popup_ok::on_step();
  place_ok_button();
  for (InstanceId c : child)
    if (Instance* i = game().find(c)) {
      // Measured from the starting positions, not from the last step, so no error adds up: a panel
      // moved 30 to the right puts a control created at 480 at 510.
      i->x = x + (i->xstart - xStart);
      i->y = y + (i->ystart - yStart);
    }
}

void Obj_Popup_Settings::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  const double top = y - game().sprites().yorigin(background);
  text_centred(game(), kFontTexts50, x, top + 80, "Settings");
}

void Obj_Popup_Settings::on_destroy() {
  Game& g = game();
  for (InstanceId c : child) g.destroy(c);
  // Its OK is the player's press that a browser needs before it asks to allow notifications.
  const auto map = load_profile(g);
  const nlohmann::json on = map ? map->value("notifications", nlohmann::json()) : nlohmann::json();
  if (on.is_number() && on.get<double>() != 0) g.native().desktop_notification_permission_ask();
  g.create<Obj_Popup_Settings_confimation>(0, 0, depth);
}

// ---- age ----

void Obj_Settings_age::on_create() {
  sprite_index = game().sprites().find(kSpriteSettingsAge);
  age = kAgeDefault;
  if (const auto map = load_profile(game())) {
    const auto it = map->find("age");
    if (it != map->end() && it->is_number()) age = it->get<int>();
  }
}

void Obj_Settings_age::on_user(int n) {
  if (n != 0) return;
  // The buttons step past the ends without checking and rely on this clamp: more at 99 makes 100,
  // stored as 99, and less at 3 makes 2, stored as 3.
  age = std::clamp(age, kAgeMin, kAgeMax);
  store_key(game(), "age", age);
}

void Obj_Settings_age::on_draw_gui() {
  Game& g = game();
  g.draw().sprite(sprite_index, 0, x, y);
  text_centred(g, kFontTexts50, x, y, std::to_string(age));
  text_centred(g, kFontTexts30, x, y + 80, "Years old");
  text_centred(g, kFontTexts20, x, y + 120, "Players can't see your age");
}

// ---- switches ----

void Obj_Settings_onOff_parent::on_create() {
  sprite_index = game().sprites().find(kSpriteSettingsSwitch);
  // The default stays in force when the file does not load or holds no number under key; any
  // nonzero whole number reads as 1.
  on = default_on;
  if (const auto map = load_profile(game())) {
    const auto it = map->find(key);
    if (it != map->end() && it->is_number()) on = it->get<int>() ? 1 : 0;
  }
}

void Obj_Settings_onOff_parent::on_step() {
  if (Scr_isPressed_gui(*this)) press();
}

void Obj_Settings_onOff_parent::focus_targets(std::vector<FocusTarget>& out) const {
  out.push_back(focus_target_of(*this, Layer::gui, label));
}

void Obj_Settings_onOff_parent::store() { store_key(game(), key, on); }

void Obj_Settings_onOff_parent::press() {
  popup_click(game());
  on = on ? 0 : 1;
  store();
}

void Obj_Settings_onOff_parent::on_draw_gui() {
  Game& g = game();
  Draw& d = g.draw();
  d.set_alpha(1);
  d.sprite(sprite_index, 0, x, y);
  d.sprite(g.sprites().find(on ? kSpriteSettingsOn : kSpriteSettingsOff), 0, x, y);
  d.set_font(g.fonts().find(kFontTexts30));
  d.set_color(kWhite);
  d.set_halign(HAlign::left);
  d.set_valign(VAlign::middle);
  d.text(x - 430, y, label);
  d.set_halign(HAlign::center);
}

void Obj_Settings_onOff_chat::on_create() {
  key = "chat";
  label = "chat";
  Obj_Settings_onOff_parent::on_create();
}

int Obj_Settings_onOff_chat::current_age() const {
  // The live control is asked first because it can be ahead of the file: when the more button goes
  // from 17 to 18, the file still holds 17 while the chat switch is being turned on.
  if (const auto* a = game().find<Obj_Settings_age>(age_obj)) return a->age;
  return profile_age(game());
}

// Does not use the base press, which would store the flipped value before the age check. Under 18
// the flip from 0 to 1 is undone by user event 0, so 0 is stored and the player sees the message.
void Obj_Settings_onOff_chat::press() {
  popup_click(game());
  if (current_age() < kAdultAge) game().platform().show_message(kUnder18ChatText);
  on = on ? 0 : 1;
  user_event(0);
}

void Obj_Settings_onOff_chat::on_user(int n) {
  if (n != 0) return;
  if (current_age() < kAdultAge) on = 0;
  store();
}

void Obj_Settings_onOff_notifications::on_create() {
  key = "notifications";
  label = "Notifications";
  Obj_Settings_onOff_parent::on_create();
}

void Obj_Settings_onOff_notifications::press() {
  Obj_Settings_onOff_parent::press();
  // Switching on registers the push token again; switching off removes the registration, so
  // no push reaches this device.
  if (on) {
    game().native().desktop_notification_permission_ask();
    game().for_each<Obj_FCM>([](Obj_FCM& fcm) {
      fcm.on = 1;
      fcm.alarm[0] = 1;
    });
    return;
  }
  const std::string uid = signed_in_uid(game());
  // Without a user id there is no path to delete, so the switch is stored locally and the database
  // is left alone.
  if (uid.empty()) {
    log_line("NET: notifications switched off before sign-in; no push registration to delete");
    return;
  }
  Firebase_RealTime_Reference_delete(layout::user_fcm(uid));
}

void Obj_Settings_onOff_sound::on_create() {
  key = "sound";
  label = "Sound";
  Obj_Settings_onOff_parent::on_create();
}

void Obj_Settings_onOff_sound::press() {
  Obj_Settings_onOff_parent::press();
  Script_sound_onOff(game(), on);
}

void Obj_Settings_onOff_marks::on_create() {
  key = kPieceMarksKey;
  label = "Piece marks";
  // Set before the base creation runs, which starts from default_on when the file has no value;
  // key comes first because the lookup here uses it.
  default_on = access_default(game(), key.c_str());
  Obj_Settings_onOff_parent::on_create();
}

void Obj_Settings_onOff_contrast::on_create() {
  key = kHighContrastKey;
  label = "High contrast";
  default_on = access_default(game(), key.c_str());
  Obj_Settings_onOff_parent::on_create();
}

void Obj_Settings_onOff_motion::on_create() {
  key = kReducedMotionKey;
  label = "Reduced motion";
  default_on = access_default(game(), key.c_str());
  Obj_Settings_onOff_parent::on_create();
}

// ---- age buttons ----

void Obj_Settings_age_button::focus_targets(std::vector<FocusTarget>& out) const {
  // The less button stands left of the age, the more button right of it.
  out.push_back({Layer::gui, x, y, 40, 40, object_name() == "Obj_Settings_age_add" ? "Older" : "Younger"});
}

void Obj_Settings_age_button::on_create() { sprite_index = game().sprites().find(kSpriteSettingsArrow); }

Obj_Settings_age* Obj_Settings_age_button::age_control() const { return game().find<Obj_Settings_age>(age_obj); }

// Writes the value directly and commits it with user event 0, skipping press, so no click and no
// message come from the chat switch; a request for 1 still falls to 0 under 18.
void Obj_Settings_age_button::set_chat(int value) const {
  if (auto* chat = game().find<Obj_Settings_onOff_chat>(chat_obj)) {
    chat->on = value;
    chat->user_event(0);
  }
}

void Obj_Settings_age_button::on_draw_gui() {
  game().draw().sprite_ext(sprite_index, 0, x, y, image_xscale, image_yscale, 0, kWhite, 1);
}

void Obj_Settings_age_add::on_create() {
  Obj_Settings_age_button::on_create();
  image_xscale = -1;  // the arrow picture points left
}

void Obj_Settings_age_add::on_step() {
  if (Scr_isPressed_gui_ext(*this, 110)) press();
}

void Obj_Settings_age_add::press() {
  Obj_Settings_age* a = age_control();
  if (!a) return;
  popup_click(game());
  ++a->age;
  // Tested after the increment, so chat goes on just when crossing from 17; the switch would
  // refuse while the age still read 17. Going from 18 to 19 leaves the player's choice alone.
  if (a->age == kAdultAge) set_chat(1);
  a->user_event(0);
}

void Obj_Settings_age_less::on_step() {
  if (Scr_isPressed_gui_ext(*this, game().sprites().width(sprite_index))) press();
}

void Obj_Settings_age_less::press() {
  Obj_Settings_age* a = age_control();
  if (!a) return;
  popup_click(game());
  // Tested before the decrement, so chat goes off on the step from 18 to 17, while 19 to 18 leaves
  // it as it is.
  if (a->age == kAdultAge) set_chat(0);
  --a->age;
  a->user_event(0);
}

// ---- confirmation ----

void Obj_Popup_Settings_confimation::on_create() {
  Obj_Popup_ask::on_create();
  set_background(kSprPopupSmall);
  compute_layout();
  // Read once at creation; the age control has already stored its value by then, as each button
  // press commits it.
  age = profile_age(game());
}

void Obj_Popup_Settings_confimation::on_user(int n) {
  if (n == 1) game().create<Obj_Popup_Settings>(0, 0, depth);
}

void Obj_Popup_Settings_confimation::on_draw_gui() {
  Obj_Popup_ask::on_draw_gui();
  // Laid out to fit above the yes and no buttons of the small panel.
  text_centred(game(), kFontTexts50, x, y - 165, std::to_string(age), 1.6);
  text_centred(game(), kFontTexts50, x, y - 90, "is your age?");
  text_centred(game(), kFontTexts20, x, y - 30, "Under 18 players\ncan't chat and see photos");
}

}  // namespace dd
