// Mode buttons, the section panel base, the section items and the section help popup.
#include <algorithm>
#include <map>

#include "art/menu/menu_art.h"
#include "backend/backend.h"
#include "match/screen/match_screen.h"
#include "runtime/game.h"
#include "runtime/input.h"
#include "shell/menu/menu.h"
#include "shell/menu/menu_internal.h"
#include "store/profile.h"
#include "ui/view_scaling.h"
#include "match/screen/match_choice.h"

namespace dd {

namespace {

// Runs the menu's mode buttons and the panel that slides up when one of them opens a section.
// Other code registers an opener under a button's name; a press looks it up, sends the buttons out
// and lets the opener create the panel's controller. The controller carries the section items
// along by its own offset and destroys them once it has slid out. The enable flags steer both
// movements, while the existence of items decides whether a section counts as open. The map is a
// local static, so it exists by the first registration.
std::map<std::string, SectionOpener>& section_openers() {
  static std::map<std::string, SectionOpener> openers;
  return openers;
}

// A name without an opener does nothing at all: no sound is played and the buttons stay, so the
// menu cannot be left without buttons or panel.
void open_registered_section(Game& game, const std::string& button) {
  auto it = section_openers().find(button);
  if (it == section_openers().end() || !it->second) return;
  Script_Sound_Adapter_play(game, kSoundSection, 100, false);
  disable_mode_buttons(game);
  it->second(game);
}

}  // namespace

// Font and alignment stay as set here and alpha is not touched, so callers set alpha beforehand
// and restore it themselves.
void draw_centred_label(Game& game, double x, double y, const std::string& text, const char* font, Color color) {
  Draw& d = game.draw();
  d.set_font(game.fonts().find(font));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(color);
  d.text(x, y, text);
  d.set_color(kWhite);
}

// Registering the same name again replaces the earlier opener.
void set_section_opener(const std::string& button, SectionOpener opener) { section_openers()[button] = std::move(opener); }

// This stays true while a closing panel slides out, because its items live until the controller
// destroys them. A press that asks here is therefore refused until then.
bool section_is_open(Game& game) { return game.exists<Obj_Section_item>(); }

void disable_mode_buttons(Game& game) {
  game.for_each<Obj_ButtonsSection_Parent>([](Obj_ButtonsSection_Parent& b) { b.enable = 0; });
}

// Just flips the flags; the movement and the removal follow in the on_step methods. The buttons
// begin to return while the panel is still leaving.
void close_sections(Game& game) {
  game.for_each<Obj_Section_Controller_parent>([](Obj_Section_Controller_parent& s) { s.enable = 0; });
  game.for_each<Obj_ButtonsSection_Parent>([](Obj_ButtonsSection_Parent& b) { b.enable = 1; });
}

// ---- mode buttons ----

void Obj_ButtonsSection_Parent::compute_x_out() {
  // The resting place is a full sprite width beyond the edge: with the right edge at 720 and a
  // width of 500, x_out is 1220.
  const double w = game().sprites().width(sprite_index);
  x_out = left_side() ? Fitframe_getLeft() - w : Fitframe_getRight() + w;
}

// The button starts at its outside place and glides in. Derived classes must have set sprite_index
// by now, since compute_x_out reads its width.
void Obj_ButtonsSection_Parent::on_create() {
  enable = 1;
  x_in = game().room_width() / 2.0;
  compute_x_out();
  x = x_out;
}

// A fifth of the remaining distance is covered per frame, so 500 away means steps of 100, 80, 64
// and so on. On the way out the target is computed anew, in case the visible frame has changed.
void Obj_ButtonsSection_Parent::on_step() {
  if (enable) {
    x += (x_in - x) / 5;
  } else {
    compute_x_out();
    x += (x_out - x) / 5;
  }
}

void Obj_ButtonsSection_Parent::on_draw() {
  draw_self();
  Draw& d = game().draw();
  // The label is centred in the space right of the icon well and shrunk to fit it.
  constexpr double kLabelOffset = 54, kLabelRoom = 380;
  d.set_font(game().fonts().find(kFontTexts50));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  // A label 475 wide gets 380 / 475 = 0.8, while one that fits keeps its size. The inner maximum
  // prevents a division by zero for an empty label.
  const double fit = std::min(1.0, kLabelRoom / std::max(1.0, d.text_width(label())));
  const double sx = image_xscale * fit, sy = image_yscale * fit;
  const double lx = x + kLabelOffset * image_xscale, ly = y - 6 * image_yscale;
  d.set_color(kBlack);
  // The shadow is drawn first, at 30 percent of the button's own alpha, so it fades together with
  // a dimmed button.
  d.set_alpha(0.3 * image_alpha);
  d.text_ext_transformed(lx + 2, ly + 3, label(), -1, -1, sx, sy, 0);
  d.set_color(kWhite);
  d.set_alpha(image_alpha);
  d.text_ext_transformed(lx, ly, label(), -1, -1, sx, sy, 0);
  d.set_alpha(1);
}

void Obj_ButtonsSection_Parent::on_pressed() { press(); }

// A button that is sliding out or gone offers no focus target.
void Obj_ButtonsSection_Parent::focus_targets(std::vector<FocusTarget>& out) const {
  if (enable == 1) out.push_back(focus_target_of(*this, Layer::world, label()));
}

void Obj_Section_item_close::focus_targets(std::vector<FocusTarget>& out) const {
  out.push_back(focus_target_of(*this, Layer::world, "Close"));
}

void Obj_Section_item_help::focus_targets(std::vector<FocusTarget>& out) const {
  out.push_back(focus_target_of(*this, Layer::world, "Help"));
}

void Obj_ButtonsSection_vsFriends::on_create() {
  sprite_index = game().sprites().find("Sprite_ButtonsSection_vsFriends");
  Obj_ButtonsSection_Parent::on_create();
}

void Obj_ButtonsSection_vsFriends::on_step() {
  Obj_ButtonsSection_Parent::on_step();
  image_alpha = login_done ? 1 : 0.5;
}

// Needs a signed-in player and a finished login, and ignores the press silently otherwise.
void Obj_ButtonsSection_vsFriends::press() {
  Game& g = game();
  if (!player_signed_in(g) || Script_Popup_isOn(g) || !login_done || section_is_open(g)) return;
  open_registered_section(g, "vsFriends");
}

void Obj_ButtonsSection_vsCPU::on_create() {
  sprite_index = game().sprites().find("Sprite_ButtonsSection_vsCPU");
  Obj_ButtonsSection_Parent::on_create();
}

void Obj_ButtonsSection_vsCPU::on_step() {
  // The label follows this scale too, because the base's on_draw multiplies its size and offset by
  // it.
  image_xscale = image_yscale = Script_Glidecurve_nullnulljumpjump(glide, 0.3, "", 1, 1.1);
  Obj_ButtonsSection_Parent::on_step();
}

// A profile is enough here, without sign-in. The controller is created directly, so sound and
// disabling are done here instead of in open_registered_section.
void Obj_ButtonsSection_vsCPU::press() {
  Game& g = game();
  if (!profile_exists(g) || Script_Popup_isOn(g) || section_is_open(g)) return;
  Script_Sound_Adapter_play(g, kSoundSection, 100, false);
  disable_mode_buttons(g);
  g.create<Obj_vsCPUSection_Controller>(0, Fitframe_getBottom(), kSectionDepth);
}

void Obj_ButtonsSection_vsFriendsLocal::on_create() {
  sprite_index = game().sprites().find("Sprite_ButtonsSection_vsFriendsLocal");
  Obj_ButtonsSection_Parent::on_create();
}

void Obj_ButtonsSection_vsFriendsLocal::press() {
  Game& g = game();
  if (!profile_exists(g) || Script_Popup_isOn(g)) return;
  // Both settings are cleared before the match starts, so values from an earlier choice do not
  // carry over.
  match_choice(g).vsIA = 0;
  match_choice(g).dif = 0;
  start_local_match(g, Scr_Droplane_init_guess(g));
}

void Obj_ButtonsSection_onlinePlayers::press() {
  Game& g = game();
  if (!player_signed_in(g) || Script_Popup_isOn(g) || !login_done || section_is_open(g)) return;
  open_registered_section(g, "onlinePlayers");
}

// ---- section panel base ----

void Obj_Section_Controller_parent::on_create() {
  enable = 1;
  // The open panel rests with its top edge 600 above the bottom of the room.
  y_in = game().room_height() - 600;
  y_out = Fitframe_getBottom();
}

// Opening covers a sixth of the distance per frame, closing a third.
void Obj_Section_Controller_parent::on_step() {
  Game& g = game();
  if (enable) {
    y += (y_in - y) / 6;
  } else {
    y += (y_out - y) / 3;
    // The glide nears its target without quite reaching it, hence the margin of 10: from 600 away
    // it takes 11 frames. Return follows at once, as no items are left to move.
    if (y > y_out - 10) {
      g.destroy_all<Obj_Section_item>();
      destroy();
      return;
    }
  }
  // Items keep their own ystart and get the panel's offset added: a panel that started at 1280 and
  // is now at 1180 puts an item from 1560 at 1460. A y set on an item directly is overwritten
  // here.
  const double offset = y - ystart;
  g.for_each<Obj_Section_item>([offset](Obj_Section_item& item) { item.y = item.ystart + offset; });
}

void Obj_Section_Controller_parent::on_draw() {
  Draw& d = game().draw();
  d.set_color(back_color.value_or(kVsCpuPanelColor));
  d.set_alpha(1);
  // Two circles of radius 20 and the strip between them form the rounded top; the rectangle below
  // reaches the bottom of the frame.
  const double left = Fitframe_getLeft(), right = Fitframe_getRight();
  d.circle(left + 20, y + 20, 20, false);
  d.circle(right - 20, y + 20, 20, false);
  d.rectangle(left + 20, y, right - 20, y + 20, false);
  d.rectangle(left, y + 20, right, Fitframe_getBottom(), false);
  d.set_color(kWhite);
}

// ---- section items ----

void Obj_Section_item::on_create() { go_x = x; }

// Moves x alone, towards go_x; y belongs to the controller.
void Obj_Section_item::on_step() { x += (go_x - x) / 5; }

void Obj_Section_item_close::on_create() {
  Obj_Section_item::on_create();
  sprite_index = game().sprites().find("Sprite_Section_item_close");
  image_xscale = image_yscale = 0.5;
}

void Obj_Section_item_close::on_step() {
  Obj_Section_item::on_step();
  // Escape takes the same path as a click, including the popup test in press, so the section stays
  // while a popup is open.
  if (game().input().key_pressed(key_from_name("Escape"))) press();
}

void Obj_Section_item_close::on_draw() {
  draw_self();
  draw_centred_label(game(), x, y, "X", kFontTexts20);
}

void Obj_Section_item_close::on_pressed() { press(); }

void Obj_Section_item_close::press() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
  close_sections(g);
}

