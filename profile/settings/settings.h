#pragma once
// The settings popup: the age with its less and more buttons, and switches for chat and
// notifications (a sound switch type exists too). The age gates chat: under 18 chat stays off,
// and crossing 18 with the buttons switches chat on or off. Closing the popup asks the player
// to confirm the age; "no" brings the settings back. Everything lives in myProfile.dat; only the
// notifications switch touches the database (off deletes Users/{uid}/FCM).
//
// Everything here draws and is pressed on the screen layer.

#include <string>
#include <vector>

#include "ui/focus/focus.h"
#include "ui/popup/popup.h"

namespace dd {

inline constexpr int kAgeMin = 3, kAgeMax = 99, kAgeDefault = 15, kAdultAge = 18;
inline constexpr const char* kUnder18ChatText = "Under 18 can't use chat";

/// Adds the settings keys missing from a loading profile file ("age" 15, "notifications" 1,
/// "sound" 1, "chat" 0) and saves it; false when the file does not load (nothing is added).
bool add_settings_defaults(Game& game);
/// True when the profile file loads and holds every settings key.
bool settings_complete(Game& game);

/// The settings popup. `child` holds its controls in the order age, less, more, chat,
/// notifications, sound, piece marks, high contrast, reduced motion.
class Obj_Popup_Settings : public Obj_Popup_ok {
 public:
  std::vector<InstanceId> child;
  double xStart = 0, yStart = 0;  ///< its position when the controls were placed

  void on_create() override;
  void on_step() override;
  void on_draw_gui() override;
  void on_destroy() override;
  std::string object_name() const override { return "Obj_Popup_Settings"; }

  /// Distance of the OK button above the panel's lower edge (below the six switches).
  static constexpr double kOkFromBottom = 70;
  /// Distance between the rows of switches.
  static constexpr double kSwitchRow = 68;

 private:
  void place_ok_button();
};

/// The age number. User event 0 commits: clamps to 3..99 and stores "age".
class Obj_Settings_age : public Instance {
 public:
  int age = kAgeDefault;
  void on_create() override;
  void on_user(int n) override;
  void on_draw() override {}
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Settings_age"; }
};

/// Switch base: `key` is set by the switch type before this creation runs.
class Obj_Settings_onOff_parent : public Instance, public FocusHolder {
 public:
  std::string key;
  std::string label;
  int on = 1;
  int default_on = 1;  ///< `on` when the file lacks `key`; set with `key`
  void on_create() override;
  void on_step() override;
  void on_draw() override {}
  void on_draw_gui() override;
  /// A press: click, flip, store.
  virtual void press();
  void focus_targets(std::vector<FocusTarget>& out) const override;
  bool focus_on_popup() const override { return true; }

 protected:
  void store();
};

/// Chat: cannot be switched on under 18. User event 0 commits (forced off under 18, stored).
class Obj_Settings_onOff_chat : public Obj_Settings_onOff_parent {
 public:
  InstanceId age_obj = kNoone;  ///< the age control it asks; none: the stored age
  void on_create() override;
  void on_user(int n) override;
  void press() override;
  int current_age() const;
  std::string object_name() const override { return "Obj_Settings_onOff_chat"; }
};

/// Notifications: off deletes the push registration in the database.
class Obj_Settings_onOff_notifications : public Obj_Settings_onOff_parent {
 public:
  void on_create() override;
  void press() override;
  std::string object_name() const override { return "Obj_Settings_onOff_notifications"; }
};

/// Sound: the sound switch of the profile (Script_sound_onOff).
class Obj_Settings_onOff_sound : public Obj_Settings_onOff_parent {
 public:
  void on_create() override;
  void press() override;
  std::string object_name() const override { return "Obj_Settings_onOff_sound"; }
};

/// Piece marks: each player's pieces carry a shape of their own (off unless stored).
class Obj_Settings_onOff_marks : public Obj_Settings_onOff_parent {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_Settings_onOff_marks"; }
};

/// High contrast colours on the game screen (off unless stored).
class Obj_Settings_onOff_contrast : public Obj_Settings_onOff_parent {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_Settings_onOff_contrast"; }
};

/// Reduced motion (as the system asks unless stored).
class Obj_Settings_onOff_motion : public Obj_Settings_onOff_parent {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_Settings_onOff_motion"; }
};

/// The age buttons: they change the age control and, at 18, the chat switch.
class Obj_Settings_age_button : public Instance, public FocusHolder {
 public:
  InstanceId age_obj = kNoone;
  InstanceId chat_obj = kNoone;
  void on_create() override;
  void on_draw() override {}
  void on_draw_gui() override;
  /// A press (also what the frame's press test runs).
  virtual void press() = 0;
  void focus_targets(std::vector<FocusTarget>& out) const override;
  bool focus_on_popup() const override { return true; }

 protected:
  Obj_Settings_age* age_control() const;
  void set_chat(int on) const;
};

/// More: pressed within 110 of it; drawn mirrored.
class Obj_Settings_age_add : public Obj_Settings_age_button {
 public:
  void on_create() override;
  void on_step() override;
  void press() override;
  std::string object_name() const override { return "Obj_Settings_age_add"; }
};

/// Less: pressed within its sprite's width of it.
class Obj_Settings_age_less : public Obj_Settings_age_button {
 public:
  void on_step() override;
  void press() override;
  std::string object_name() const override { return "Obj_Settings_age_less"; }
};

/// "<age> is your age?": yes closes; no (user event 1) opens the settings again.
class Obj_Popup_Settings_confimation : public Obj_Popup_ask {
 public:
  int age = kAgeDefault;
  void on_create() override;
  void on_user(int n) override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_Settings_confimation"; }
};

}  // namespace dd
