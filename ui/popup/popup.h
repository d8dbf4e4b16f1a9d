#pragma once
// The popup framework: every dialog slides in from the left on the screen layer, rests until
// one of its buttons is pressed, slides out to the right and only then runs the pressed
// button's action (its user event exit_option) and is destroyed. While any popup exists the
// buttons behind it ignore presses (Script_Popup_isOn).
//
// Index
//   Obj_Popup, Obj_Popup_system      common type and base behaviour
//   Obj_Popup_ok, Obj_Popup_ask      one- and two-button forms
//   Obj_Popup_wait                   the waiting indicator
//   press tests                      Script_Popup_isOn, Scr_isPressed_gui(_ext)
//   information popups              help (with the learn-to-play link), contact, local vs friends

#include <string>
#include <string_view>

#include "runtime/game.h"
#include "runtime/sound/sound.h"
#include "ui/easing.h"
#include "ui/focus/focus.h"

namespace dd {

// Pictures and fonts the popups draw with (made by the art code).
inline constexpr const char* kSprPopupMiddle = "Spr_Popup_background_middle";
inline constexpr const char* kSprPopupSmall = "Spr_Popup_background_small";
inline constexpr const char* kSprPopupLong = "Spr_Popup_background_long";
inline constexpr const char* kSprButtonOk = "Spr_Popup_button_ok";
inline constexpr const char* kSprButtonNo = "Spr_Popup_button_no";
inline constexpr const char* kSprButtonDelete = "Spr_Popup_button_delete";
inline constexpr const char* kSprWaitMoment = "Spr_waitMoment";
inline constexpr const char* kSprWaitClock = "Spr_waitClock";
inline constexpr const char* kFontTexts20 = "Font_texts_20";
inline constexpr const char* kFontTexts30 = "Font_texts_30";
inline constexpr const char* kFontTexts50 = "Font_texts_50";
inline constexpr const char* kFontNumbers = "Font_numbers";

/// A panel that, while active, blocks the buttons behind it like a popup (the chat panel).
struct ModalPanel {
  virtual ~ModalPanel() = default;
  /// True while the panel is open.
  virtual bool modal_active() const = 0;
};

/// The common type of every popup; counting its instances tells whether a popup is open.
class Obj_Popup : public Instance {
 public:
  std::string object_name() const override { return "Obj_Popup"; }
  void on_draw() override {}
};

/// The base behaviour: slide in, rest, slide out, then run user event exit_option and go.
class Obj_Popup_system : public Obj_Popup {
 public:
  std::string title;                  ///< drawn in Font_texts_50 at title_y
  std::string text;                   ///< drawn in Font_texts_20 at text_y, wrapped
  SpriteId background = kNoSprite;    ///< the panel picture (middle unless a type picks another)
  double goX = 0, goY = 0;            ///< slide target, screen-layer units
  double K = 5;                       ///< slide divisor
  int exit_ = 0;                      ///< 1 once a button has been pressed
  int exit_option = 0;                ///< user event run on leaving (0..15)
  int title_draw = 1, text_draw = 1;  ///< whether title and text are drawn
  int paused = 0;                     ///< while 1 the popup does not move
  bool still = false;                 ///< reduced motion: it appears and leaves in place, no slide
  double title_y = 0, button_y = 0, text_y = 0;  ///< layout lines
  GlidecurvePhases glide;             ///< phases of the easing curves it uses

  void on_create() override;
  void on_alarm(int n) override;
  void on_step() override;
  void on_end_step() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_system"; }

  /// Picks one of the named panel pictures (call in a type's on_create after the base's).
  void set_background(const char* sprite_name);
  /// Starts leaving with an option (as a button press does).
  void leave(int option);
  /// What a screen reader says when the popup first shows: its title and text.
  virtual std::string spoken() const;

 protected:
  void place_at_start();
  void compute_layout();
  double background_width() const;
  double background_height() const;

 private:
  double placed_gui_w_ = 0, placed_gui_h_ = 0;  // the screen layer's size it was placed for
  bool said_ = false;                             // spoken() was announced
};

/// One button (option 0): pressed within 70 of (x, button_y).
class Obj_Popup_ok : public Obj_Popup_system, public FocusHolder {
 public:
  SpriteId button_spr = kNoSprite;  ///< the OK picture unless set before creation
  int button_blocked = 0;           ///< while 1 the button does not react

