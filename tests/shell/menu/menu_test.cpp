// The menu and the vs-CPU stages, played headless from the menu: sections, stage progress,
// the CPU result popups, and the night sky's tutorial pieces.
#include <gtest/gtest.h>

#include "backend/backend.h"
#include "cpu/core/cpu_core.h"
#include "profile/geo/geo.h"
#include "profile/panel/panel.h"
#include "runtime/files/protected_map.h"
#include "shell/background/background.h"
#include "store/profile.h"
#include "tests/support/menu_game.h"
#include "ui/view_scaling.h"
#include "match/screen/match_choice.h"

namespace dd::test {
namespace {

// Drives a MenuGame by taps, key presses and ticks, then checks which instances exist, what was
// drawn, the match choice and the stored progress. The helpers build on one another: enter_menu
// brings the mode buttons to rest, open_cpu_section taps one and waits for its panel, stage_button
// finds a stage to tap, and play_to_the_end carries the match to its result. Profile, match choice
// and room live in the MenuGame, so what one step sets is seen by the next. Positions are read
// from live instances, so a slide has to finish before a tap can be aimed.
template <class T>
T* wait_for(MenuGame& m, int max_frames = 120) {
  // A timeout isn't reported here: the lookup is repeated below, so it reaches the caller as null,
  // to be asserted on.
  m.run_until([&] { return m.game().first<T>() != nullptr; }, max_frames);
  return m.game().first<T>();
}

/// Enters the menu, reseeds the generator and waits until the mode buttons have slid in.
void enter_menu(MenuGame& m) {
  // The room has to start before the seed is set; the other way round, the sky would overwrite the
  // seed.
  m.game().start(kRoomMenu);
  // the night sky seeds the generator from the clock; the scenarios replay one fixed sequence
  m.game().set_seed(m.game().options().seed);
  // A button that does not exist yet counts as not arrived, so the wait covers both its creation
  // and its slide. After 120 frames it gives up silently, and a later tap or assertion shows the
  // failure.
  m.run_until([&] {
    auto* b = m.game().first<Obj_ButtonsSection_vsCPU>();
    return b && std::abs(b->x - b->x_in) < 1;
  }, 120);
}

// Taps the first instance of T, with dy shifting the point down from its origin. The assertion
// returns from this helper only; the calling test records a failure and goes on.
template <class T>
void tap_instance(MenuGame& m, double dy = 0) {
  T* t = m.game().first<T>();
  ASSERT_NE(t, nullptr);
  tap_room(m.game(), t->x, t->y + dy);
}

/// Opens the vs-CPU section and waits until its panel rests.
Obj_vsCPUSection_Controller* open_cpu_section(MenuGame& m) {
  // The press counts only with a profile file present and no popup in front, so callers write a
  // profile first. Otherwise the short wait below ends in null.
  tap_instance<Obj_ButtonsSection_vsCPU>(m);
  auto* section = wait_for<Obj_vsCPUSection_Controller>(m, 5);
  if (!section) return nullptr;
  // The panel moves vertically, so the stage buttons can be aimed at only once y has reached y_in.
  m.run_until([&] { return std::abs(section->y - section->y_in) < 0.5; }, 120);
  return section;
}

// Gives null when no stage carries that number, which is also the case while the section is
// closed.
Obj_vsCPUSection_stage* stage_button(MenuGame& m, int stage) {
  for (auto* s : m.game().all<Obj_vsCPUSection_stage>())
    if (s->stage == stage) return s;
  return nullptr;
}

/// Plays the user's moves with the strongest tactic list until the match ends; returns
/// "win", "loss" or "draw".
std::string play_to_the_end(MenuGame& m, bool strong) {
  // The user's moves draw from their own fixed generator, apart from the game's, so a run can be
  // repeated.
  SeededRandom random(99);
  // Each pass either taps a column or ticks one frame, so a match that hangs ends after 3000
  // passes instead of blocking the test run.
  for (int guard = 0; guard < 3000; ++guard) {
    Obj_Droplane_controller* c = m.controller();
    if (!c) return "no controller";
    if (c->finished) {
      // A found line does not say here whose it is, so the winner popup is looked for first.
      // Without it, a line means the CPU won and no line means a draw.
      if (m.game().exists<Obj_Popup_winner_vsCPU>()) return "win";
      return c->draw_win.found ? "loss" : "draw";
    }
    // A move is made only on the user's turn, with no piece still falling and after frame 40. In
    // all other cases the game just ticks until these hold.
    if (c->playerTurn == c->myUid && !m.game().exists<Obj_Droplane_animation_fall>() && m.game().frame() > 40) {
      int column = -1;
      if (strong) {
        // std::ref hands over the generator itself, so its state carries on from one move to the
        // next.
        column = cpu_choose(4, c->Droplane_Matriz, 1, std::ref(random)).column;
      } else {
        // The weak player takes the leftmost column with room, stacking column 0 until it is full,
        // then column 1, and never blocks the CPU.
        for (int col = 0; col < kColumns && column < 0; ++col)
          if (Script_Droplane_canAddPiece(c->Droplane_Matriz, col)) column = col;
      }
      m.tap_column(column);
    } else {
      m.game().tick();
    }
  }
  return "did not end";
}

// Stores a progress, or none, then reports a win of the given stage and returns what is stored
// afterwards. An empty optional leaves the value out altogether, which is a different case from
// storing 0.
int progress_after_win(MenuGame& m, std::optional<int> stored, std::optional<int> stage) {
  nlohmann::json profile = {{"name", "Ana"}};
  if (stored) profile[kProgressKey] = *stored;
  m.write_profile(profile);
  // The calls share one MenuGame, so the stage of the previous case has to be cleared; otherwise
  // the case without a stage would run with the one before it.
  match_choice(m.game()).stage.reset();
  if (stage) match_choice(m.game()).stage = *stage;
  Script_vsCPU_success(m.game());
  auto map = load_profile(m.game());
  // The name shows that the win changes the progress inside the existing map and does not write a
  // new map over it.
  EXPECT_TRUE(map && map->value("name", "") == "Ana") << "the rest of the profile is kept";
  return m.stored_progress();
}

TEST(StageProgress, OnlyAWinOfTheCurrentStageAdvancesItByOne) {
  struct Case {
    std::optional<int> stored, stage;
    int expected;
  };
  const Case cases[] = {
      {std::nullopt, 1, 2},   // absent progress counts as 1
      {3, 3, 4},              // the current stage
      {3, 2, 3},              // replaying a won stage changes nothing
      {5, 5, 6},              // the last Easy stage opens the first Normal one
      {20, 20, 21},           // all twenty won
      {7, std::nullopt, 7},   // a match without a chosen stage
  };
  MenuGame m;
  for (const Case& c : cases)
    EXPECT_EQ(progress_after_win(m, c.stored, c.stage), c.expected)
        << "stored " << c.stored.value_or(-1) << " stage " << c.stage.value_or(-1);
}

TEST(StageProgress, AWinWithoutAProfileFileCreatesOneHoldingTheProgress) {
  MenuGame m;
  // Absent progress counts as 1, so stage 1 is the current one and its win stores 2.
  match_choice(m.game()).stage = 1;
  ASSERT_FALSE(profile_exists(m.game()));
  Script_vsCPU_success(m.game());
  EXPECT_EQ(m.stored_progress(), 2);
}

TEST(StageProgress, AnUnreadableProfileIsNotReplaced) {
  MenuGame m;
  // The text cannot be read as a protected map, so the win has no map to add its progress to.
  ASSERT_TRUE(m.game().save_folder().write_text(kProfileFile, "not a protected map"));
  match_choice(m.game()).stage = 1;
  Script_vsCPU_success(m.game());
  // The raw text is compared, since loading the profile could not tell an untouched file from one
  // replaced by other unreadable content.
  EXPECT_EQ(m.game().save_folder().read_text(kProfileFile).value_or(""), "not a protected map");
}

TEST(CpuSection, ShowsWonCurrentAndLockedStagesByLevel) {
  MenuGame m;
  // Progress names the current stage, so 6 means stages 1 to 5 are won and 7 to 20 are locked.
  m.write_profile({{kProgressKey, 6}});
  enter_menu(m);
  ASSERT_NE(open_cpu_section(m), nullptr);
  ASSERT_EQ(m.game().count<Obj_vsCPUSection_stage>(), kStageCount);
  for (int s = 1; s <= kStageCount; ++s) {
    Obj_vsCPUSection_stage* b = stage_button(m, s);
    ASSERT_NE(b, nullptr) << s;
    // Five stages make a level, by integer division: stage 5 gives 4 / 5 + 1 = 1, stage 6 gives 5
    // / 5 + 1 = 2 and stage 20 gives 19 / 5 + 1 = 4.
    EXPECT_EQ(b->lv, (s - 1) / 5 + 1) << s;
    EXPECT_EQ(b->success, s < 6 ? 1 : 0) << s;
    EXPECT_EQ(b->current, s == 6 ? 1 : 0) << s;
  }
  // Won stages show the star, the others their number.
  m.game().tick();
  // The drawn record is read after a tick, so it holds a frame with the panel at rest: one star
  // for each of stages 1 to 5.
  EXPECT_EQ(m.game().drawn().sprite_count("Sprite_CPU_new_star"), 5);
  EXPECT_TRUE(m.game().drawn().has_text("6"));
  EXPECT_TRUE(m.game().drawn().has_text("20"));
  // A locked stage sets the globals but starts nothing.
  Obj_vsCPUSection_stage* locked = stage_button(m, 12);
  tap_room(m.game(), locked->x, locked->y + 20);
  // Idle frames give a wrongly started match time to change the room before the check.
  m.run_until([] { return false; }, 5);
  EXPECT_EQ(m.game().room(), kRoomMenu);
  // Stage 12 belongs to level (12 - 1) / 5 + 1 = 3, and that level becomes the difficulty.
  EXPECT_EQ(match_choice(m.game()).dif.value_or(0), 3);
  EXPECT_EQ(match_choice(m.game()).stage.value_or(0), 12);
}

TEST(CpuSection, CloseItemAndEscapeSinkThePanelAndBringTheButtonsBack) {
  // Each way of closing gets a fresh game, so the second run does not begin with a panel half
  // closed.
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "close item");
    MenuGame m;
    m.write_profile({{"name", "Ana"}});
    enter_menu(m);
    ASSERT_NE(open_cpu_section(m), nullptr);
    for (auto* b : m.game().all<Obj_ButtonsSection_Parent>()) EXPECT_EQ(b->enable, 0);
    if (escape) {
      // The key tap is only queued; the tick is what lets the section handle it.
      m.game().input().push_key_tap(kKeyEscape);
      m.game().tick();
    } else {
      tap_instance<Obj_Section_item_close>(m);
    }
    // The buttons are enabled again as soon as closing begins, while the panel is still sinking.
    // That is why the press below needs its own check.
    for (auto* b : m.game().all<Obj_ButtonsSection_Parent>()) EXPECT_EQ(b->enable, 1);
    // While it closes, pressing vs CPU again opens nothing new.
    auto* vs_cpu = m.game().first<Obj_ButtonsSection_vsCPU>();
    tap_room(m.game(), vs_cpu->x_in, vs_cpu->y);
    // The one controller counted is the old one on its way out; a second would mean that the press
    // opened a new section.
    EXPECT_EQ(m.game().count<Obj_vsCPUSection_Controller>(), 1);
    ASSERT_TRUE(m.run_until([&] { return !m.game().exists<Obj_Section_Controller_parent>(); }, 60));
    EXPECT_FALSE(m.game().exists<Obj_Section_item>());
  }
}

