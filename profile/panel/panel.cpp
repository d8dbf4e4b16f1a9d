// The profile panel's controller, ring of buttons, name, sound button and placing.
#include "profile/panel/panel.h"

#include <algorithm>
#include <cmath>

#include "art/profile/profile_art.h"
#include "backend/backend.h"
#include "online/layout/layout.h"
#include "profile/settings/settings.h"
#include "profile/statistics.h"
#include "runtime/config/settings.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "store/profile.h"
#include "ui/keyboard/keyboard.h"

namespace dd {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr Color kNameBlink = Color::hex(0xFFFF00);
constexpr const char* kShareText = "Search this app on app store";

SpriteId ring_sprite(Game& game, const char* button) { return game.sprites().find(ring_button_sprite(button)); }

// The first-run screen's heading and what to do.
class Obj_ProfileSection_intro : public Instance {
 public:
  void on_draw() override {
    Game& g = game();
    Draw& d = g.draw();
    d.set_color(kWhite);
    d.set_alpha(1);
    d.set_halign(HAlign::center);
    d.set_valign(VAlign::middle);
    d.set_font(g.fonts().find(kFontTexts50));
    d.text(x, y, "Welcome!");
    d.set_font(g.fonts().find(kFontTexts20));
    // The waiting box stands where the instructions are; they are not needed while it shows.
    if (!g.exists<Obj_Popup_wait>()) d.text(x, y + 70, kFirstRunInstructions);
  }
  std::string object_name() const override { return "Obj_ProfileSection_intro"; }
};

}  // namespace

// ---- controller ----

void Obj_ProfileSection_controller::on_create() {
  // Recovery runs before the existence test, so the default profile is written only if there is
  // still no profile afterwards.
  recover_damaged_profile(game());
  if (profile_exists(game())) return;
  if (!save_profile(game(), ProtectedMap{{"photo", "Sprite_profile_1"}, {"name", "Anonymous"}, {"ranking", 1000}}))
    log_line("FILE: myProfile.dat could not be created");
}

void Obj_ProfileSection_controller::on_step() {
  if (!game().input().key_pressed(kKeyEnter)) return;
  const auto map = load_profile(game());
  game().debug_log("Profile file: " + (map ? map->dump() : std::string("{}")));
}

// ---- attached buttons ----

Obj_ProfileSection_myPic* Obj_attached_parrent::photo_obj() const { return game().find<Obj_ProfileSection_myPic>(photo); }

// The offset to the photo is measured once, from the place the button was created at, so the photo
// has to exist by then. Without one, on_step leaves the button where it is.
void Obj_attached_parrent::on_create() {
  login_done = 0;
  if (auto* p = game().first<Obj_ProfileSection_myPic>()) {
    photo = p->id();
    offset_x = x - p->x;
    offset_y = y - p->y;
  }
}

// Position and alpha are copied from the photo each step, so the buttons move and fade with it;
// the alpha also decides whether they can take the focus.
void Obj_attached_parrent::on_step() {
  if (auto* p = photo_obj()) {
    x = p->x + offset_x;
    y = p->y + offset_y;
    image_alpha = p->alpha;
  }
}

void Obj_ProfileSection_button::focus_targets(std::vector<FocusTarget>& out) const {
  if (image_alpha < 0.5) return;  // the panel is folded away
  const std::string name = object_name();
  // The label is the part after the last underscore: an object name ending in "_Share" gives
  // "Share". A name without an underscore is used whole, since npos + 1 is 0.
  out.push_back(focus_target_of(*this, Layer::world, name.substr(name.rfind('_') + 1)));
}

void Obj_ProfileSection_sound::focus_targets(std::vector<FocusTarget>& out) const {
  if (image_alpha >= 0.5) out.push_back(focus_target_of(*this, Layer::world, "sound"));
}

// The shared gate of the ring buttons: an open popup, a photo that is not visible enough or a
// missing sign-in swallows the press without a sound. Only a press that gets through clicks and
// reaches the button's own press().
void Obj_ProfileSection_button::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  if (auto* p = photo_obj(); p && !p->visible_enough()) return;
  if (needs_sign_in() && !login_done) return;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
  press();
}