  void on_create() override;
  void on_end_step() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_ok"; }
  void focus_targets(std::vector<FocusTarget>& out) const override;
  bool focus_on_popup() const override { return true; }
};

/// Two buttons: yes (option 0) within 70 of (x + 90, button_y), no (option 1) within 50 of
/// (x - 90, button_y); drawn at x + 100 and x - 100.
class Obj_Popup_ask : public Obj_Popup_system, public FocusHolder {
 public:
  SpriteId button_ok = kNoSprite;   ///< the OK picture unless set before creation
  SpriteId button_not = kNoSprite;  ///< the No picture unless set before creation

  void on_create() override;
  void on_end_step() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_ask"; }
  void focus_targets(std::vector<FocusTarget>& out) const override;
  bool focus_on_popup() const override { return true; }
};

/// Three buttons: option 0 within 70 of (x + 155, button_y), option 1 within 50 of
/// (x - 155, button_y), option 2 within 50 of (x, button_y); each drawn where it is hit.
class Obj_Popup_ask_3 : public Obj_Popup_system, public FocusHolder {
 public:
  SpriteId button_ok = kNoSprite;      ///< right: the OK picture unless set before creation
  SpriteId button_not = kNoSprite;     ///< left: the No picture unless set before creation
  SpriteId button_center = kNoSprite;  ///< middle: always the delete picture at creation

  void on_create() override;
  void on_end_step() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_ask_3"; }
  void focus_targets(std::vector<FocusTarget>& out) const override;
  bool focus_on_popup() const override { return true; }
};

/// The waiting indicator: in front of everything at the screen's centre, rocking, with the
/// waiting clock sound looping until it is cleaned up. Its creator destroys it.
class Obj_Popup_wait : public Obj_Popup {
 public:
  SoundHandle sound = kNoSound;  ///< the clock sound (none when sound is off)
  GlidecurvePhases glide;

  void on_create() override;
  void on_step() override;
  void on_draw_gui() override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_Popup_wait"; }
};

// ---- information popups of the menu ----

/// "Droplane Didizu", the main features and the learn-to-play link.
class Obj_Popup_help_menu : public Obj_Popup_ok {
 public:
  InstanceId link = kNoone;  ///< the learn-to-play link it created
  void on_create() override;
  void on_draw_gui() override;
  void on_destroy() override;
  std::string object_name() const override { return "Obj_Popup_help_menu"; }
};

/// The learn-to-play link: follows its popup, alternates cyan and white every 30 frames and
/// opens the tutorial video when pressed within 150 x 20 units.
class Obj_message_help_menu_learn : public Instance {
 public:
  InstanceId popup = kNoone;  ///< the help popup it travels with
  int cyan = 1;               ///< 1 while drawn in cyan

  void on_create() override;
  void on_alarm(int n) override;
  void on_step() override;
  void on_draw() override {}
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_message_help_menu_learn"; }
};

/// "Contact", "e-mail:" and the contact address from the settings.
class Obj_Popup_contact : public Obj_Popup_ok {
 public:
  void on_create() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_contact"; }
};

/// "vs Friends", "local", "2 friends playing\non same device".
class Obj_Popup_vsFriendsLocal : public Obj_Popup_ok {
 public:
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_vsFriendsLocal"; }
};

// ---- press tests ----

/// 1 when a modal panel is active; otherwise the number of live popups.
int Script_Popup_isOn();
int Script_Popup_isOn(Game& game);
/// Script_Popup_isOn without counting the popup `aside` (one that stands aside for what it
/// opened over the screen).
int popups_open_besides(Game& game, InstanceId aside);
/// Draws a small popup's one-line message ("Try Again?", "Leave match?") in Font_texts_50,
/// white, centred 60 above the popup's centre; Font_texts_20 is set afterwards.
void draw_popup_message(Instance& popup, std::string_view message);
/// 1 when the pointer went down this frame inside the instance's box on the screen layer.
int Scr_isPressed_gui(const Instance& self);
/// 1 when the pointer went down this frame within rad of the instance on the screen layer.
int Scr_isPressed_gui_ext(const Instance& self, double rad);
/// True when the pointer went down this frame within rad of (gx, gy) on the screen layer.
bool gui_pressed_within(Game& game, double gx, double gy, double rad);

/// The click sound of buttons inside popups (priority 0).
void popup_click(Game& game);

}  // namespace dd
