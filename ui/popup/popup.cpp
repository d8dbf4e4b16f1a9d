/*
 * Runs the life of a popup from the slide in to its chosen action, and draws the forms built on
 * it. The step moves the popup towards (goX, goY), and the end step tests the buttons. A press
 * only records an option through leave(); later end steps push the target past the right edge, and
 * on arrival the matching user event runs before the popup is destroyed. Derived types call the
 * base handler first, then add their own buttons and texts, relying on the position, layout lines
 * and drawing state it leaves. The press tests at the end are shared by these types and by buttons
 * elsewhere.
 */
#include "ui/popup/popup.h"

#include <cmath>

#include "runtime/config/settings.h"
#include "runtime/platform/platform.h"
#include "store/access.h"
#include "store/profile.h"
#include "ui/view_scaling.h"

namespace dd {
namespace {

FontId font(Game& game, const char* name) { return game.fonts().find(name); }

void draw_button(Game& game, SpriteId s, double x, double y, double scale) {
  game.draw().sprite_ext(s, 0, x, y, scale, scale, 0, kWhite, 1);
}

}  // namespace

// ---- base ----

void Obj_Popup_system::on_create() {
  // Both texts are emptied here, so a creator or derived type has to set them after this handler
  // has run.
  title.clear();
  text.clear();
  background = game().sprites().find(kSprPopupMiddle);
  K = 5;
  // Read once, so a popup that is already open keeps the motion style it was created with.
  still = access_settings(game()).reduced_motion;
  exit_ = 0;
  exit_option = 0;
  title_draw = 1;
  text_draw = 1;
  paused = 0;
  // The order matters: placing sets y, and the layout is computed from y and the background chosen
  // above.
  place_at_start();
  compute_layout();
  // Both alarms repeat the work above shortly after creation. A type that picks another panel
  // picture after this handler thus gets its start place and layout lines computed from that
  // picture.
  alarm[0] = 1;
  alarm[11] = 1;
}

// Changes the picture only; title_y and button_y keep their old values until compute_layout() runs
// again, which alarm 11 does after creation.
void Obj_Popup_system::set_background(const char* sprite_name) { background = game().sprites().find(sprite_name); }

// Nothing runs here: on_end_step() sees exit_ and performs the option once the slide out is done.
// Another call before then replaces the option.
void Obj_Popup_system::leave(int option) {
  exit_ = 1;
  exit_option = option;
}

double Obj_Popup_system::background_width() const { return game().sprites().width(background); }
double Obj_Popup_system::background_height() const { return game().sprites().height(background); }

void Obj_Popup_system::place_at_start() {
  Game& g = game();
  // The origin is the panel's centre, so a 600 wide panel with the left edge at 0 starts at x =
  // -700 and its right side lies at -400, fully out of view.
  x = Fitframe_getLeft() - background_width() - 100;
  y = g.gui_height() / 2;
  goX = g.gui_width() / 2;
  goY = g.gui_height() / 2;
  // Remembered so that on_step() can tell when the screen layer has changed size.
  placed_gui_w_ = g.gui_width();
  placed_gui_h_ = g.gui_height();
}

void Obj_Popup_system::compute_layout() {
  // The panel pictures have their origin at their centre.
  const double top = y - game().sprites().yorigin(background);
  // With a panel 800 high centred at y = 500, top is 100, so the title lies at 200, the button at
  // 725 and the text at 425.
  title_y = top + 100;
  button_y = top + background_height() - 175;
  text_y = y - 75;
}

// A derived type that handles alarms itself must pass 0 and 11 on, or its layout stays as first
// computed.
void Obj_Popup_system::on_alarm(int n) {
  if (n == 0) {
    place_at_start();
  } else if (n == 11) {
    paused = 0;
    compute_layout();
  }
}

void Obj_Popup_system::on_step() {
  // The screen layer changed size (a resized window, the view of a new room): the popup moves
  // with the middle of the screen.
  Game& g = game();
  // A leaving popup is skipped because on_end_step() sets its target from the current size each
  // frame.
  if (placed_gui_w_ > 0 && (placed_gui_w_ != g.gui_width() || placed_gui_h_ != g.gui_height()) && exit_ != 1) {
    const double dx = (g.gui_width() - placed_gui_w_) / 2, dy = (g.gui_height() - placed_gui_h_) / 2;
    placed_gui_w_ = g.gui_width();
    placed_gui_h_ = g.gui_height();
    // Position and target shift by the same amount, so the rest of the slide is unchanged. If the
    // width grows from 1000 to 1200, both x and goX move by 100.
    x += dx;
    y += dy;
    goX += dx;
    goY += dy;
    title_y += dy;
    button_y += dy;
    text_y += dy;
  }
  // Tested after the resize shift, so a paused popup still stays with the middle of the screen.
  if (paused) return;
  if (still) {
    x = goX;
    y = goY;
    return;
  }
  // With K = 5 a fifth of the remaining distance goes each frame: 500 left becomes 400, then 320.
  // K must not be 0.
  x += (goX - x) / K;
  y += (goY - y) / K;
}

void Obj_Popup_system::on_end_step() {
  if (exit_ != 1) return;
  Game& g = game();
  goX = g.gui_width() + 500;
  goY = g.gui_height() / 2;
  // Jumping to the target makes the distance below 0, so without motion the option runs in this
  // same end step.
  if (still) {
    x = goX;
    y = goY;
  }
  // The glide only closes in on its target, hence a distance instead of equality. From 1000 away
  // with K = 5 it takes 18 moves to come under 20.
  if (std::hypot(goX - x, goY - y) < 20) {
    // Runs before destroy(), so the handler can still read the popup's fields.
    user_event(exit_option);
    destroy();
  }
}

std::string Obj_Popup_system::spoken() const {
  // With one part empty the other is returned alone, without a stray full stop.
  if (title.empty() || text.empty()) return title + text;
  return title + ". " + text;
}

void Obj_Popup_system::on_draw_gui() {
  Game& g = game();
  // Said when first drawn: by then its type has set every text it shows.
  if (!said_) {
    said_ = true;
    g.announce(spoken());
  }
  Draw& d = g.draw();
  d.sprite(background, 0, x, y);
  d.set_color(kWhite);
  d.set_alpha(1);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  if (title_draw) {
    d.set_font(font(g, kFontTexts50));
    d.text(x, title_y, title);
  }
  // Set even when text_draw is 0, because derived types go on drawing with this font and the
  // centred alignment.
  d.set_font(font(g, kFontTexts20));
  if (text_draw) {
    // Lines lie 1.1 font sizes apart, and a 600 wide panel wraps its text at 550.
    d.text_ext(x, text_y, text, 1.1 * g.fonts().size(d.font()), background_width() - 50);
  }
}

// ---- one button ----

void Obj_Popup_ok::on_create() {
  Obj_Popup_system::on_create();
  // A picture chosen beforehand is kept; only an unset one gets the default.
  if (button_spr == kNoSprite) button_spr = game().sprites().find(kSprButtonOk);
  button_blocked = 0;
}

void Obj_Popup_ok::on_end_step() {
  Obj_Popup_system::on_end_step();
  // The base may just have run the option and destroyed the popup; a press must not start another
  // leave then.
  if (!alive()) return;
  // Uses the current x, so the button can also be pressed while the popup is sliding.
  if (!button_blocked && gui_pressed_within(game(), x, button_y, 70)) {
    leave(0);
    popup_click(game());
  }
}

void Obj_Popup_ok::on_draw_gui() {
  Obj_Popup_system::on_draw_gui();
  const double pulse = Script_Glidecurve_nullnulljumpjump(glide, 0.3, "", 1, 1.1);
  draw_button(game(), button_spr, x, button_y, pulse);
  Draw& d = game().draw();
  // Drawing the button may follow other state, so font, colour and alignment are set again for the
  // derived types that draw next.
  d.set_font(font(game(), kFontTexts20));
  d.set_color(kWhite);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
}

void Obj_Popup_ok::focus_targets(std::vector<FocusTarget>& out) const {
  // A blocked button offers no target, so the focus cannot land on a button that would not react.
  if (!button_blocked) out.push_back({Layer::gui, x, button_y, 50, 50, "OK"});
}

// ---- two buttons ----

void Obj_Popup_ask::on_create() {
  Obj_Popup_system::on_create();
  if (button_ok == kNoSprite) button_ok = game().sprites().find(kSprButtonOk);
  if (button_not == kNoSprite) button_not = game().sprites().find(kSprButtonNo);
}

void Obj_Popup_ask::on_end_step() {
  Obj_Popup_system::on_end_step();
  if (!alive()) return;
  Game& g = game();
  // The centres are 180 apart and the radii add up to 120, so one press cannot hit both buttons.
  if (gui_pressed_within(g, x + 90, button_y, 70)) {
    leave(0);
    popup_click(g);
  } else if (gui_pressed_within(g, x - 90, button_y, 50)) {
    leave(1);
    popup_click(g);
  }
}

void Obj_Popup_ask::on_draw_gui() {
  Obj_Popup_system::on_draw_gui();
  const double pulse = Script_Glidecurve_nullnulljumpjump(glide, 0.3, "", 1, 1.1);
  draw_button(game(), button_ok, x + 100, button_y, pulse);
  draw_button(game(), button_not, x - 100, button_y, 1);
  Draw& d = game().draw();
  d.set_font(font(game(), kFontTexts20));
  d.set_color(kWhite);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
}

void Obj_Popup_ask::focus_targets(std::vector<FocusTarget>& out) const {
  // Listed from left to right as on screen, which is the reverse of the option numbers: No is 1
  // and Yes is 0.
  out.push_back({Layer::gui, x - 90, button_y, 45, 45, "No"});
  out.push_back({Layer::gui, x + 90, button_y, 50, 50, "Yes"});
}

void Obj_Popup_ask_3::focus_targets(std::vector<FocusTarget>& out) const {
  out.push_back({Layer::gui, x - 155, button_y, 45, 45, "No"});
  out.push_back({Layer::gui, x, button_y, 45, 45, "Delete"});
  out.push_back({Layer::gui, x + 155, button_y, 50, 50, "Yes"});
}

void Obj_Popup_ask_3::on_create() {
  Obj_Popup_system::on_create();
  if (button_ok == kNoSprite) button_ok = game().sprites().find(kSprButtonOk);
  if (button_not == kNoSprite) button_not = game().sprites().find(kSprButtonNo);
  button_center = game().sprites().find(kSprButtonDelete);
}

void Obj_Popup_ask_3::on_end_step() {
  Obj_Popup_system::on_end_step();
  if (!alive()) return;
  Game& g = game();
  // Neighbouring centres are 155 apart, more than the largest sum of radii, 120, so the order of
  // these tests does not decide the result.
  if (gui_pressed_within(g, x + 155, button_y, 70)) {
    leave(0);
    popup_click(g);
  } else if (gui_pressed_within(g, x - 155, button_y, 50)) {
    leave(1);
    popup_click(g);
  } else if (gui_pressed_within(g, x, button_y, 50)) {
    leave(2);
    popup_click(g);
  }
}

void Obj_Popup_ask_3::on_draw_gui() {
  Obj_Popup_system::on_draw_gui();
  const double pulse = Script_Glidecurve_nullnulljumpjump(glide, 0.3, "", 1, 1.1);
  draw_button(game(), button_ok, x + 155, button_y, pulse);
  draw_button(game(), button_not, x - 155, button_y, 1);
  draw_button(game(), button_center, x, button_y, 1);
  Draw& d = game().draw();
  d.set_font(font(game(), kFontTexts20));
  d.set_color(kWhite);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
}

// ---- waiting indicator ----

void Obj_Popup_wait::on_create() {
  // Built on Obj_Popup directly, so it has no slide and no exit option, yet it still counts as an
  // open popup and blocks the buttons behind it.
  Game& g = game();
  depth = -100;
  x = g.gui_width() / 2;
  y = g.gui_height() / 2;
  sprite_index = g.sprites().find(kSprWaitClock);
  // The sound loops, so the handle must be kept for on_clean_up() to stop it.
  sound = Script_Sound_Adapter_play(g, kSoundClock, 0, true);
}

void Obj_Popup_wait::on_step() { image_angle = 10 * Script_Glidecurve_sin(glide, 0.1); }

void Obj_Popup_wait::on_draw_gui() {
  Draw& d = game().draw();
  d.sprite(game().sprites().find(kSprWaitMoment), 0, x, y - 320);
  d.sprite_ext(sprite_index, 0, x, y, 1, 1, image_angle, kWhite, 1);
}

void Obj_Popup_wait::on_clean_up() {
  if (sound != kNoSound) game().sound().stop(sound);
  // Clearing the handle makes a second clean-up do nothing.
  sound = kNoSound;
}

// ---- information popups ----

void Obj_Popup_help_menu::on_create() {
  Obj_Popup_ok::on_create();
  // The base has to run first, since the link takes its place from the popup's x and y. The
  // smaller depth puts it in front of the panel.
  auto* learn = game().create<Obj_message_help_menu_learn>(x, y + 150, depth - 1);
  learn->popup = id();
  link = learn->id();
}

void Obj_Popup_help_menu::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  Game& g = game();
  Draw& d = g.draw();
  const double top = y - g.sprites().yorigin(background);
  d.set_font(font(g, kFontTexts30));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::top);
  d.text(x, top + 80, "Droplane Didizu");
  d.text(x, top + 180, "-- Main Features --");
  d.set_font(font(g, kFontTexts20));
  d.set_halign(HAlign::left);
  d.text(x - 230, top + 260,
         "- Play vs Friends \n- vs CPU \n- Meet players \n- Statistics \n- Chat \n- Under 18 protection \n");
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
}

