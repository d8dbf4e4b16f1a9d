#pragma once
// The menu screen Room_Menu: four mode buttons that slide in from the sides, the section
// panels that rise from the bottom edge with their items, the close and help items with the
// help popup; the vs-CPU section with its 20 stage buttons and the stage progress; the popups
// that end a match against the CPU; the sign-in indicator and the version gate. The menu also
// holds the profile panel (profile/panel) and the country lookup (profile/geo).
//
// Index
//   mode buttons          Obj_ButtonsSection_Parent and the four buttons
//   sections              Obj_Section_Controller_parent, Obj_Section_item, close, help, help popup
//   vs-CPU stages         Obj_vsCPUSection_Controller, Obj_vsCPUSection_stage, progress, reopening
//   CPU results           Obj_Popup_winner_vsCPU, Obj_Popup_tryAgain_vsCPU
//   home button           Obj_Home_goto and its place on the game screen
//   sign-in, version      Obj_waiting_spinner, Obj_Login_waiting, Obj_needUpdate, tell_signed_in
//   room                  register_menu_room
//
// Depths: mode buttons 0, a section panel -20 and its items 10 in front of it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "match/screen/rooms.h"
#include "runtime/instance.h"
#include "ui/easing.h"
#include "ui/focus/focus.h"
#include "ui/popup/popup.h"
#include "ui/popup/share_button.h"

namespace dd {

inline constexpr int kSectionDepth = -20;
/// The sound of a section opening.
inline constexpr const char* kSoundSection = "Sound_section";

// ---- mode buttons ----

/// The mode-button base: rests at half the room width, hides beyond its side of the view.
class Obj_ButtonsSection_Parent : public Instance, public FocusHolder {
 public:
  int enable = 1;          ///< 1 while the button belongs on screen; 0 while a section is open
  double x_in = 0;         ///< resting x
  double x_out = 0;        ///< hiding x, left or right of the view
  int login_done = 0;      ///< set with user event 15 once the player is signed in
  GlidecurvePhases glide;  ///< phases of the pulse

  void on_create() override;
  void on_step() override;
  void on_draw() override;
  void on_pressed() override;
  /// The press action (also run by the reopening after a win).
  virtual void press() {}
  /// True for the buttons that hide to the left.
  virtual bool left_side() const = 0;
  /// The label written on the button.
  virtual std::string label() const = 0;
  void focus_targets(std::vector<FocusTarget>& out) const override;

 protected:
  void compute_x_out();
};

/// Opens the vs-friends section (online, by code or nickname); half transparent until login_done.
class Obj_ButtonsSection_vsFriends : public Obj_ButtonsSection_Parent {
 public:
  std::string object_name() const override { return "Obj_ButtonsSection_vsFriends"; }
  void on_create() override;
  void on_step() override;
  void press() override;
  bool left_side() const override { return true; }
  std::string label() const override { return "vs Friends"; }
};

/// Opens the vs-CPU stage section; pulses.
class Obj_ButtonsSection_vsCPU : public Obj_ButtonsSection_Parent {
 public:
  std::string object_name() const override { return "Obj_ButtonsSection_vsCPU"; }
  void on_create() override;
  void on_step() override;
  void press() override;
  bool left_side() const override { return true; }
  std::string label() const override { return "vs CPU"; }
};

/// Starts a match against a friend on this device at once.
class Obj_ButtonsSection_vsFriendsLocal : public Obj_ButtonsSection_Parent {
 public:
  std::string object_name() const override { return "Obj_ButtonsSection_vsFriendsLocal"; }
  void on_create() override;
  void press() override;
  bool left_side() const override { return false; }
  std::string label() const override { return "Local Friends"; }
};

/// Opens the online players section; half transparent until login_done. Shows how many players
/// are visible (asked every 5 seconds from the sign-in on) and carries the visibility switch
/// 300 to its right.
class Obj_ButtonsSection_onlinePlayers : public Obj_ButtonsSection_Parent {
 public:
  std::int64_t request = -1;  ///< the pending visible-players request (an HTTP handle)
  int count = 0;              ///< visible players last received
  InstanceId child = kNoone;  ///< the visibility switch