void Obj_ProfileSection_edit_pic::on_create() {
  sprite_index = ring_sprite(game(), "edit_pic");
  Obj_ProfileSection_button::on_create();
}
// Has no action of its own; the press is handed to the photo.
void Obj_ProfileSection_edit_pic::press() {
  if (auto* p = photo_obj()) p->press();
}

void Obj_ProfileSection_statistics::on_create() {
  sprite_index = ring_sprite(game(), "statistics");
  Obj_ProfileSection_button::on_create();
}
void Obj_ProfileSection_statistics::press() {
  Game& g = game();
  // The popup is created first and filled afterwards. Name, picture and ranking come from the live
  // panel objects, wins and losses from the profile file.
  auto* s = g.create<Obj_Popup_statistics>(0, 0, -100);
  if (auto* n = g.first<Obj_ProfileSection_name>()) s->nickname = n->name;
  if (auto* p = photo_obj()) {
    s->spr_profile = p->spr_profile;
    s->ranking = p->ranking;
  }
  if (const auto map = load_profile(g)) {
    // A missing or non-numeric count leaves the popup's own starting value, as get<double>() would
    // throw on a text.
    if (map->contains("wins") && (*map)["wins"].is_number()) s->wins = (*map)["wins"].get<double>();
    if (map->contains("losses") && (*map)["losses"].is_number()) s->losses = (*map)["losses"].get<double>();
  }
}

void Obj_ProfileSection_setting::on_create() {
  sprite_index = ring_sprite(game(), "setting");
  Obj_ProfileSection_button::on_create();
  // Incomplete settings start the alarm that opens the settings popup without a press.
  if (!settings_complete(game())) alarm[0] = 1;
}
// Looks every 30 frames until the player is signed in, no popup is open and the photo, if there is
// one, is visible enough. Then the popup opens and the alarm stops, so it opens by itself at most
// once for each creation of this button.
void Obj_ProfileSection_setting::on_alarm(int n) {
  if (n != 0) return;
  alarm[0] = 30;
  const auto* p = photo_obj();
  if (login_done && !Script_Popup_isOn(game()) && (!p || p->visible_enough())) {
    alarm[0] = -1;
    press();
  }
}
void Obj_ProfileSection_setting::press() { game().create<Obj_Popup_Settings>(0, 0, -100); }

void Obj_ProfileSection_Help::on_create() {
  sprite_index = ring_sprite(game(), "Help");
  Obj_ProfileSection_button::on_create();
}
void Obj_ProfileSection_Help::press() { game().create<Obj_Popup_help_menu>(0, 0, -100); }

void Obj_ProfileSection_Share::on_create() {
  sprite_index = ring_sprite(game(), "Share");
  Obj_ProfileSection_button::on_create();
}
// On platforms other than Android and iOS a press shares nothing.
void Obj_ProfileSection_Share::press() {
  Game& g = game();
  if (g.platform().name() == PlatformName::android) g.native().share_text_android("Droplane Didizu ", kShareText);
  else if (g.platform().name() == PlatformName::ios) g.native().share_text_ios(kShareText);
}

void Obj_ProfileSection_Facebook::on_create() {
  sprite_index = ring_sprite(game(), "Facebook");
  Obj_ProfileSection_button::on_create();
}
void Obj_ProfileSection_Facebook::press() {
  const std::string& page = game().settings().social_page_url;
  // An empty address is caught before open_url is called; both cases end in the same log line.
  if (page.empty() || !game().platform().open_url(page)) log_line("PLAT: the social page could not be opened");
}

void Obj_ProfileSection_email::on_create() {
  sprite_index = ring_sprite(game(), "email");
  Obj_ProfileSection_button::on_create();
}
void Obj_ProfileSection_email::press() { game().create<Obj_Popup_contact>(0, 0, -100); }

// ---- name ----

void Obj_ProfileSection_name::on_create() {
  Game& g = game();
  sprite_index = g.sprites().find(kSpriteNameEdit);
  font = g.fonts().find(kFontTexts30);
  name = profile_name(g);
  if (auto* p = g.first<Obj_ProfileSection_myPic>()) photo = p->id();
  active = 0;
  // Event 0 measures the name and sets xOffset, which on_step needs to place the edit mark.
  user_event(0);
}

