#pragma once
// The CPU's thinking in a match against the CPU: attached to the CPU avatar when it is
// created, it ticks every frame rate / 6 frames (5 at 30 per second), and once it is the
// CPU's turn, no piece is falling and the match is not over, it walks its level's tactic
// list one entry per tick until an entry proposes a column, which it plays through the same
// move path as a human. Each CPU match started counts one in file_ia_counter.dat.

#include <string>

#include "runtime/instance.h"

namespace dd {

class Game;
class Obj_Droplane_controller;
class Obj_Player_cpu;

inline constexpr const char* kIaCounterFile = "file_ia_counter.dat";
/// The timer that carries the CPU tick.
inline constexpr int kCpuTickTimer = 1;

/// The CPU's thinking, living beside its avatar (and going with the game room).
class Obj_Droplane_IA : public Instance {
 public:
  InstanceId avatar = kNoone;  ///< the CPU avatar it thinks for
  int lv = 1;                  ///< the level whose tactic list is used
  int thinking = 0;            ///< 1 while walking the list this turn
  int compleate = 0;           ///< 1 in the frame in which the CPU has moved
  int tactic_ind = 0;          ///< position of the next entry to consult

  std::string object_name() const override { return "Obj_Droplane_IA"; }
  void on_create() override;
  void on_alarm(int n) override;
  void on_end_step() override;
  void on_draw() override {}

  /// Consults the entry at tactic_ind of the level's list; a proposal is played at once.
  void Script_Droplane_CPU(int level);
  /// Frames between two CPU ticks.
  int tick_frames() const;
};

/// Plugs the CPU's thinking into every CPU avatar this game creates from now on.
void install_cpu_thinking(Game& game);

}  // namespace dd