TEST(MenuRoom, HoldsTheProfilePanelAndTheSignInObjectsOnceEachTimeItOpens) {
  MenuGame m;
  enter_menu(m);  // entered directly, as with --room Room_Menu
  // The second visit comes through room_goto, which would show up objects that outlive the room
  // and are then created again as duplicates.
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    EXPECT_EQ(m.game().count<Obj_ProfileSection_myPic>(), 1);
    EXPECT_EQ(m.game().count<Obj_ProfileSection_name>(), 1);
    EXPECT_EQ(m.game().count<Obj_ProfileSection_setting>(), 1);
    EXPECT_EQ(m.game().count<Obj_ProfileSection_sound>(), 1);
    EXPECT_EQ(m.game().count<Obj_GeoLocation>(), 1);
    EXPECT_EQ(m.game().count<Obj_needUpdate>(), 1);
    EXPECT_EQ(m.game().count<Obj_Firebase>(), 1);  // the backend's start-up object, made once
    // not signed in: the indicator keeps waiting and nobody is told
    EXPECT_EQ(m.game().count<Obj_Login_waiting>(), 1);
    EXPECT_EQ(m.game().first<Obj_ProfileSection_myPic>()->login_done, 0);
    m.game().room_goto(kRoomMenu);
    m.run_until([] { return false; }, 3);
  }
  // The panel stands clear of the mode buttons: the name sits above the first button's top.
  const auto* name = m.game().first<Obj_ProfileSection_name>();
  const auto* first = m.game().first<Obj_ButtonsSection_vsFriends>();
  // Room y grows downwards, and y minus the sprite's origin is the button's top edge. The name,
  // with 30 units allowed below it, has to end above that.
  EXPECT_LT(name->y + 30, first->y - m.game().sprites().yorigin(first->sprite_index));
}