// x belongs to the edit mark, not the text: it is the photo's x plus xOffset. The centre of the
// text is therefore x - xOffset, which pressing, focus and drawing all work out again.
void Obj_ProfileSection_name::on_step() {
  if (auto* p = game().find<Obj_ProfileSection_myPic>(photo)) {
    x = p->x + xOffset;
    image_alpha = p->alpha;
  }
  if (active && (game().input().key_pressed(kKeyEscape) || game().input().key_pressed(kKeyBack))) cancel_edit();
}

// Gives up the edit: the old name returns, and nothing is saved or sent.
void Obj_ProfileSection_name::cancel_edit() {
  Game& g = game();
  name = name_before_edit;
  active = 0;
  image_blend = kWhite;
  alarm[0] = -1;
  if (auto* k = g.find<Obj_keyboard>(myKeyboard_input)) {
    k->end_called = 1;  // nothing is committed
    k->destroy();
  }
  // Cleared before event 0, which would otherwise look up the keyboard and could copy its text
  // over the restored name.
  myKeyboard_input = kNoone;
  user_event(0);
}

// Blinks by swapping the tint every 3 frames while editing. A tick that finds the edit over resets
// the tint and does not rearm.
void Obj_ProfileSection_name::on_alarm(int n) {
  if (n != 0) return;
  if (active) {
    image_blend = image_blend == kWhite ? kNameBlink : kWhite;
    alarm[0] = 3;
  } else {
    image_blend = kWhite;
  }
}

void Obj_ProfileSection_name::on_global_pressed() {
  Game& g = game();
  const double cx = x - xOffset;
  Draw& d = g.draw();
  // The width is measured in the font that is set, so the font comes first.
  d.set_font(font);
  // A text 100 wide with a mark 40 wide gives 50 + 40 = 90 to each side of the text's centre,
  // which takes in the mark on the right.
  const double half_w = d.text_width(name) / 2 + g.sprites().width(sprite_index);
  if (std::abs(g.mouse_x() - cx) <= half_w && std::abs(g.mouse_y() - ystart) <= 30) press();
}

void Obj_ProfileSection_name::focus_targets(std::vector<FocusTarget>& out) const {
  Game& g = game();
  if (image_alpha < 0.5) return;
  if (auto* p = g.find<Obj_ProfileSection_myPic>(photo); p && !p->visible_enough()) return;
  Draw& d = g.draw();
  d.set_font(font);
  // The area a press takes (on_global_pressed), a little inside its edges.
  const double half_w = d.text_width(name) / 2 + g.sprites().width(sprite_index);
  // With half_w at 90 the target reaches 86 sideways and 26 up and down, inside the 90 and 30 that
  // a press accepts.
  out.push_back({Layer::world, x - xOffset, ystart, std::max(10.0, half_w - 4), 26, "name",
                 "Name: " + name + (active ? ", editing" : ", edit")});
}

// Works as a switch: the first press opens the keyboard, a second one commits through event 1.
// Both directions pass the same popup and visibility checks.
void Obj_ProfileSection_name::press() {
  Game& g = game();
  // Not signed in yet (or offline) the name can still be edited: it is saved here and sent
  // once signed in.
  if (Script_Popup_isOn(g)) return;
  if (auto* p = g.find<Obj_ProfileSection_myPic>(photo); p && !p->visible_enough()) return;
  // Drops characters typed earlier, so they do not run into this edit.
  g.input().keyboard_string().clear();
  active = active ? 0 : 1;
  if (active) {
    // Editing starts from the current name, so that a tap without typing loses nothing.
    name_before_edit = name;
    alarm[0] = 3;
    auto* k = g.create<Obj_keyboard>(0, 0);
    // The keyboard reports back to this object: event 0 on a change of text, event 1 when typing
    // is finished.
    k->change_obj = k->finish_obj = id();
    k->change_numb = 0;
    k->finish_numb = 1;
    // Set before event 0 below, which copies the keyboard's text into name; a keyboard left empty
    // would wipe the name.
    k->text = name;
    myKeyboard_input = k->id();
    user_event(0);
  } else {
    image_blend = kWhite;
    alarm[0] = -1;
    user_event(1);
  }
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
}

