// The night sky holds still while reduced motion is on: no shooting stars, no drifting pieces,
// no turning meteor; switched on over a moving sky, the sky stops within three seconds.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/headless_game.h"
#include "shell/background/background.h"
#include "store/access.h"
#include "store/profile.h"
#include "tests/support/temp_dir.h"
#include "ui/view_scaling.h"

namespace dd::test {
namespace {

class StillSky : public ::testing::Test {
 protected:
  void SetUp() override {
    GameOptions o = headless_options(720, 1280, 4);
    o.data_dir = dir_.str();
    game_ = std::make_unique<Game>(o);
    game_->make_current();
    game_->add_room({.name = "Room_sky", .width = 720, .height = 1280, .setup = [](Game& g) {
                       g.create<Obj_viewController>(0, 0, 0);
                       place_night_sky(g);
                     }});
  }
  void store_motion(int on) { ASSERT_TRUE(save_profile(*game_, ProtectedMap{{kReducedMotionKey, on}})); }
  std::vector<double> piece_positions() {
    std::vector<double> out;
    for (auto* p : game_->all<Obj_Background_meteorite>()) out.insert(out.end(), {p->x, p->y});
    return out;
  }
  double meteor_angle() { return game_->first<Obj_Background_bigMeteor>()->image_angle; }

  dd::test::TempDir dir_{"dd-sky"};
  std::unique_ptr<Game> game_;
};

TEST_F(StillSky, ReducedMotionStopsTheMeteorsAndAMovingSkyFollowsTheSwitch) {
  store_motion(1);
  game_->start("Room_sky");
  tick_frames(*game_, 2);
  const auto pieces = piece_positions();
  const double angle = meteor_angle();
  tick_frames(*game_, 200);
  EXPECT_EQ(game_->count<Obj_Background_star>(), 0);
  EXPECT_EQ(piece_positions(), pieces);
  EXPECT_EQ(meteor_angle(), angle);

  // Switched off, the sky moves again; switched back on, it stops.
  store_motion(0);
  tick_frames(*game_, 300);
  EXPECT_GT(game_->count<Obj_Background_star>(), 0);
  EXPECT_NE(piece_positions(), pieces);
  EXPECT_GT(meteor_angle(), angle);
  store_motion(1);
  tick_frames(*game_, 91);
  const auto stopped = piece_positions();
  const double turned = meteor_angle();
  const int stars = game_->count<Obj_Background_star>();
  tick_frames(*game_, 60);
  EXPECT_EQ(piece_positions(), stopped);
  EXPECT_EQ(meteor_angle(), turned);
  EXPECT_LE(game_->count<Obj_Background_star>(), stars);  // none new
}

}  // namespace
}  // namespace dd::test
