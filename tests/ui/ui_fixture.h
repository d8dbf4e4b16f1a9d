#pragma once
// A headless game with the screen art and one empty room that has the view controller.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "art/match/match_art.h"
#include "runtime/testing.h"
#include "ui/view_scaling.h"

namespace dd::test {

class UiGame : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("dd-ui-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    GameOptions o = testing::headless_options(720, 1280, 3);
    o.data_dir = dir_.string();
    game_ = std::make_unique<Game>(o);
    game_->make_current();
    register_match_art(*game_);
    game_->add_room({.name = "Room_ui", .setup = [](Game& g) { g.create<Obj_viewController>(0, 0, 0); }});
    game_->start("Room_ui");
  }
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  Game& g() { return *game_; }
  /// Writes a screenshot when DD_SCREENSHOT_DIR names a folder (for looking at the screen).
  void maybe_screenshot(const std::string& name) {
    if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) game_->save_screenshot(std::string(dir) + "/" + name + ".png");
  }

  std::unique_ptr<Game> game_;
  std::filesystem::path dir_;
};

}  // namespace dd::test