void Obj_Popup_help_menu::on_destroy() { game().destroy(link); }

void Obj_message_help_menu_learn::on_create() {
  cyan = 1;
  alarm[0] = 30;
}

void Obj_message_help_menu_learn::on_alarm(int n) {
  if (n != 0) return;
  cyan = !cyan;
  // The alarm is set again on each run, which keeps the colour alternating.
  alarm[0] = 30;
}

void Obj_message_help_menu_learn::on_step() {
  Game& g = game();
  // Looked up by id each step, so the link removes itself if the popup has gone, instead of using
  // a dead pointer.
  auto* owner = g.find<Obj_Popup_system>(popup);
  if (!owner) {
    destroy();
    return;
  }
  x = owner->x;
  Input& in = g.input();
  // These are half extents: the pressable box is 300 wide and 40 high around the link.
  if (in.pointer_pressed() && std::abs(g.mouse_gui_x() - x) < 150 && std::abs(g.mouse_gui_y() - y) < 20)
    g.platform().open_url(g.settings().tutorial_video_url);
}

void Obj_message_help_menu_learn::on_draw_gui() {
  Game& g = game();
  Draw& d = g.draw();
  d.set_font(font(g, kFontTexts20));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.text_color(x, y, "Learn to Play", cyan ? kAqua : kWhite, 1);
}

