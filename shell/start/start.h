#pragma once
// Start-up: from the first frame to the menu with the online features enabled.
//
//   Room_start          Obj_Start_controller: starts the anonymous sign-in; one frame later
//                       goes to the menu when myProfile.dat exists, else to the first-run wait
//   Room_start_wait     Obj_init_wait: holds the player until signed in
//   Room_FirstTimeOpen  the profile set-up and Obj_init_OK, which waits for Users/{uid}
//   Room_Menu           (shell/menu) holds the sign-in indicator Obj_Login_waiting, which tells
//                       the menu's objects that sign-in is done, and the version gate
//
// Obj_Game_init (placed on Room_start, persistent) builds Font_Numbers.

#include <string>
#include <string_view>

#include "runtime/instance.h"
#include "shell/menu/menu.h"
#include "ui/easing.h"

namespace dd {

inline constexpr const char* kRoomStart = "Room_start";
inline constexpr const char* kRoomStartWait = "Room_start_wait";
inline constexpr const char* kRoomFirstTimeOpen = "Room_FirstTimeOpen";

/// The start screen's controller.
class Obj_Start_controller : public Instance {
 public:
  void on_create() override;
  void on_alarm(int n) override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_Start_controller"; }
};

/// Frames the first-run wait holds a player who is not signed in before letting them into the
/// menu with the online modes faded (five seconds); sign-in goes on in the background.
inline constexpr int kOfflineWaitFrames = 5 * 30;

/// Where a damaged saved sign-in (FirebaseREST.dat) is kept before a new account replaces it.
inline constexpr std::string_view kDamagedSignInFile = "FirebaseREST.damaged.dat";
/// When the profile file exists but the saved sign-in is missing or does not load, the sign-in
/// about to start makes a new online account: marks it so that the player is told once it is
/// made, and keeps a damaged file aside.
void tell_of_a_lost_sign_in(Game& game);

/// First-run path: waits until the player is signed in, then goes to Room_FirstTimeOpen; after
/// kOfflineWaitFrames without sign-in it goes to the menu instead.
class Obj_init_wait : public Obj_waiting_spinner {
 public:
  int waited = 0;  ///< frames waited so far
  void on_step() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_init_wait"; }
};

/// How long the first-run screen waits for the player's record before going on to the menu
/// without the online features (the server is down or slow), in frames.
inline constexpr int kFirstRunGiveUpFrames = 15 * 30;

/// The first-run screen's confirm button: checks that Users/{uid} exists, again 1, 2, 4 … 60
/// seconds after each miss, then goes to the menu; after kFirstRunGiveUpFrames without the
/// record it goes on to the menu all the same.
class Obj_init_OK : public Instance {
 public:
  std::string uid;               ///< the signed-in uid, read on creation (and at a press if empty)
  InstanceId request = kNoone;   ///< the existence check in flight
  InstanceId wait_popup = kNoone;
  int checks = 0;                ///< existence checks started so far
  int misses = 0;                ///< checks in a row that found no node
  long long pressed_frame = -1;  ///< the frame of the press that started the checks (-1: none)
  GlidecurvePhases glide;

  void on_create() override;
  void on_step() override;
  /// Timer 0: the next existence check.
  void on_alarm(int n) override;
  void on_pressed() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_init_OK"; }

 private:
  void check();
  void take_check(const Envelope& e);
};

/// Two frames after its creation sets login_done on every object that has it.
class Obj_init_logInOk : public Instance {
 public:
  void on_create() override;
  void on_alarm(int n) override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_init_logInOk"; }
};

/// Builds Font_Numbers on creation (number_font(game).Font_Numbers: the font's id).
class Obj_Game_init : public Instance {
 public:
  void on_create() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_Game_init"; }
};

/// Registers Room_start and the first-run rooms (their pictures and fonts come from
/// register_profile_art).
void register_start_rooms(Game& game);

}  // namespace dd