TEST(ModeButtons, NeedTheProfileFileAndIgnorePressesBehindAPopup) {
  MenuGame m;
  enter_menu(m);
  // The file is removed after the menu has opened, so the press itself has to find it missing.
  m.remove_profile();
  tap_instance<Obj_ButtonsSection_vsCPU>(m);
  tap_instance<Obj_ButtonsSection_vsFriendsLocal>(m);
  m.run_until([] { return false; }, 3);
  EXPECT_FALSE(m.game().exists<Obj_Section_Controller_parent>());
  EXPECT_EQ(m.game().room(), kRoomMenu);

  m.write_profile({{"name", "Ana"}});
  m.game().create<Obj_Popup_ok>(0, 0);
  tap_instance<Obj_ButtonsSection_vsCPU>(m);
  EXPECT_FALSE(m.game().exists<Obj_Section_Controller_parent>());
  // The popup must be gone before the next presses, or they would be ignored because of it and
  // prove nothing about sign-in.
  m.game().destroy_all<Obj_Popup>();
  m.game().tick();
  // Both online buttons wait for sign-in and stay half transparent.
  auto* online = m.game().first<Obj_ButtonsSection_vsFriends>();
  EXPECT_DOUBLE_EQ(online->image_alpha, 0.5);
  EXPECT_DOUBLE_EQ(m.game().first<Obj_ButtonsSection_onlinePlayers>()->image_alpha, 0.5);
  tap_instance<Obj_ButtonsSection_vsFriends>(m);
  tap_instance<Obj_ButtonsSection_onlinePlayers>(m);
  // Opening a section disables the mode buttons, so buttons that are all still enabled show that
  // neither press opened one.
  for (auto* b : m.game().all<Obj_ButtonsSection_Parent>()) EXPECT_EQ(b->enable, 1);
}

