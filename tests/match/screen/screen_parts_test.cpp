#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/match/screen/match_fixture.h"
#include "match/screen/match_choice.h"

namespace dd::test {
namespace {

using ScreenParts = MatchScreen;

std::string friend_record() { return Scr_Droplane_init("u1", "Guess", "u1", "u1").dump(); }

TEST_F(ScreenParts, TheHandOverRemovesItselfThreeFramesAfterItsCreation) {
  launch(friend_record());  // created in the launcher's frame, one frame ago
  EXPECT_TRUE(game_->exists<Obj_intent>());
  test::tick_frames(*game_, 1);
  EXPECT_TRUE(game_->exists<Obj_intent>());
  test::tick_frames(*game_, 1);
  EXPECT_FALSE(game_->exists<Obj_intent>());
  EXPECT_EQ(controller().P2, "Guess");
}

TEST_F(ScreenParts, TheDragHintShowsOncePerColumnEntered) {
  launch(friend_record());
  Game& g = *game_;
  auto* zone = g.first<Obj_Droplane_pressZone>();
  ASSERT_NE(zone, nullptr);
  auto hints = [&] { return g.particles().count(zone->particles); };
  auto move_to = [&](double x) {
    const auto [wx, wy] = g.room_to_window(x, 1000);
    g.input().push_move(wx, wy);
    test::tick_frames(g, 1);
  };
  // In the zone's first 5 frames a held pointer shows nothing.
  test::press_room(g, 690, 1000);
  move_to(600);
  EXPECT_EQ(hints(), 0);
  test::release_room(g, 600, 1000);  // too early for a move as well
  EXPECT_FALSE(g.exists<Obj_Droplane_animation_fall>());
  test::tick_frames(g, 30);

  // Dragging from right to left over the seven columns: one hint per column entered.
  test::press_room(g, 690, 1000);
  for (double x = 690; x >= 30; x -= 20) move_to(x);
  EXPECT_EQ(hints(), 7);
  for (int i = 0; i < 5; ++i) move_to(40 + i);  // staying within a column adds none
  EXPECT_EQ(hints(), 7);
  test::release_room(g, 44, 1000);
  ASSERT_TRUE(g.exists<Obj_Droplane_animation_fall>());  // the release made a move in column 0
  test::tick_frames(g, 50);  // the hints fade out after 50 frames
  EXPECT_EQ(hints(), 0);

  // While a piece falls, no hint (the press that made the move showed its own).
  test::tap_room(g, 360, 1000);
  ASSERT_TRUE(g.exists<Obj_Droplane_animation_fall>());
  const int before = hints();
  test::press_room(g, 600, 1000);
  for (double x = 600; x >= 100; x -= 50) move_to(x);
  EXPECT_EQ(hints(), before);
}

TEST_F(ScreenParts, AvatarsAnimateOnTheirTurnAndShowTheirSide) {
  launch(friend_record());
  Game& g = *game_;
  auto* you = g.first<Obj_Player_you>();
  auto* guess = g.first<Obj_Player_guess>();
  ASSERT_TRUE(you && guess);
  EXPECT_EQ(you->uid, "u1");
  EXPECT_EQ(you->name, "Anonymous");
  EXPECT_EQ(you->draw_score, 1);
  EXPECT_DOUBLE_EQ(you->image_speed, 1);
  EXPECT_DOUBLE_EQ(guess->image_speed, 0);
  test::tick_frames(g, 31);
  EXPECT_TRUE(g.drawn().has_text("Guess"));
  play(2);
  EXPECT_DOUBLE_EQ(you->image_speed, 0);
  EXPECT_DOUBLE_EQ(you->image_index, 0);
  EXPECT_DOUBLE_EQ(guess->image_speed, 1);
  // The piece icons: the first player's on the left, the second player's on the right.
  int p1_left = 0, p2_right = 0;
  for (const DrawnSprite& s : g.drawn().sprites) {
    if (s.name == kSpritePieceP1 && s.x < 360 && s.y < 500) ++p1_left;
    if (s.name == kSpritePieceP2 && s.x > 360 && s.y < 500) ++p2_right;
  }
  EXPECT_EQ(p1_left, 1);
  EXPECT_EQ(p2_right, 1);
  // Both scores are written at their avatar's centre in the numbers font.
  int scores = 0;
  for (const DrawnText& t : g.drawn().texts) {
    if (t.font_name != kFontNumbers || t.color != kWhite) continue;  // the outline is dark
    ++scores;
    double nearest = 1e9;
    for (const Obj_Player* p : {static_cast<Obj_Player*>(you), static_cast<Obj_Player*>(guess)})
      nearest = std::min(nearest, std::hypot(t.x - p->x, t.y - p->y));
    EXPECT_LT(nearest, 1.0) << "a score is drawn away from its avatar";
  }
  EXPECT_EQ(scores, 2);
}

TEST_F(ScreenParts, EnteredWithoutALauncherItIsAFriendMatchUnlessTheMenuChoseOtherwise) {
  struct Case {
    std::optional<int> vsIA, dif;
    int want_vsIA, want_dif;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, 0, 0}, Case{1, 3, 1, 3}, Case{0, std::nullopt, 0, 0}}) {
    make_game(720, 1280);
    match_choice(*game_).vsIA = c.vsIA;
    match_choice(*game_).dif = c.dif;
    sign_in_as(*game_, "u1");
    game_->start("Room_Game");
    ASSERT_NE(droplane_controller(*game_), nullptr);
    EXPECT_EQ(match_choice(*game_).vsIA, c.want_vsIA);
    EXPECT_EQ(match_choice(*game_).dif, c.want_dif);
  }
}