void Obj_Popup_contact::on_create() {
  Obj_Popup_ok::on_create();
  // Must follow the base's on_create(), which would otherwise put the middle panel back.
  set_background(kSprPopupSmall);
}

void Obj_Popup_contact::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  Game& g = game();
  Draw& d = g.draw();
  d.text(x, y - 200, "Contact");
  d.set_font(font(g, kFontTexts30));
  d.text(x, y - 110, "e-mail:");
  d.set_font(font(g, kFontTexts20));
  d.text(x, y - 50, g.settings().contact_email);
}

void Obj_Popup_vsFriendsLocal::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  Game& g = game();
  Draw& d = g.draw();
  d.text(x, y - 200, "vs Friends");
  d.set_font(font(g, kFontTexts30));
  d.text(x, y - 150, "local");
  d.text(x, y - 40, "2 friends playing\non same device");
  d.set_font(font(g, kFontTexts20));
}

// ---- press tests ----

void draw_popup_message(Instance& popup, std::string_view message) {
  Game& g = popup.game();
  Draw& d = g.draw();
  d.set_font(g.fonts().find(kFontTexts50));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.text(popup.x, popup.y - 60, message);
  d.set_font(g.fonts().find(kFontTexts20));
}

// kNoone matches no popup, so none is left out of the count.
int Script_Popup_isOn(Game& game) { return popups_open_besides(game, kNoone); }