TEST(ModeButtons, LocalFriendsStartsAFriendMatchAtOnce) {
  MenuGame m;
  m.write_profile({{"name", "Ana"}});
  // A leftover CPU choice is planted first, so the zeros checked later must come from the button.
  match_choice(m.game()).vsIA = 1;
  match_choice(m.game()).dif = 3;
  enter_menu(m);
  tap_instance<Obj_ButtonsSection_vsFriendsLocal>(m);
  ASSERT_TRUE(m.run_until([&] { return m.game().room() == kRoomGame; }, 5));
  m.run_until([] { return false; }, 2);
  // The fallback of -1 keeps an unset choice apart from a real 0.
  EXPECT_EQ(match_choice(m.game()).vsIA.value_or(-1), 0);
  EXPECT_EQ(match_choice(m.game()).dif.value_or(-1), 0);
  ASSERT_NE(m.controller(), nullptr);
  EXPECT_EQ(m.controller()->P2, "Guess");
  EXPECT_TRUE(m.game().exists<Obj_Player_guess>());
  EXPECT_FALSE(m.game().exists<Obj_Droplane_IA>());
}

TEST(CpuStages, WinningStageOneFromTheMenuReopensTheSectionWithStageTwoCurrent) {
  MenuGame m(21);
  m.write_profile({{"name", "Ana"}});
  enter_menu(m);
  ASSERT_NE(open_cpu_section(m), nullptr);
  Obj_vsCPUSection_stage* first = stage_button(m, 1);
  // The profile holds no progress, which counts as 1, so stage 1 is current and can be started.
  ASSERT_EQ(first->current, 1);
  tap_room(m.game(), first->x, first->y + 20);
  ASSERT_TRUE(m.run_until([&] { return m.game().room() == kRoomGame; }, 5));
  EXPECT_EQ(match_choice(m.game()).stage.value_or(0), 1);
  EXPECT_EQ(match_choice(m.game()).dif.value_or(0), 1);
  // Easy loses to the strongest list nearly always; a loss is retried through "Try Again?".
  std::string result;
  // The seed is fixed but the CPU may still win or draw, so up to five matches are played. Losses
  // and draws both go through the first button of the retry popup.
  for (int attempt = 0; attempt < 5 && result != "win"; ++attempt) {
    m.run_until([] { return false; }, 2);
    ASSERT_NE(m.controller(), nullptr);
    EXPECT_EQ(m.controller()->P2, "vsCPU_Easy");
    result = play_to_the_end(m, /*strong=*/true);
    if (result != "win") {
      ASSERT_TRUE(m.press_popup<Obj_Popup_tryAgain_vsCPU>(0)) << result;
    }
  }
  ASSERT_EQ(result, "win");
  ASSERT_TRUE(m.run_until([&] { return m.game().drawn().has_text("You Win!"); }, 60));
  // The progress is already stored while the popup is still open, so it does not depend on the
  // button pressed next.
  EXPECT_EQ(m.stored_progress(), 2);
  ASSERT_TRUE(m.press_popup<Obj_Popup_winner_vsCPU>(0));
  ASSERT_TRUE(m.run_until([&] { return m.game().room() == kRoomMenu; }, 60));
  // Nothing taps the mode button here: after a win the menu opens the section by itself.
  ASSERT_NE(wait_for<Obj_vsCPUSection_Controller>(m, 10), nullptr);
  EXPECT_EQ(stage_button(m, 1)->success, 1);
  EXPECT_EQ(stage_button(m, 2)->current, 1);
  // A sum of 0 means stage 3 is neither current nor won, so the win unlocked one stage only.
  EXPECT_EQ(stage_button(m, 3)->current + stage_button(m, 3)->success, 0);
}