  std::string object_name() const override { return "Obj_ButtonsSection_onlinePlayers"; }
  void on_create() override;
  void on_step() override;
  /// 15: signed in (asks at once); 3: asks for the count and arms the next request.
  void on_user(int n) override;
  void on_alarm(int n) override;
  void on_http(const HttpResult& result) override;
  void on_draw() override;
  void press() override;
  bool left_side() const override { return false; }
  std::string label() const override { return "Online Players"; }
};

/// Opens the section of an online mode button ("vsFriends", "onlinePlayers"): creates its
/// controller at (0, bottom of the view). The online sections register themselves here;
/// until one does, its button slides like the others and its press opens nothing.
using SectionOpener = std::function<void(Game&)>;
void set_section_opener(const std::string& button, SectionOpener opener);

// ---- sections ----

/// The section panel base: rises from the view's bottom edge, carries the section items.
class Obj_Section_Controller_parent : public Instance {
 public:
  int enable = 1;                       ///< 1 while open, 0 while closing
  std::optional<Color> back_color;      ///< the panel colour; none draws the default panel colour
  double y_in = 0;                      ///< resting y of the panel's top edge: room height - 600
  double y_out = 0;                     ///< hiding y: the view's bottom at creation

  void on_create() override;
  void on_step() override;
  void on_draw() override;
};

/// Base of every item of a section; follows its panel vertically and go_x horizontally.
class Obj_Section_item : public Instance {
 public:
  double go_x = 0;  ///< horizontal target, the creation x at first

  void on_create() override;
  void on_step() override;
};

/// The "X" item: closes every section (also on Escape).
class Obj_Section_item_close : public Obj_Section_item, public FocusHolder {
 public:
  std::string object_name() const override { return "Obj_Section_item_close"; }
  void on_create() override;
  void on_step() override;
  void on_draw() override;
  void on_pressed() override;
  void press();
  void focus_targets(std::vector<FocusTarget>& out) const override;
};

/// The "?" item: opens the help popup of its section.
class Obj_Section_item_help : public Obj_Section_item, public FocusHolder {
 public:
  std::string section;  ///< the key of the help text

  std::string object_name() const override { return "Obj_Section_item_help"; }
  void focus_targets(std::vector<FocusTarget>& out) const override;
  void on_create() override;
  void on_draw() override;
  void on_pressed() override;
};

/// The help popup of a section; `section` is set by its creator.
class Obj_Section_help_Popup : public Obj_Popup_ok {
 public:
  std::string section;

  std::string object_name() const override { return "Obj_Section_help_Popup"; }
  void on_draw_gui() override;
};

/// True while any section item exists (a section is open or still closing).
bool section_is_open(Game& game);
/// Closes every section and brings every mode button back.
void close_sections(Game& game);
/// Disables every mode button (before a section opens).
void disable_mode_buttons(Game& game);

// ---- vs-CPU stages ----

inline constexpr int kStageCount = 20;
inline constexpr const char* kProgressKey = "vsCPU_progress_new";

/// The stage section: 20 stage buttons in four rows of five and the close item.
class Obj_vsCPUSection_Controller : public Obj_Section_Controller_parent {
 public:
  std::string object_name() const override { return "Obj_vsCPUSection_Controller"; }
  void on_create() override;
};

/// One stage button.
class Obj_vsCPUSection_stage : public Obj_Section_item, public FocusHolder {
 public:
  int stage = 1;    ///< stage number 1..20
  int lv = 1;       ///< its level 1..4
  int success = 0;  ///< 1 if won
  int current = 0;  ///< 1 if it is the stage to play next
  GlidecurvePhases glide;