namespace {
// The focus ring moves through a popup's buttons while one is open.
[[maybe_unused]] const bool kFocusKnowsPopups = (set_focus_popup_count(&Script_Popup_isOn), true);
}  // namespace
int Script_Popup_isOn() { return Script_Popup_isOn(game_now()); }

int popups_open_besides(Game& game, InstanceId aside) {
  // ModalPanel is not an Instance type, so the panels are found by casting each instance. An
  // active one gives 1 whatever `aside` is.
  for (Instance* inst : game.all<Instance>())
    if (auto* panel = dynamic_cast<ModalPanel*>(inst); panel && panel->modal_active()) return 1;
  int open = 0;
  // A popup that is sliding out still counts until it is destroyed, as does the waiting indicator.
  for (const Obj_Popup* popup : game.all<Obj_Popup>())
    if (popup->id() != aside) ++open;
  return open;
}

int Scr_isPressed_gui(const Instance& self) {
  Game& g = self.game();
  if (!g.input().pointer_pressed()) return 0;
  // The mask picture, if set, decides the box instead of the drawn one. Rotation is not taken into
  // account.
  const SpriteId s = self.mask_index != kNoSprite ? self.mask_index : self.sprite_index;
  if (!g.sprites().exists(s)) return 0;
  const BBox box = g.sprites().bbox(s);
  const double ox = g.sprites().xorigin(s), oy = g.sprites().yorigin(s);
  // With x = 200, origin 50 and a box from 10 to 90, scale 1 gives 160 to 240.
  double x1 = self.x + (box.left - ox) * self.image_xscale, x2 = self.x + (box.right - ox) * self.image_xscale;
  double y1 = self.y + (box.top - oy) * self.image_yscale, y2 = self.y + (box.bottom - oy) * self.image_yscale;
  // A negative scale mirrors the box and swaps its ends: scale -1 in that example gives 240 and
  // 160, which no pointer position could satisfy unswapped.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const double mx = g.mouse_gui_x(), my = g.mouse_gui_y();
  // The right and bottom edges are excluded, so of two boxes that touch only one takes a press on
  // the shared edge.
  return mx >= x1 && mx < x2 && my >= y1 && my < y2 ? 1 : 0;
}

int Scr_isPressed_gui_ext(const Instance& self, double rad) {
  return gui_pressed_within(self.game(), self.x, self.y, rad) ? 1 : 0;
}

bool gui_pressed_within(Game& game, double gx, double gy, double rad) {
  if (!game.input().pointer_pressed()) return false;
  // A press exactly rad away still counts.
  return std::hypot(game.mouse_gui_x() - gx, game.mouse_gui_y() - gy) <= rad;
}

void popup_click(Game& game) { Script_Sound_Adapter_play(game, kSoundClick, 0, false); }

}  // namespace dd
