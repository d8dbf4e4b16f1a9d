#pragma once
// Hands that play by themselves, for demonstrations, soak runs, tests and the benchmark:
// Obj_autoplay presses the column that the CPU's move finder of its level chooses whenever it
// is the player's own turn, through the same pointer press and release a person makes; it
// answers the nudge question "no" and closes the statistics popup of a first meeting, and
// never presses a result popup, so a series stops at its first result. Obj_join waits until
// the menu stands with the player signed in, then joins a friend's code as if it had been
// typed into the code popup.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/instance.h"

namespace dd {

class Obj_autoplay : public Instance {
 public:
  int level = 2;       ///< the move finder's level 1..4
  int think = 10;      ///< frames it waits once its turn has come, so a person can follow
  int waited = 0;
  int pressed = 0;     ///< 1 between the press and the release
  double press_x = 0, press_y = 0;
  int moves = 0;       ///< moves pressed so far

  void on_create() override { persistent = true; }
  void on_step() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_autoplay"; }
};

/// A friend code as given from outside (the command line, the page address): upper-cased, and
/// nothing when it is empty, longer than 16 or holds anything but letters and digits.
std::optional<std::string> plain_friend_code(std::string_view text);

class Obj_join : public Instance {
 public:
  std::string code;  ///< the friend's code

  void on_create() override { persistent = true; }
  void on_step() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_join"; }
};

}  // namespace dd