void Obj_Section_item_help::on_create() {
  Obj_Section_item::on_create();
  sprite_index = game().sprites().find("Sprite_Section_item_help");
  image_xscale = image_yscale = 0.3;
}

void Obj_Section_item_help::on_draw() {
  draw_self();
  draw_centred_label(game(), x, y, "?", kFontTexts20);
}

void Obj_Section_item_help::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  auto* popup = g.create<Obj_Section_help_Popup>(0, 0);
  // The section name is set after creation, and the popup reads it when drawing.
  popup->section = section;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
}

// ---- help popup ----

void Obj_Section_help_Popup::on_draw_gui() {
  // The base goes first, so that the help text lands on top of it. A section name not listed below
  // adds no text.
  Obj_Popup_ok::on_draw_gui();
  Game& g = game();
  Draw& d = g.draw();
  auto font = [&](const char* name) { d.set_font(g.fonts().find(name)); };
  // The base leaves Font_texts_20, white, centred both ways.
  if (section == "vsFriend_Code") {
    d.text(x, y - 300, "By Code");
    font(kFontTexts30);
    d.set_halign(HAlign::left);
    d.text(x - 250, y - 65, "1) Send your code\nto your friend\n\n2) Your friend\ninput the code\n\n3)Wait in app until\njoin");
  } else if (section == "vsFriend_Nickname") {
    d.text(x, y - 250, "By Nickname");
    font(kFontTexts30);
    d.text(x, y - 120, "Input the nickname\nof your friend");
    font(kFontTexts20);
    d.text(x, y, "Your friend need\nhave notifications enable");
  } else if (section == "Challenge") {
    d.text(x, y - 180, "Challenge");
    font(kFontTexts30);
    d.text(x, y - 80, "Select a player to \nstar a new match");
  } else if (section == "vsWorld") {
    d.text(x, y - 180, "vs World");
    font(kFontTexts30);
    d.text(x, y - 80, "Wait a opponent\nin this screen");
  }
  // Font and alignment go back to what the base left, since the branches above change them.
  font(kFontTexts20);
  d.set_halign(HAlign::center);
}

}  // namespace dd