TEST(CpuStages, ALossOffersTryAgainWhichReplaysTheSameStage) {
  MenuGame m(4);
  m.write_profile({{"name", "Ana"}, {kProgressKey, 16}});
  enter_menu(m);
  ASSERT_NE(open_cpu_section(m), nullptr);
  Obj_vsCPUSection_stage* s16 = stage_button(m, 16);
  tap_room(m.game(), s16->x, s16->y + 20);
  ASSERT_TRUE(m.run_until([&] { return m.game().room() == kRoomGame; }, 5));
  m.run_until([] { return false; }, 2);
  // The id is kept, not the pointer, because the replay replaces this controller and a pointer to
  // it would dangle.
  const InstanceId first_controller = m.controller()->id();
  ASSERT_EQ(play_to_the_end(m, /*strong=*/false), "loss");
  ASSERT_TRUE(m.run_until([&] { return m.game().drawn().has_text("Try Again?"); }, 60));
  ASSERT_TRUE(m.press_popup<Obj_Popup_tryAgain_vsCPU>(0));
  // The room is the same before and after, so a controller with another id is the sign that the
  // match has restarted.
  ASSERT_TRUE(m.run_until([&] { return m.controller() && m.controller()->id() != first_controller; }, 60));
  EXPECT_EQ(m.game().room(), kRoomGame);
  EXPECT_EQ(m.controller()->P2, "vsCPU_Extreme");
  EXPECT_EQ(match_choice(m.game()).stage.value_or(0), 16);
  EXPECT_EQ(m.stored_progress(), 16);
  // "No" after the next loss goes back to the menu.
  m.run_until([] { return false; }, 2);
  ASSERT_EQ(play_to_the_end(m, /*strong=*/false), "loss");
  ASSERT_TRUE(m.press_popup<Obj_Popup_tryAgain_vsCPU>(1));
  ASSERT_TRUE(m.run_until([&] { return m.game().room() == kRoomMenu; }, 60));
  EXPECT_FALSE(m.game().exists<Obj_Section_Controller_parent>());
}

