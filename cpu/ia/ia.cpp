/*
 * Drives the computer player from a repeating timer. on_create takes the level and arms the timer;
 * on_alarm waits for the CPU's turn, then calls Script_Droplane_CPU on the following ticks until a
 * move is made. That sets compleate, which on_end_step turns into a cleared thinking flag, so the
 * next tick waits for a turn again. install_cpu_thinking ties one such object to each new avatar.
 */
#include "cpu/ia/ia.h"

#include "cpu/core/cpu_core.h"
#include "match/screen/match_screen.h"
#include "runtime/files/protected_map.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "match/screen/match_choice.h"

namespace dd {

namespace {

void count_cpu_match(Game& game) {
  SaveFolder& folder = game.save_folder();
  ProtectedMap map = ProtectedMap::object();
  if (folder.exists(kIaCounterFile)) {
    if (std::optional<ProtectedMap> loaded = load_protected_map(folder, kIaCounterFile)) map = *loaded;
  }
  const auto it = map.find("count");
  // A missing or unreadable file, or a count that is not a number, restarts the count at 1.
  map["count"] = (it != map.end() && it->is_number()) ? it->get<double>() + 1 : 1;
  if (!save_protected_map(folder, kIaCounterFile, map)) log_line("FILE: file_ia_counter.dat could not be saved");
}

}  // namespace

int Obj_Droplane_IA::tick_frames() const { return game().fps() / 6; }

void Obj_Droplane_IA::on_create() {
  Game& g = game();
  lv = match_choice(g).dif.value_or(1);
  compleate = 0;
  thinking = 0;
  tactic_ind = 0;
  alarm[kCpuTickTimer] = tick_frames();
  count_cpu_match(g);
}

void Obj_Droplane_IA::on_alarm(int n) {
  if (n != kCpuTickTimer) return;
  Game& g = game();
  if (!g.exists(avatar)) {
    destroy();
    return;
  }
  // Re-armed before the early returns below, which would otherwise end the ticking for good.
  alarm[kCpuTickTimer] = tick_frames();
  Obj_Droplane_controller* ctrl = droplane_controller(g);
  if (!ctrl || ctrl->finished == 1) return;
  if (thinking == 0) {
    if (g.exists<Obj_Droplane_animation_fall>()) return;
    if (ctrl->playerTurn != ctrl->myUid) thinking = 1;
    return;
  }
  Script_Droplane_CPU(lv);
}

void Obj_Droplane_IA::Script_Droplane_CPU(int level) {
  Game& g = game();
  Obj_Droplane_controller* ctrl = droplane_controller(g);
  if (!ctrl) return;
  lv = level;
  const int v = ctrl->playerTurn == ctrl->P1 ? 1 : 2;
  const RandomReal random = [&g](double n) { return g.random(n); };
  const CpuStep step = cpu_consult(level, tactic_ind, ctrl->Droplane_Matriz, v, random);
  // This entry proposed nothing: thinking stays 1, so the next tick consults again.
  if (step.column < 0) return;
  g.debug_log("CPU move: " + std::string(finder_name(step.finder)));
  ctrl->Scr_Droplane_move(step.column);
  compleate = 1;
}

void Obj_Droplane_IA::on_end_step() {
  if (compleate == 1) {
    compleate = 0;
    thinking = 0;
  }
}

void install_cpu_thinking(Game& game) {
  game.registration<MatchScreenHooks>().cpu_created = [](Obj_Player_cpu& avatar) {
    auto* ia = avatar.game().create<Obj_Droplane_IA>(avatar.x, avatar.y, avatar.depth);
    // The id is set only after create returns, so on_create cannot rely on it.
    ia->avatar = avatar.id();
  };
}

}  // namespace dd
