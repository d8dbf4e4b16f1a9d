/*
 * Builds a headless game over a temporary save folder and drives it through menu and CPU match
 * steps. The constructor makes the game current and registers its art and rooms, which has to be
 * done before start_cpu_match starts the game room. Stepping and tapping gather the game's frame
 * log into log_, and take_log hands the gathered lines over.
 */
#include "tests/support/menu_game.h"

#include <gtest/gtest.h>

#include "art/match/match_art.h"
#include "art/menu/menu_art.h"
#include "art/profile/profile_art.h"
#include "art/social/social_art.h"
#include "tests/support/headless_game.h"
#include "store/profile.h"
#include "tests/support/frames.h"
#include "match/screen/match_choice.h"

namespace dd::test {

MenuGame::MenuGame(std::uint64_t seed) : dir_("dd-cpu-tests") {
  // a quarter of the pixels of the design size keeps software drawing quick; the view and the
  // screen layer are measured in room units, so nothing else changes
  GameOptions options = headless_options(360, 640, seed);
  options.data_dir = dir_.str();
  game_ = std::make_unique<Game>(options);
  game_->make_current();
  register_match_art(*game_);
  register_menu_art(game_->sprites());
  register_profile_art(*game_);
  register_social_art(*game_);
  register_match_screen(*game_);
  register_menu_room(*game_);
}

MenuGame::~MenuGame() {
  game_.reset();  // before its save folder goes
}

// A failed save marks the test as failed but returns normally, so the caller's next steps still
// run.
void MenuGame::write_profile(const nlohmann::json& map) { ASSERT_TRUE(save_profile(*game_, map)); }

int MenuGame::stored_progress() { return stage_progress(*game_); }

void MenuGame::start_cpu_match(int level, bool cpu_starts, const Board& board) {
  Game& g = *game_;
  match_choice(g).vsIA = 1;
  match_choice(g).dif = level;
  const std::string user = device_user_uid(g);
  const std::string cpu = cpu_identifier(level);
  const std::string starter = cpu_starts ? cpu : user;
  // The intent carries the match as JSON text and is created before the room starts. With
  // cpu_starts false, the starter written into it is the user's uid.
  auto* intent = g.create<Obj_intent>(0, 0);
  intent->json = Script_Droplane_toJSON(user, cpu, starter, starter, board).dump();
  g.start(kRoomGame);
}

bool MenuGame::run_until(const std::function<bool()>& done, int max_frames) {
  return test::run_until(*game_, done, max_frames,
                         {.wait_for_http = false, .check_after_frames_only = true, .after_frame = [this] { collect_log(); }});
}

void MenuGame::collect_log() {
  for (const std::string& line : game_->frame_log()) log_.push_back(line);
}

// The swap leaves log_ empty, so a second call with no stepping in between returns nothing.
std::vector<std::string> MenuGame::take_log() {
  std::vector<std::string> out;
  out.swap(log_);
  return out;
}

void MenuGame::tap_column(int column) {
  Obj_Droplane_controller* c = controller();
  ASSERT_NE(c, nullptr);
  // The position is worked out once, so the release lands exactly where the press did.
  const double x = Script_Droplane_getRowX(column, c->board_x, c->board_w);
  press_room(*game_, x, c->board_y);
  collect_log();
  release_room(*game_, x, c->board_y);
  collect_log();
}

}  // namespace dd::test