  std::string object_name() const override { return "Obj_vsCPUSection_stage"; }
  /// "Stage N", said with its level and whether it is won, next or locked.
  void focus_targets(std::vector<FocusTarget>& out) const override;
  void on_create() override;
  void on_step() override;
  void on_draw() override;
  void on_pressed() override;
};

/// The stage progress p of the profile: the first stage not won; 1 when the file or key is absent.
int stage_progress(Game& game);
/// Records a won stage: advances the progress by one when the global stage is the current one.
void Script_vsCPU_success();
void Script_vsCPU_success(Game& game);

/// Reopens the stage section 4 frames after its creation; survives the change to the menu.
class Obj_vsCPUSection_openAfterWin : public Instance {
 public:
  std::string object_name() const override { return "Obj_vsCPUSection_openAfterWin"; }
  void on_create() override;
  void on_alarm(int n) override;
};

/// Hands a match record to the game room: the hand-over object carries it into Room_Game,
/// which is entered at the end of the frame (restarted when it is the current room).
void start_local_match(Game& game, const nlohmann::json& record);
/// Starts a CPU match at the level in the global dif: a fresh record with a new random starter.
void start_cpu_match(Game& game);

// ---- CPU results ----

/// "You Win!": records the win on creation; its button reopens the stage section in the menu;
/// its share button shares the finished board.
class Obj_Popup_winner_vsCPU : public Obj_Popup_ok {
 public:
  PopupShareButton share;
  std::string object_name() const override { return "Obj_Popup_winner_vsCPU"; }
  std::string spoken() const override { return "You Win!"; }
  void on_create() override;
  void on_user(int n) override;
  void on_end_step() override;
  void on_draw_gui() override;
};

/// "Try Again?" after a loss or a draw: yes replays the same stage, no goes to the menu; its
/// share button shares the finished board.
class Obj_Popup_tryAgain_vsCPU : public Obj_Popup_ask {
 public:
  PopupShareButton share;
  std::string object_name() const override { return "Obj_Popup_tryAgain_vsCPU"; }
  std::string spoken() const override { return "Try Again?"; }
  void on_create() override;
  void on_user(int n) override;
  void on_end_step() override;
  void on_draw_gui() override;
};

/// Plugs the CPU's thinking and its result popups into this game's game screen.
void install_cpu_opponent(Game& game);

// ---- home button ----

/// The home button: a press within r of it, Escape or the back button (no popup open) plays
/// the click and goes to the menu; on the game screen a match in progress asks first.
class Obj_Home_goto : public Instance, public FocusHolder {
 public:
  double r = 64;
  SpriteId circle = kNoSprite;  ///< backing circle, drawn at 0.8
  SpriteId text_spr = kNoSprite;

  void on_create() override;
  void on_step() override;
  void on_user(int n) override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Home_goto"; }
  void focus_targets(std::vector<FocusTarget>& out) const override;
};

/// Every game screen of this game gets the home button in the view's top-left corner.
void place_home_button_on_game_screens(Game& game);

// ---- sign-in indicator and version gate ----

/// The message of the version gate.
inline constexpr const char* kNeedUpdateText = "You need update, this version is incompatible with new versions";

/// A waiting mark that turns 3 degrees clockwise every frame.
class Obj_waiting_spinner : public Instance {
 public:
  void on_create() override;
  void on_step() override;
};

/// The menu's sign-in indicator: once its one-frame timer has run out and the player is signed
/// in, sets login_done and runs user event 15 on the menu's objects, then goes.
class Obj_Login_waiting : public Obj_waiting_spinner {
 public:
  int ready = 0;  ///< 1 once timer 0 has run out
  void on_create() override;
  void on_alarm(int n) override;
  void on_step() override;
  std::string object_name() const override { return "Obj_Login_waiting"; }
};

/// The version gate: after sign-in reads versions/depressed once; a number at or above this
/// build's version shows the update message. Play goes on either way.
class Obj_needUpdate : public Instance {
 public:
  double version = 0;           ///< this build's version
  InstanceId request = kNoone;  ///< the listener on versions/depressed
  int login_done = 0;

  void on_user(int n) override;
  void on_backend_result() override;
  /// Removes its listener when it goes, also when the screen ends before the answer.
  void on_clean_up() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_needUpdate"; }
};

/// Sets login_done on the menu's sign-in-aware objects, in the sign-in order (run_user_event:
/// also runs their user event 15).
void tell_signed_in(Game& game, bool run_user_event);

// ---- room ----

/// Registers Room_Menu and its sounds in a game and plugs in the CPU opponent (the pictures
/// come from register_menu_art and register_profile_art). The room holds the mode buttons, the profile panel, the country lookup, the
/// sign-in indicator and the version gate.
void register_menu_room(Game& game);

}  // namespace dd
