// The vs-CPU section: stage buttons, the stage progress, the reopening after a win, and the
// popups that end a match against the CPU.
#include <algorithm>

#include "art/menu/menu_art.h"
#include "cpu/ia/ia.h"
#include "match/core/match_core.h"
#include "match/screen/match_screen.h"
#include "runtime/game.h"
#include "shell/menu/menu.h"
#include "store/profile.h"
#include "ui/view_scaling.h"
#include "match/screen/match_choice.h"

namespace dd {

namespace {

// Runs the ladder of stages against the CPU, driven by one number in the profile: the first stage
// not yet won, taken as 1 when it is missing or not a number. The section compares its buttons
// with that number to mark them won, next or locked. A press stores level and stage in
// match_choice and hands a fresh match record to the game room. When the match ends, the installed
// hook opens a result popup. The winner popup compares the stored stage with the progress, raises
// it if they agree, and leaves a persistent object behind that reopens the section in the menu.
int progress_in(const ProtectedMap& map) {
  auto it = map.find(kProgressKey);
  if (it == map.end() || !it->is_number()) return 1;
  return it->get<int>();
}

}  // namespace

// ---- stage section ----

void Obj_vsCPUSection_Controller::on_create() {
  Obj_Section_Controller_parent::on_create();
  Game& g = game();
  const int p = stage_progress(g);
  const double bottom = Fitframe_getBottom();
  int c = 0;
  for (int b = 0; b < 4; ++b)
    for (int a = 0; a < 5; ++a, ++c) {
      // Stages count along the rows. Row b = 1, column a = 2 gives c = 7: stage 8, level 2, in the
      // middle column at bottom + 140. With p = 8, stages 1 to 7 are won, 8 is current and the
      // rest are locked; with p = 21 all are won and none is current.
      auto* s = g.create<Obj_vsCPUSection_stage>(g.room_width() / 2.0 + (a - 2) * 120, bottom + 30 + b * 110,
                                                 depth - 10);
      s->stage = c + 1;
      s->lv = b + 1;
      s->image_index = b;
      s->success = p > s->stage ? 1 : 0;
      s->current = p == s->stage ? 1 : 0;
    }
  g.create<Obj_Section_item_close>(g.room_width() / 2.0, bottom + 480, depth - 10);
}

void Obj_vsCPUSection_stage::on_create() {
  Obj_Section_item::on_create();
  sprite_index = game().sprites().find("Sprite_vsCPUSection_stage");
  image_speed = 0;
}

void Obj_vsCPUSection_stage::on_step() {
  // The stage to play next is the one that pulses, between scale 1 and 1.1; the others keep their
  // scale.
  if (current) image_xscale = image_yscale = Script_Glidecurve_nullnulljumpjump(glide, 0.3, "", 1, 1.1);
  Obj_Section_item::on_step();
}

void Obj_vsCPUSection_stage::on_draw() {
  Game& g = game();
  // locked stages are drawn dimmed so the way through the twenty reads at a glance
  const bool locked = !success && !current;
  const Color tint = locked ? Color::rgb(170, 170, 190) : kWhite;
  Sprites& sprites = g.sprites();
  Draw& d = g.draw();
  d.sprite_ext(sprite_index, image_index, x, y, image_xscale, image_yscale, image_angle, tint, locked ? 0.8 : image_alpha);
  // the tile's visual centre: its origin sits above it so the rows clear the panel's edge
  const double cx = x + (sprites.width(sprite_index) / 2.0 - sprites.xorigin(sprite_index) - 3) * image_xscale;
  const double cy = y + (sprites.height(sprite_index) / 2.0 - sprites.yorigin(sprite_index) - 3) * image_yscale;
  if (success) {
    d.sprite_ext(sprites.find("Sprite_CPU_new_star"), 0, cx, cy, image_xscale, image_yscale, 0, kWhite, 1);
    return;
  }
  d.set_font(g.fonts().find(kFontNumbers));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(locked ? Color::rgb(225, 225, 235) : kWhite);
  d.text_ext_transformed(cx, cy, std::to_string(stage), -1, -1, image_xscale, image_yscale, 0);
  d.set_color(kWhite);
}

void Obj_vsCPUSection_stage::focus_targets(std::vector<FocusTarget>& out) const {
  FocusTarget t = focus_target_of(*this, Layer::world, "Stage " + std::to_string(stage));
  // Won is tested before current, in the same order as the drawing.
  t.spoken = t.label + ", " + level_name(lv) + (success ? ", won" : current ? ", next to play" : ", locked");
  out.push_back(std::move(t));
}

void Obj_vsCPUSection_stage::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  match_choice(g).vsIA = 1;
  match_choice(g).dif = lv;
  // Stage and level have to be stored before the match starts. The stage is also read after the
  // match, when Script_vsCPU_success decides whether the win moves the progress.
  match_choice(g).stage = stage;
  if (success || current) start_cpu_match(g);
}

