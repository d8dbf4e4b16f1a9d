// The iOS permission controller, the notifications-off button and the two permission popups.
#include "art/notify/notify_art.h"
#include "backend/native_facade.h"
#include "online/notify/notify.h"
#include "runtime/files/protected_map.h"
#include "runtime/platform/platform.h"

namespace dd {

namespace {

// Body for the popups opened on later screens while the permission is still undecided. The popup
// made in on_create keeps the class's own default body instead.
constexpr const char* kNotifyText = "Notifications will\nremember that\nyou not beat CPU yet";
// The popups' option that asks the system for permission.
constexpr int kAskSystemOption = 2;

// Screens of start-up and first run, before the menu: the permission is not asked there.
bool before_menu(const std::string& room) {
  // An empty room name counts as start-up too, so nothing is asked while no screen is set.
  return room == "Room_start" || room == "Room_start_wait" || room == "Room_FirstTimeOpen" || room.empty();
}

// Reads the result's "value" given either as a number or as text. A missing value, another type or
// text that is not wholly a number gives -1, which matches none of the cases tested in
// on_backend_result.
double native_number(const nlohmann::json& native) {
  auto it = native.find("value");
  if (it == native.end()) return -1;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    char* end = nullptr;
    const std::string& s = it->get_ref<const std::string&>();
    const double d = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so "2" ends on the terminator and gives
    // 2, while "2x" does not and falls through to -1. Empty text would also end on the terminator,
    // hence its own test.
    if (!s.empty() && *end == '\0') return d;
  }
  return -1;
}

// A check can be answered on one screen after another, so the existence test keeps the button
// single.
void add_off_button(Game& game) {
  if (!game.exists<Obj_FCM_iOS_permission_denied>()) game.create<Obj_FCM_iOS_permission_denied>(-7, 40, -150);
}

// With no body given, the popup keeps the default text of its class.
void open_permission_popup(Game& game, const char* body = nullptr) {
  auto* popup = game.create<Obj_Popup_FCM_iOS_permissions>(0, 0);
  if (body) popup->body = body;
}

// "Notifications" and the bell above the popup's centre, shared by both popups.
void draw_heading(Obj_Popup_system& p, const char* line) {
  Game& g = p.game();
  Draw& d = g.draw();
  // Colour, alpha and centring are still in force when this returns. The popups rely on that for
  // their own text and change only the font and the alignment they need.
  d.set_color(kWhite);
  d.set_alpha(1);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_font(g.fonts().find(kFontTexts50));
  d.text(p.x, p.y - 300, "Notifications");
  d.sprite(g.sprites().find(kSpriteNotification), 0, p.x, p.y - 200);
  d.set_font(g.fonts().find(kFontTexts30));
  d.text(p.x, p.y - 100, line);
}

}  // namespace

// ---- controller ----

void Obj_FCM_iOS_permission_controller::on_create() {
  Game& g = game();
  // Other platforms leave before anything is created; the return is needed because destroy() does
  // not end this method.
  if (g.platform().name() != PlatformName::ios) {
    g.debug_log("Destroyed at start....");
    destroy();
    return;
  }
  persistent = true;
  SaveFolder& folder = g.save_folder();
  // Only the existence of the file matters, so an empty map is enough. Once it is written, later
  // starts skip this block and the asking is left to on_room_start.
  if (!folder.exists(kFirstTimeFile)) {
    g.create<Obj_FCM_iOS_permission_denied>(-7, 40, -150);
    open_permission_popup(g);
    save_protected_map(folder, kFirstTimeFile, nlohmann::json::object());
  }
}

void Obj_FCM_iOS_permission_controller::on_room_start() {
  Game& g = game();
  if (before_menu(g.room())) return;
  // Two ways to learn the state. When this gives 1, the answer arrives later in on_backend_result;
  // otherwise the check's return value is used at once, where 0 opens the popup and any other
  // value ends the controller.
  if (Firebase_FCM_iOS_permission_10orHigher() == 1) {
    Firebase_FCM_iOS_permission_check();  // answers "FCM_iOS_permission_check"
    return;
  }
  if (Firebase_FCM_iOS_permission_check() == 0) open_permission_popup(g, kNotifyText);
  else destroy();
}

