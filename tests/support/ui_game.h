#pragma once
// A headless game with the screen art and one empty room that has the view controller.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "art/match/match_art.h"
#include "tests/support/headless_game.h"
#include "tests/support/temp_dir.h"
#include "ui/view_scaling.h"

namespace dd::test {

class UiGame : public ::testing::Test {
 protected:
  void SetUp() override {
    GameOptions o = test::headless_options(720, 1280, 3);
    o.data_dir = dir_.string();
    game_ = std::make_unique<Game>(o);
    game_->make_current();
    register_match_art(*game_);
    game_->add_room({.name = "Room_ui", .setup = [](Game& g) { g.create<Obj_viewController>(0, 0, 0); }});
    game_->start("Room_ui");
  }
  void TearDown() override { game_.reset(); }
  Game& g() { return *game_; }
  /// Writes a screenshot when DD_SCREENSHOT_DIR names a folder (for looking at the screen).
  void maybe_screenshot(const std::string& name) {
    if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) game_->save_screenshot(std::string(dir) + "/" + name + ".png");
  }

  TempDir tmp_{"dd-ui"};
  std::filesystem::path dir_ = tmp_.path();  ///< the game's save folder
  std::unique_ptr<Game> game_;
};

}  // namespace dd::test