void start_local_match(Game& game, const nlohmann::json& record) {
  auto* intent = game.create<Obj_intent>(0, 0);
  // The record travels as JSON text in an object created before the room change. Try Again comes
  // here with the game room already current, which is why that case restarts the room.
  intent->json = record.dump();
  if (game.room() == kRoomGame) {
    game.room_restart();
  } else {
    game.room_goto(kRoomGame);
  }
}

void start_cpu_match(Game& game) { start_local_match(game, Scr_Droplane_init_cpu(game)); }

// ---- progress ----

int stage_progress(Game& game) {
  const std::optional<ProtectedMap> map = load_profile(game);
  // A profile that is absent or does not load counts as progress 1, so the first stage can still
  // be played.
  return map ? progress_in(*map) : 1;
}

void Script_vsCPU_success() { Script_vsCPU_success(*current_game()); }

void Script_vsCPU_success(Game& game) {
  std::optional<ProtectedMap> map = load_profile(game);
  if (!map) {
    if (profile_exists(game)) {
      // An unreadable profile is left alone rather than replaced by a map holding only the
      // progress: the player's name and settings might still be recovered from it.
      log_line("FILE: myProfile.dat does not load; the stage win is not recorded");
      return;
    }
    map = ProtectedMap::object();
  }
  const int p = progress_in(*map);
  const std::optional<int> stage = match_choice(game).stage;
  // Only a win on the current stage moves the progress: at p = 8 a win on stage 8 stores 9, while
  // a replay of stage 3 leaves 8. An unset stage changes nothing, and winning stage 20 stores 21.
  if (stage && *stage == p) (*map)[kProgressKey] = p + 1;
  if (!save_profile(game, *map)) log_line("FILE: myProfile.dat could not be saved; the stage win is not recorded");
}

// ---- reopening after a win ----

void Obj_vsCPUSection_openAfterWin::on_create() {
  // The object is created just before the change to the menu and must survive it. The 4 frames
  // give the menu time to have its vs-CPU button, which on_alarm then presses.
  persistent = true;
  alarm[0] = 4;
}

void Obj_vsCPUSection_openAfterWin::on_alarm(int n) {
  if (n != 0) return;
  game().for_each<Obj_ButtonsSection_vsCPU>([](Obj_ButtonsSection_vsCPU& b) { b.press(); });
  destroy();
}

// ---- CPU results ----

void Obj_Popup_winner_vsCPU::on_create() {
  Obj_Popup_ok::on_create();
  set_background(kSprPopupSmall);
  // The win is recorded when the popup appears, not when its button is pressed, so leaving the
  // popup another way does not lose it.
  Script_vsCPU_success(game());
}

void Obj_Popup_winner_vsCPU::on_user(int n) {
  if (n != 0) return;
  game().create<Obj_vsCPUSection_openAfterWin>(0, 0);
  game().room_goto(kRoomMenu);
}

void Obj_Popup_winner_vsCPU::on_end_step() {
  // When the share button's step returns true, the popup's own end step is skipped for that frame.
  if (!share.end_step(*this)) Obj_Popup_ok::on_end_step();
}

void Obj_Popup_winner_vsCPU::on_draw_gui() {
  // The base draws first, so the share button and the message lie on top of the panel.
  Obj_Popup_ok::on_draw_gui();
  share.draw(*this);
  draw_popup_message(*this, spoken());
}

void Obj_Popup_tryAgain_vsCPU::on_create() {
  Obj_Popup_ask::on_create();
  depth = -100;
  set_background(kSprPopupSmall);
}

void Obj_Popup_tryAgain_vsCPU::on_user(int n) {
  Game& g = game();
  if (n == 0) {
    // No choice is written here: match_choice still holds the level and stage of the button
    // pressed earlier, so the same stage is played again with a new record.
    start_cpu_match(g);
  } else if (n == 1) {
    g.room_goto(kRoomMenu);
  }
}

void Obj_Popup_tryAgain_vsCPU::on_end_step() {
  if (!share.end_step(*this)) Obj_Popup_ask::on_end_step();
}

void Obj_Popup_tryAgain_vsCPU::on_draw_gui() {
  Obj_Popup_ask::on_draw_gui();
  share.draw(*this);
  draw_popup_message(*this, spoken());
}

void install_cpu_opponent(Game& game) {
  install_cpu_thinking(game);
  // The hook captures nothing and works on the game it is handed, so it stays valid after this
  // function returns. Any result other than a win, a draw included, leads to Try Again.
  game.registration<MatchScreenHooks>().cpu_result_popup = [](Game& game, MatchResult result) {
    if (result == MatchResult::win) {
      game.create<Obj_Popup_winner_vsCPU>(0, 0);
    } else {
      game.create<Obj_Popup_tryAgain_vsCPU>(0, 0, -100);
    }
  };
}

}  // namespace dd