// Event 0 follows the typing and measures the name, event 1 commits the edit, and event 15 brings
// the name in line with the server. The keyboard pointer is looked up once at the top and is null
// when no edit is open.
void Obj_ProfileSection_name::on_user(int n) {
  Game& g = game();
  auto* k = g.find<Obj_keyboard>(myKeyboard_input);
  if (n == 0) {
    if (k) name = k->text;
    if (utf8_length(name) > kNameMaxLength) {
      // Cut by characters rather than bytes, so a multi-byte character is not split. The keyboard
      // gets the short text back, or the surplus would return with the next change.
      name = utf8_first(name, kNameMaxLength);
      if (k) k->text = name;
    }
    Draw& d = g.draw();
    d.set_font(font);
    // Half the text plus half the mark: for widths of 100 and 40 the mark's x lies 70 to the right
    // of the text's centre.
    xOffset = d.text_width(name) / 2 + g.sprites().width(sprite_index) / 2.0;
  } else if (n == 1) {
    if (k) name = k->text;
    active = 0;
    image_blend = kWhite;
    // An edit that ends with nothing typed keeps the name it started from; an unchanged name
    // is neither saved nor sent again.
    if (name.empty()) name = name_before_edit.empty() ? "anonymous" : name_before_edit;
    // Compared after the empty case is settled: if "Anna" is cleared and committed, name is "Anna"
    // again and changed is false.
    const bool changed = name != name_before_edit;
    if (changed) {
      // The profile is loaded afresh and only the name entries are altered, so the other values in
      // it are kept.
      if (auto map = load_profile(g)) {
        (*map)["name"] = name;
        map->erase(kNameUnverifiedKey);  // typed by the player: this is the name
        if (!save_profile(g, *map)) log_line("FILE: the name could not be saved");
      }
    }
    // Must come before event 0: with the id still set, that event would read the keyboard again
    // and put an empty text over the name just restored.
    myKeyboard_input = kNoone;
    user_event(0);
    if (changed) send_name();
    if (k) {
      k->end_called = 1;  // this commit is the end of typing
      k->destroy();
    }
  } else if (n == 15) {
    g.debug_log("Refresh name: " + name);
    const auto map = load_profile(g);
    if (map && (!map->contains("name") || map->contains(kNameUnverifiedKey))) {
      // The name was lost with a damaged profile file, or salvaged from one and perhaps
      // damaged itself: the server's copy is the player's name.
      const std::string uid = signed_in_uid(g);
      // The answer arrives in on_backend_result. Without a uid nothing is asked, and the doubtful
      // name is not sent either, so it cannot overwrite the server's copy.
      if (!uid.empty()) name_request = Firebase_RealTime_String_read_once(layout::user_name(uid));
      return;
    }
    send_name();
  }
}

// Takes the answer to the name request of event 15. Results of other requests are told apart by
// type and id and leave name_request untouched.
void Obj_ProfileSection_name::on_backend_result() {
  Game& g = game();
  if (name_request == kNoone) return;
  const Envelope e = decode_envelope(FirebaseREST_asyncCompatibility(g));
  if (e.type != Firebase_AsyncType() || e.id != name_request) return;
  // Cleared before the answer is judged, so a failed read also ends the wait; the next event 15
  // can ask again.
  name_request = kNoone;
  // A name being edited at this moment is not replaced under the player's fingers.
  if (e.exists != 1 || !e.value.is_string() || active) return;
  name = utf8_first(e.value.get<std::string>(), kNameMaxLength);
  if (auto map = load_profile(g)) {
    (*map)["name"] = name;
    // With the mark gone, the next event 15 sends the name instead of asking for it again.
    map->erase(kNameUnverifiedKey);
    save_profile(g, *map);
  }
  // The new name has another width, so xOffset is measured again.
  user_event(0);
}

// Leaving the room in the middle of an edit commits it, so what was typed is not lost.
void Obj_ProfileSection_name::on_room_end() {
  if (active) user_event(1);
}

// Without a uid the name stays local until a later event 15 sends it. Once handed to
// keep_own_write, a failed write is repeated there, and a newer name replaces one still pending.
void Obj_ProfileSection_name::send_name() {
  const std::string uid = signed_in_uid(game());
  if (uid.empty()) return;
  keep_own_write(game(), layout::user_name(uid), json_string_literal(name));
}