void Obj_FCM_iOS_permission_controller::on_backend_result() {
  Game& g = game();
  const nlohmann::json& native = g.native_data();
  if (!native.is_object()) return;
  auto type = native.find("type");
  auto event = native.find("event");
  // Results of other kinds reach this method as well, so type and event are tested before the
  // value is interpreted.
  if (type == native.end() || *type != "Firebase" || event == native.end() || !event->is_string()) return;
  const double value = native_number(native);
  if (*event == "FCM_iOS_permission_check") {
    if (value == 0) {
      add_off_button(g);
      // In the menu an undecided permission shows just the off button; on other screens past
      // start-up the popup opens as well.
      if (g.room() != "Room_Menu") {
        g.debug_log("Push Notifications -> Not Determined");
        open_permission_popup(g, kNotifyText);
      }
    } else if (value == 1) {
      add_off_button(g);
      g.debug_log("Push Notifications -> Refused");
    } else if (value == 2) {
      g.debug_log("Push Notifications -> Authorized");
    } else if (value == 3) {
      g.debug_log("Push Notifications -> Provisional");
      destroy();
    }
  } else if (*event == "FCM_iOS_permission_get") {
    g.debug_log("FCM_iOS_permission_get");
    if (value == 1) {
      g.debug_log("Push Notifications -> Accepted");
      g.destroy_all<Obj_FCM_iOS_permission_denied>();
      // User event 0 schedules both reminders again, now that the permission has been granted. A
      // denial changes nothing here, so the button stays and the player can ask again through it.
      g.for_each<Obj_LocalNotifications>([](Obj_LocalNotifications& n) { n.user_event(0); });
      destroy();
    } else if (value == 0) {
      g.debug_log("Push Notifications -> Denied");
    }
  }
}

void Obj_FCM_iOS_permission_controller::on_destroy() { game().debug_log("FCM Destroyed"); }

// ---- off button ----

void Obj_FCM_iOS_permission_denied::on_create() {
  sprite_index = game().sprites().find(kSpriteNotificationsOff);
  image_speed = 0;
}

void Obj_FCM_iOS_permission_denied::on_pressed() {
  // Keeps a press from stacking a second popup on an open one.
  if (Script_Popup_isOn(game())) return;
  game().create<Obj_Popup_FCM_iOS_permissions_how>(0, 0);
}

// ---- popups ----

void Obj_Popup_FCM_iOS_permissions::on_create() {
  // The base class sets itself up first, so the background and the two switches below have the
  // last word. Heading and body are drawn in on_draw_gui instead.
  Obj_Popup_ask::on_create();
  set_background(kSprPopupLong);
  title_draw = 0;
  text_draw = 0;
}

void Obj_Popup_FCM_iOS_permissions::on_end_step() {
  // The base step runs first because it may close or destroy the popup, hence the alive() test
  // after it. An exit option of 0 becomes 2, the number on_user reacts to; other options pass
  // unchanged.
  Obj_Popup_ask::on_end_step();
  // The yes button asks the system for permission.
  if (alive() && exit_ && exit_option == 0) exit_option = kAskSystemOption;
}

void Obj_Popup_FCM_iOS_permissions::on_user(int n) {
  // The system's answer does not come back to the popup; the controller handles it as
  // "FCM_iOS_permission_get".
  if (n == kAskSystemOption) Firebase_FCM_iOS_permission_get();
}

void Obj_Popup_FCM_iOS_permissions::on_draw_gui() {
  Obj_Popup_ask::on_draw_gui();
  draw_heading(*this, "Turn on?");
  Draw& d = game().draw();
  d.set_font(game().fonts().find(kFontTexts30));
  // Top alignment keeps the first line at y + 30 however many lines the body has.
  d.set_valign(VAlign::top);
  d.text(x, y + 30, body);
}

void Obj_Popup_FCM_iOS_permissions_how::on_create() {
  Obj_Popup_ok::on_create();
  set_background(kSprPopupLong);
  title_draw = 0;
  text_draw = 0;
}

void Obj_Popup_FCM_iOS_permissions_how::on_end_step() {
  Obj_Popup_ok::on_end_step();
  // Same change as in the other popup: the OK button's 0 becomes 2, so that on_user asks the
  // system.
  if (alive() && exit_ && exit_option == 0) exit_option = kAskSystemOption;
}

void Obj_Popup_FCM_iOS_permissions_how::on_user(int n) {
  if (n == kAskSystemOption) Firebase_FCM_iOS_permission_get();
}

void Obj_Popup_FCM_iOS_permissions_how::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  draw_heading(*this, "Enable from system");
  Draw& d = game().draw();
  d.set_font(game().fonts().find(kFontTexts30));
  // The heading leaves centring on; the steps need left alignment so that their numbers stand in
  // one column.
  d.set_halign(HAlign::left);
  d.set_valign(VAlign::top);
  d.text(x - 255, y + 30, "1)Settings\n2)Notifications\n3)Droplane Didizu\n4)Enable");
}

}  // namespace dd