TEST(CpuStages, ADrawAlsoOffersTryAgainAndLeavesTheProgress) {
  MenuGame m;
  m.write_profile({{kProgressKey, 3}});
  match_choice(m.game()).stage = 3;
  // The full board holds no four; the user is to fill its last cell, the top of column 6.
  const Board full = *board_from_drawing(
      "1212121"
      "1212122"
      "2121211"
      "2121212"
      "1212121"
      "1212122");
  ASSERT_EQ(Script_Droplane_CheckWin(full).found, 0) << "the position must end in a draw";
  Board before = full;
  // Column 6, row 5 is the top right cell. Emptying it leaves one legal move, and the user's piece
  // there restores the full board checked above.
  before.set(6, 5, 0);
  m.start_cpu_match(1, /*cpu_starts=*/false, before);
  // The columns take no move in the first second of the room, so an earlier tap would be lost.
  m.run_until([] { return false; }, 31);
  m.tap_column(6);
  ASSERT_TRUE(m.run_until([&] { return m.game().drawn().has_text("Try Again?"); }, 90));
  EXPECT_FALSE(m.game().exists<Obj_Popup_winner_vsCPU>());
  // Stage 3 is the current one, so a win would have stored 4; the unchanged 3 shows that a draw
  // does not count as one.
  EXPECT_EQ(m.stored_progress(), 3);
}

TEST(CpuStages, WinningStageTwentySetsTheProgressTo21AndEveryStageShowsAStar) {
  MenuGame m;
  m.write_profile({{"name", "Ana"}, {kProgressKey, 20}});
  match_choice(m.game()).stage = 20;
  m.start_cpu_match(4, false);
  // No match is played: creating the popup is what records the win, as the check right after it
  // shows.
  m.game().create<Obj_Popup_winner_vsCPU>(0, 0);
  EXPECT_EQ(m.stored_progress(), 21);
  ASSERT_TRUE(m.press_popup<Obj_Popup_winner_vsCPU>(0));
  ASSERT_TRUE(m.run_until([&] { return m.game().room() == kRoomMenu; }, 60));
  ASSERT_NE(wait_for<Obj_vsCPUSection_Controller>(m, 10), nullptr);
  // Progress 21 lies one past the last stage, so all twenty count as won and none is current.
  for (auto* b : m.game().all<Obj_vsCPUSection_stage>()) {
    EXPECT_EQ(b->success, 1) << b->stage;
    EXPECT_EQ(b->current, 0) << b->stage;
  }
}