void Obj_ProfileSection_name::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  d.set_font(font);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_alpha(image_alpha);
  d.set_color(kWhite);  // the blink tints the edit mark, the name stays white
  d.text(x - xOffset, ystart, name);
  if (active) {
    // While typing: a cursor after the last character, blinking with the edit mark, and how
    // many of the ten characters are used.
    const double right = x - xOffset + d.text_width(name) / 2;
    // Drawn only in the white half of the blink, which gives the cursor the edit mark's rhythm.
    if (image_blend == kWhite) d.rectangle(right + 3, ystart - 16, right + 6, ystart + 16, false);
    d.set_font(g.fonts().find(kFontTexts20));
    d.text(x - xOffset, ystart + 36, std::to_string(utf8_length(name)) + "/" + std::to_string(kNameMaxLength));
  }
  // Drawing state is shared, so alpha and colour are put back for whatever is drawn next.
  d.set_alpha(1);
  d.set_color(kWhite);
  draw_self();
}

// ---- sound button ----

void Obj_ProfileSection_sound::on_create() {
  sprite_index = game().sprites().find(kSpriteSoundButton);
  image_speed = 0;
  // Frame 1 stands for sound on and is the default when the profile does not load or has no number
  // under "sound".
  image_index = 1;
  if (const auto map = load_profile(game())) {
    const auto it = map->find("sound");
    if (it != map->end() && it->is_number()) image_index = it->get<int>() ? 1 : 0;
  }
}

void Obj_ProfileSection_sound::on_step() {
  const int popup_on = Script_Popup_isOn(game());
  // Acts only on the step where a popup has just closed: the sound may have been switched while it
  // was open, so the picture is read again.
  if (popup_was_on && !popup_on) image_index = Script_sound_isOn(game());
  popup_was_on = popup_on;
}

void Obj_ProfileSection_sound::on_pressed() {
  Game& g = game();
  if (!login_done) return;
  if (auto* p = g.first<Obj_ProfileSection_myPic>(); p && !p->visible_enough()) return;
  // The frame doubles as the state: it is flipped first and then passed on as the new setting. The
  // click comes last and so plays under that setting.
  image_index = image_index >= 1 ? 0 : 1;
  Script_sound_onOff(g, static_cast<int>(image_index));
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
}

// ---- placing ----

namespace {

// The order matters: the controller provides a profile file before the name is read from it, and
// the photo must exist before the name looks for it. The name sits 165 below the photo.
Obj_ProfileSection_myPic* place_photo_and_name(Game& game, double x, double y) {
  game.create<Obj_ProfileSection_controller>(0, 0);
  auto* photo = game.create<Obj_ProfileSection_myPic>(x, y, -10);
  game.create<Obj_ProfileSection_name>(x, y + 165, -10);
  return photo;
}

// Angles run counter-clockwise from the right; the sine is subtracted because y grows downwards.
// 90 degrees puts a button 160 straight above the photo, -15 degrees about 155 to the right and 41
// below its centre.
template <class T>
void ring_button(Game& game, const Obj_ProfileSection_myPic& photo, double degrees) {
  const double a = degrees * kPi / 180, r = 160;
  game.create<T>(photo.x + r * std::cos(a), photo.y - r * std::sin(a), -11);
}

}  // namespace

void place_profile_panel(Game& game) {
  // Comes before the ring, since each button measures its offset from this photo. The seven angles
  // from -15 to 195 lie 35 degrees apart and leave the bottom free for the name.
  auto* photo = place_photo_and_name(game, game.room_width() / 2.0, 215);
  ring_button<Obj_ProfileSection_edit_pic>(game, *photo, 125);
  ring_button<Obj_ProfileSection_statistics>(game, *photo, 160);
  ring_button<Obj_ProfileSection_Share>(game, *photo, 195);
  ring_button<Obj_ProfileSection_setting>(game, *photo, 55);
  ring_button<Obj_ProfileSection_Help>(game, *photo, 20);
  ring_button<Obj_ProfileSection_email>(game, *photo, -15);
  ring_button<Obj_ProfileSection_Facebook>(game, *photo, 90);
  game.create<Obj_ProfileSection_sound>(64, 64, -11);
  game.create<Obj_GeoLocation>(0, 0);
}

// The first-run screen has the photo and name but no ring, sound button or country lookup. With
// the photo at 560 the name lands at 725.
void place_first_run_profile(Game& game) {
  game.create<Obj_ProfileSection_intro>(game.room_width() / 2.0, 220);
  place_photo_and_name(game, game.room_width() / 2.0, 560);
}

}  // namespace dd
