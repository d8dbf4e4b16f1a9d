#pragma once
// The vs-friends section of the menu: the own friend code (the code owner lives on while the
// player stays out of the online screen), copy and share, the enter-code button with its
// search marker, help and close; the two small popups; and joining a friend's code from
// outside the section (the --join option).

#include <string>

#include "shell/menu/menu.h"
#include "ui/easing.h"

namespace dd {

/// The section's panel; creates its items from the top down.
class Obj_vsFriendSection_Controller : public Obj_Section_Controller_parent {
 public:
  std::string object_name() const override { return "Obj_vsFriendSection_Controller"; }
  void on_create() override;
};

/// The title picture.
class Obj_vsFriendSection_lettering : public Obj_Section_item {
 public:
  std::string object_name() const override { return "Obj_vsFriendSection_lettering"; }
  void on_create() override;
};

/// "My Code:" and the own code; makes the code owner when the player is signed in.
class Obj_vsFriendSection_myCode : public Obj_Section_item {
 public:
  std::string object_name() const override { return "Obj_vsFriendSection_myCode"; }
  void on_create() override;
  void on_draw() override;
};

/// Puts the own code on the clipboard.
class Obj_vsFriendSection_copy : public Obj_Section_item {
 public:
  std::string object_name() const override { return "Obj_vsFriendSection_copy"; }
  void on_create() override;
  void on_draw() override;
  void on_pressed() override;
};

/// Shares the own code through the phone's share sheet.
class Obj_vsFriendSection_share : public Obj_Section_item {
 public:
  std::string object_name() const override { return "Obj_vsFriendSection_share"; }
  void on_create() override;
  void on_draw() override;
  void on_pressed() override;
};

/// Enters a friend's code and shows the search.
class Obj_vsFriendSection_putCode : public Obj_Section_item {
 public:
  int searching = 0;    ///< frames of "Error" left, or the search marker while a joiner runs
  int ok = 60;
  std::string word = "Searching . . . ";
  int word_ind = 0;     ///< characters of word shown
  InstanceId myPopUp = kNoone;
  GlidecurvePhases glide;

  std::string object_name() const override { return "Obj_vsFriendSection_putCode"; }
  void on_create() override;
  void on_step() override;
  void on_alarm(int n) override;
  void on_user(int n) override;
  void on_draw() override;
  void on_pressed() override;
  /// Starts the search for a friend's code as if it had been typed into the code popup.
  void search(const std::string& code);
};

/// "Self Code Error".
class Obj_Popup_vsFriend_sameCode : public Obj_Popup_ok {
 public:
  std::string object_name() const override { return "Obj_Popup_vsFriend_sameCode"; }
  void on_create() override;
  void on_draw_gui() override;
};

/// "Copied".
class Obj_Popup_vsFriend_copied : public Obj_Popup_ok {
 public:
  std::string object_name() const override { return "Obj_Popup_vsFriend_copied"; }
  void on_create() override;
  void on_draw_gui() override;
};

/// The invitation text that the share button passes on.
std::string vs_friend_share_text(const std::string& code);
/// Opens the vs-friends section (when it is not open) and searches for `code` from its
/// enter-code button; false when the menu is not showing or the player is not signed in.
bool join_friend_code(Game& game, const std::string& code);
/// Plugs the section into the menu's vs-friends button and the statistics popup into the
/// online player tiles of this game.
void install_vs_friends_section(Game& game);

}  // namespace dd