TEST(HelpPopup, DrawsTheTitleOfItsSection) {
  struct Case {
    const char* section;
    const char* title;
  };
  const Case cases[] = {{"vsFriend_Code", "By Code"}, {"vsFriend_Nickname", "By Nickname"},
                        {"Challenge", "Challenge"}, {"vsWorld", "vs World"}};
  MenuGame m;
  enter_menu(m);
  for (const Case& c : cases) {
    auto* p = m.game().create<Obj_Section_help_Popup>(0, 0);
    p->section = c.section;
    m.run_until([] { return false; }, 3);
    EXPECT_TRUE(m.game().drawn().has_text(c.title)) << c.section << ": " << m.game().drawn().all_text();
    // The popup is removed before the next case, so that its title cannot be found in a later
    // frame.
    p->destroy();
  }
}

TEST(HelpPopup, TheHelpItemOpensItForItsSectionButNotBehindAnotherPopup) {
  MenuGame m;
  enter_menu(m);
  auto* item = m.game().create<Obj_Section_item_help>(200, 300, kSectionDepth - 10);
  item->section = "vsWorld";
  m.game().create<Obj_Popup_ok>(0, 0);
  tap_room(m.game(), item->x, item->y);
  EXPECT_FALSE(m.game().exists<Obj_Section_help_Popup>());
  m.game().destroy_all<Obj_Popup>();
  // The tick clears the destroyed popup away before the same tap is tried again.
  m.game().tick();
  tap_room(m.game(), item->x, item->y);
  auto* popup = m.game().first<Obj_Section_help_Popup>();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->section, "vsWorld");
}

TEST(Tutorial, ArrowsTurnThePagesAndStopAtBothEnds) {
  MenuGame m;
  enter_menu(m);
  auto* t = m.game().create<Obj_Tutorial_popup>(0, 0);
  // The arrows move with the popup, so their places are worked out only after it has stopped
  // sliding.
  ASSERT_TRUE(m.run_until([&] { return std::abs(t->x - t->goX) < 1; }, 120));
  const int pages = t->page_count();
  ASSERT_GE(pages, 4);
  const SpriteId bg = m.game().sprites().find(kSprPopupLong);
  // The picture's top is y minus its origin, and adding the height gives its bottom edge. The
  // arrows are tapped 160 above that, 180 to either side of the centre.
  const double bottom = t->y - m.game().sprites().yorigin(bg) + m.game().sprites().height(bg);
  tap_gui(m.game(), t->x - 180, bottom - 160);  // no back arrow on the first page
  EXPECT_EQ(t->ind, 0);
  EXPECT_TRUE(m.game().drawn().has_text("Pieces tend to go down"));
  // This makes pages + 1 taps where pages - 1 reach the end: with 4 pages, three of the 5 taps
  // turn a page and the last two must do nothing.
  for (int i = 1; i < pages + 2; ++i) tap_gui(m.game(), t->x + 180, bottom - 160);
  EXPECT_EQ(t->ind, pages - 1);
  m.game().tick();
  EXPECT_EQ(m.game().drawn().sprite_count("Sprite_Droplane_tutorial_next"), 1);  // only the mirrored one
  tap_gui(m.game(), t->x - 180, bottom - 160);
  EXPECT_EQ(t->ind, pages - 2);
}

