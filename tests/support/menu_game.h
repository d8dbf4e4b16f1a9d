#pragma once
// A headless game with the menu, the game screen and the CPU plugged in, in a temporary save
// folder, and the few steps the scenarios share: starting a CPU match with a given starter,
// reading the controller, running frames until something holds, pressing popup buttons.

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cpu/ia/ia.h"
#include "match/screen/match_screen.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "tests/support/headless_game.h"
#include "shell/menu/menu.h"
#include "tests/support/temp_dir.h"
#include "store/profile.h"

namespace dd::test {

class MenuGame {
 public:
  explicit MenuGame(std::uint64_t seed = 1);
  ~MenuGame();
  Game& game() { return *game_; }

  /// Writes myProfile.dat with these keys (it then "exists").
  void write_profile(const nlohmann::json& map);
  /// Deletes myProfile.dat (the menu's profile panel creates it when the menu opens).
  void remove_profile() { game_->save_folder().remove(kProfileFile); }
  /// The stage progress stored in myProfile.dat (1 when absent).
  int stored_progress();

  /// Enters Room_Game with a CPU match at `level` in which `cpu_starts` decides the starter,
  /// from an empty board or the one given.
  void start_cpu_match(int level, bool cpu_starts, const Board& board = {});
  Obj_Droplane_controller* controller() { return droplane_controller(*game_); }
  Obj_Droplane_IA* thinking() { return game_->first<Obj_Droplane_IA>(); }

  /// Runs frames until `done` holds (checked after every frame); false after `max_frames`.
  bool run_until(const std::function<bool()>& done, int max_frames);
  /// Lines of the debug log written since the last call.
  std::vector<std::string> take_log();

  /// Presses the user's column through the column zone (the release is the move).
  void tap_column(int column);
  /// Waits for the popup of type T to rest and presses its button `option` (0 yes/OK, 1 no).
  template <class T>
  bool press_popup(int option);

 private:
  void collect_log();
  test::TempDir dir_;
  std::unique_ptr<Game> game_;
  std::vector<std::string> log_;
};

template <class T>
bool MenuGame::press_popup(int option) {
  if (!run_until([&] {
        T* p = game_->first<T>();
        return p && std::abs(p->x - p->goX) < 2;
      }, 120))
    return false;
  T* p = game_->first<T>();
  const double offset = option == 0 ? (std::is_base_of_v<Obj_Popup_ask, T> ? 90 : 0) : -90;
  tap_gui(*game_, p->x + offset, p->button_y);
  return true;
}

}  // namespace dd::test