TEST_F(ScreenParts, ACpuMatchGivesTheCpuAvatarAndHandsTheResultToTheCpuHook) {
  std::vector<MatchResult> results;
  int created = 0;
  MatchScreenHooks& hooks = game_->registration<MatchScreenHooks>();
  hooks.cpu_created = [&](Obj_Player_cpu&) { ++created; };
  hooks.cpu_result_popup = [&](Game&, MatchResult r) { results.push_back(r); };
  // Another game in the same process keeps hooks of its own.
  Game other(test::headless_options(720, 1280, 7));
  EXPECT_FALSE(other.registration<MatchScreenHooks>().cpu_created);
  EXPECT_FALSE(other.registration<MatchScreenHooks>().cpu_result_popup);
  match_choice(*game_).vsIA = 1;
  match_choice(*game_).dif = 2;
  launch(Scr_Droplane_init("u1", "vsCPU_Normal", "u1", "u1").dump());
  auto* cpu = game_->first<Obj_Player_cpu>();
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(cpu->name, "Normal");
  EXPECT_EQ(cpu->back_color, Color::rgb(250, 63, 109));
  EXPECT_EQ(cpu->uid, "vsCPU_Normal");
  test::tick_frames(*game_, 31);
  play(0);
  // During the CPU's turn the zones take nothing.
  tap_column(1);
  EXPECT_FALSE(dropping());
  // The CPU moves through the same path; the user through the zones.
  for (int column : {1, 2}) {
    controller().Scr_Droplane_move(6);
    settle();
    play(column);
  }
  EXPECT_TRUE(results.empty());
  controller().Scr_Droplane_move(6);
  settle();
  play(3);  // the user's 0, 1, 2, 3
  EXPECT_EQ(results, std::vector<MatchResult>{MatchResult::win});
  EXPECT_FALSE(game_->exists<Obj_Popup>());  // the friend popups are not the CPU's
}

class OnlineProbe : public Instance, public OnlineMoveSink {
 public:
  std::vector<std::string>* sent = nullptr;
  bool pending = false;
  void send_move(const nlohmann::json& record) override {
    sent->push_back(record.dump());
    pending = true;
  }
  bool move_write_pending() const override { return pending; }
  void on_draw() override {}
};

TEST_F(ScreenParts, EveryMoveReachesTheOnlineControllerWhichCanShowUpdating) {
  launch(friend_record());
  Game& g = *game_;
  std::vector<std::string> sent;
  auto* online = g.create<OnlineProbe>(0, 0, 0);
  online->sent = &sent;
  test::tick_frames(g, 31);
  tap_column(4);
  ASSERT_EQ(sent.size(), 1u);
  const auto record = read_record_text(sent[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->last_move->row, 4);
  EXPECT_EQ(record->last_move->player, "u1");
  EXPECT_EQ(record->player_turn, "Guess");
  EXPECT_EQ(record->board, Board{});  // the board of a move record never holds the move
  EXPECT_TRUE(g.drawn().has_text("Updating"));
  online->pending = false;
  test::tick_frames(g, 1);
  EXPECT_TRUE(g.drawn().has_text("Your Turn"));
}

}  // namespace
}  // namespace dd::test