TEST(Tutorial, TheButtonRunsOnlyOnTheFirstStart) {
  MenuGame m;
  // The room is started directly, without the long wait of enter_menu, so the log is read right
  // after the first frame.
  m.game().start(kRoomMenu);
  m.run_until([] { return false; }, 1);
  EXPECT_TRUE(m.game().save_folder().exists("tutorial.dat"));
  // the press writes its line and opens nothing: the how-to-play popup stays hidden
  bool pressed = false;
  for (const std::string& line : m.take_log())
    pressed = pressed || line.find("TUTORIAL CREATED - HIDE - need be better") != std::string::npos;
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(m.game().exists<Obj_Tutorial_popup>());
  // The file written by the first start now exists, so the restarted room must not press the
  // button again. Reading the log above has already taken the first line out of it.
  m.game().room_restart();
  m.run_until([] { return false; }, 2);
  for (const std::string& line : m.take_log()) EXPECT_EQ(line.find("TUTORIAL CREATED"), std::string::npos) << line;
}

TEST(NightSky, ADriftingPieceThatLeftTheViewComesBackOnAnEdge) {
  MenuGame m;
  m.game().start(kRoomMenu);
  auto* piece = wait_for<Obj_Background_meteorite>(m);
  ASSERT_NE(piece, nullptr);
  piece->x = Fitframe_getRight() + 500;
  // With its speed at 0 the piece cannot drift back by itself, so only the background's own
  // handling can bring it into view.
  piece->speed = 0;
  ASSERT_TRUE(m.run_until([&] { return piece->x <= Fitframe_getRight() + 1; }, 300 + 90 + 1));
  // The piece may have moved a little since it was put back, so within 5 units of one of the four
  // edges is close enough.
  const bool on_edge = std::abs(piece->x - Fitframe_getLeft()) < 5 || std::abs(piece->x - Fitframe_getRight()) < 5 ||
                       std::abs(piece->y - Fitframe_getTop()) < 5 || std::abs(piece->y - Fitframe_getBottom()) < 5;
  EXPECT_TRUE(on_edge) << piece->x << ", " << piece->y;
}

TEST(NightSky, StarsFlyFlatterTheLowerTheyStartAndAreRemovedOnceOutOfView) {
  MenuGame m;
  enter_menu(m);
  // Ids are collected, not pointers, because these stars are expected to be destroyed before they
  // are looked up again.
  std::vector<InstanceId> early;
  m.run_until([] { return false; }, 100 - static_cast<int>(m.game().frame()));
  for (auto* star : m.game().all<Obj_Background_star>()) early.push_back(star->id());
  ASSERT_GE(early.size(), 4u) << "three at once and one from the left edge";
  // the background's clean-up runs at 10 s and then every 3 s; by then these have crossed
  m.run_until([] { return false; }, 320 - static_cast<int>(m.game().frame()));
  for (InstanceId id : early) EXPECT_FALSE(m.game().exists(id)) << id;

  auto* sky = m.game().first<Obj_Background>();
  ASSERT_NE(sky, nullptr);
  std::vector<Obj_Background_star*> from_left;
  // The start position is compared, not the current x, since the stars have flown on since. Those
  // that began elsewhere are left out of the angle checks.
  for (auto* star : m.game().all<Obj_Background_star>())
    if (std::abs(star->xstart - Fitframe_getLeft()) < 1e-9) from_left.push_back(star);
  ASSERT_FALSE(from_left.empty());
  for (auto* star : from_left) {
    EXPECT_GE(star->direction, 10.0) << star->ystart;
    EXPECT_LE(star->direction, 15.0) << star->ystart;
    EXPECT_LE(star->ystart, sky->bottom_stars);
    for (auto* other : from_left)
      if (other->ystart > star->ystart) {
        // A larger ystart means a lower start, so such a star must not fly steeper: if one starts
        // at 100 with 14 degrees, one starting at 300 may have 14 at most.
        EXPECT_LE(other->direction, star->direction);
      }
  }
}

}  // namespace
}  // namespace dd::test
