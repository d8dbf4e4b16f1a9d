#pragma once
// A headless game holding Room_Game, signed in as "u1", entered through a launcher room that
// hands a record over as the menu does.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "art/match/match_art.h"
#include "match/screen/match_screen.h"
#include "tests/support/headless_game.h"
#include "tests/support/temp_dir.h"

namespace dd::test {

/// Creates the backend root object with the user information of a signed-in uid.
void sign_in_as(Game& game, const std::string& uid);

class MatchScreen : public ::testing::Test {
 protected:
  void SetUp() override { make_game(720, 1280); }
  void TearDown() override {
    set_log_sink({});
    game_.reset();
  }

  void make_game(int w, int h) {
    game_.reset();
    GameOptions o = test::headless_options(w, h, 7);
    o.data_dir = dir_.str();
    game_ = std::make_unique<Game>(o);
    game_->make_current();
    register_match_art(*game_);
    register_match_screen(*game_);
    game_->add_room({.name = "Room_launch", .setup = [this](Game& g) {
                       sign_in_as(g, "u1");
                       auto* intent = g.create<Obj_intent>(0, 0, 0);
                       intent->json = launch_record_;
                       g.room_goto("Room_Game");
                     }});
  }

  /// Enters Room_Game with a record (one frame in the launcher, one to change rooms).
  void launch(const std::string& record) {
    launch_record_ = record;
    game_->start("Room_launch");
    test::tick_frames(*game_, 1);
    ASSERT_EQ(game_->room(), "Room_Game");
  }

  Obj_Droplane_controller& controller() {
    auto* c = droplane_controller(*game_);
    EXPECT_NE(c, nullptr);
    return *c;
  }
  bool dropping() const { return game_->exists<Obj_Droplane_animation_fall>(); }
  int pieces() const { return game_->count<Obj_Droplane_piece>(); }
  /// Taps the middle of a column's zone (press frame, release frame).
  void tap_column(int column) {
    test::tap_room(*game_, Script_Droplane_getRowX(column, 360, 720), 1000);
  }
  /// Runs frames until no piece falls (at most 60); returns how many ran.
  int settle() {
    int n = 0;
    while (dropping() && n < 60) {
      test::tick_frames(*game_, 1);
      ++n;
    }
    return n;
  }
  /// A move through the zones that must be taken: the drop starts and lands.
  void play(int column) {
    tap_column(column);
    ASSERT_TRUE(dropping()) << "column " << column << " refused";
    settle();
  }

  TempDir dir_{"dd-match"};  ///< the save folder, kept across make_game calls of one test
  std::unique_ptr<Game> game_;
  std::string launch_record_;
};

}  // namespace dd::test
