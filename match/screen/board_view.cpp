// The board view: settled pieces, the winning mark, the input zones and the falling piece.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "art/match/match_art.h"
#include "match/screen/match_screen.h"
#include "store/profile.h"
#include "ui/easing.h"
#include "ui/popup/popup.h"
#include "ui/view_scaling.h"

namespace dd {

// Rebuilds the shown position from Droplane_Matriz and draw_win: old pieces and mark are destroyed
// and made anew, so both fields must hold their new values before the call. A piece still falling
// is left alone.
void Obj_Droplane_controller::Script_Droplane_board_update() {
  Game& g = game();
  g.destroy_all<Obj_Droplane_piece>();
  g.destroy_all<Obj_Droplane_Win>();
  look = access_settings(g);
  const SpriteId p1 = piece_sprite(1), p2 = piece_sprite(2);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const int v = Droplane_Matriz.cell(column, row);
      if (v == 0) continue;
      auto* piece = g.create<Obj_Droplane_piece>(Script_Droplane_getRowX(column, board_x, board_w),
                                                  Script_Droplane_getArrowY(row, board_y, board_h), 1);
      piece->sprite_index = v == 1 ? p1 : p2;
    }
  }
  const SpriteId win_sprite = g.sprites().find(win_sprite_name(look.high_contrast));
  // win_mark_for divides by the picture width, so a width of 0 is raised to 1. While draw_win is
  // [0] no mark is made.
  if (const auto mark = win_mark_for(draw_win, board_x, board_y, board_w, board_h,
                                     std::max(1, g.sprites().width(win_sprite)))) {
    auto* win = g.create<Obj_Droplane_Win>(mark->x, mark->y, -1);
    win->sprite_index = win_sprite;
    win->image_xscale = win->image_yscale = mark->scale;
    win->image_angle = mark->angle;
  }
}

// Runs for each record taken in, so existing zones are found and moved; creating them again would
// lay a second set of inputs over the board.
void Obj_Droplane_controller::Script_Droplane_calibrate(double X, double Y, double W, double H) {
  Game& g = game();
  auto* zone = g.find<Obj_Droplane_pressZone>(press_zone);
  if (!zone) {
    zone = g.create<Obj_Droplane_pressZone>(0, 0, 0);
    zone->owner = id();
    press_zone = zone->id();
  }
  const ZoneRect r = press_zone_rect(X, Y, W, H);
  zone->x = r.left;
  zone->y = r.top;
  // The scales hold the width and height in room units, and rect() reads them back as such.
  zone->image_xscale = r.width;
  zone->image_yscale = r.height;
  zone->Ypiece = press_zone_ypiece(X, Y, W, H);
  if (!g.exists<Obj_Droplane_Row>())
    for (int a = 0; a < kColumns; ++a) g.create<Obj_Droplane_Row>(0, 0, 1)->ind = a;
  for (Obj_Droplane_Row* row : g.all<Obj_Droplane_Row>()) {
    const ZoneRect z = column_zone_rect(row->ind, X, Y, W, H);
    row->x = z.left;
    row->y = z.top;
    row->image_xscale = z.width;
    row->image_yscale = z.height;
    row->image_blend = kBlue;
  }
}

// ---- winning mark ----

void Obj_Droplane_Win::on_draw() {
  // The picture is centred on its own middle; the mark runs from 50 units before the first
  // cell to 50 units past the fourth, so its middle lies half its length minus 50 along.
  Game& g = game();
  // With a picture 200 wide and a scale of 2, length is 400 and along is 150, so the mark runs
  // from 50 before the first cell to 350 past it. The sine is subtracted because y grows downward:
  // at 90 degrees the middle lies 150 above the first cell.
  const double length = g.sprites().width(sprite_index) * image_xscale;
  const double along = length / 2 - 50;
  const double a = image_angle * std::numbers::pi / 180.0;
  g.draw().sprite_ext(sprite_index, image_index, x + along * std::cos(a), y - along * std::sin(a), image_xscale,
                      image_yscale, image_angle, image_blend, image_alpha);
}

// ---- column zones ----

void Obj_Droplane_Row::on_create() {
  sprite_index = game().sprites().find(kSpritePixel);
  myUid = device_user_uid(game());
  ind = -1;
  alarm[0] = game().fps();
}

void Obj_Droplane_Row::on_released() {
  if (Script_Popup_isOn(game())) return;
  if (alarm[0] >= 0) return;  // the room's first second
  Obj_Droplane_controller* c = droplane_controller(game());
  if (!c) return;
  // In a friend match both sides tap on this device, hence "Guess". During a fall playerTurn is
  // still the mover, so a second drop is refused by Scr_Droplane_move, not here.
  if (c->playerTurn == myUid || c->playerTurn == "Guess") c->Scr_Droplane_move(ind);
}

// ---- press zone and drag hint ----

void Obj_Droplane_pressZone::on_create() {
  Game& g = game();
  sprite_index = g.sprites().find(kSpritePixel);
  Ypiece = -100;
  pressed = 0;
  prev_row.reset();
  particles = g.particles().system_create(-200, Layer::world);
  ParticleType hint;
  hint.sprite = g.sprites().find(kSpriteHint);
  hint.life_min = hint.life_max = 50;
  hint.alpha_start = 0;
  hint.alpha_mid = 0.5;
  hint.alpha_end = 0;
  particle_type = g.particles().type_create(hint);
  alarm[0] = 5;
}

ZoneRect Obj_Droplane_pressZone::rect() const { return {x, y, image_xscale, image_yscale}; }

void Obj_Droplane_pressZone::on_pressed() {
  if (Script_Popup_isOn(game()) || pressed == 1) return;
  prev_row.reset();
  pressed = 1;
}

void Obj_Droplane_pressZone::on_draw() {
  if (pressed != 1) return;
  Game& g = game();
  if (!g.input().pointer_held()) {
    pressed = 0;
    return;
  }
  const ZoneRect r = rect();
  const double px = g.mouse_x();
  if (px < r.left || px > r.left + r.width || g.exists<Obj_Droplane_animation_fall>()) return;
  const auto boundary = hint_boundary(px, r.left, r.width);
  if (!boundary) return;
  // A hint is emitted only when the boundary changes. For a zone with left 0 and width 742 the
  // boundaries are 100 apart: px 250 gives 221 and a hint at x 272.5, and moving on to 300 gives
  // 221 again and emits nothing.
  if (alarm[0] < 0 && boundary != prev_row) g.particles().emit(particles, *boundary + 51.5, r.top + 15, particle_type, 1);
  prev_row = boundary;
}

void Obj_Droplane_pressZone::on_room_end() { on_clean_up(); }

// May run twice, as on_room_end calls it too; setting the ids to -1 makes a second run do nothing.
void Obj_Droplane_pressZone::on_clean_up() {
  Game& g = game();
  if (particles >= 0 && g.particles().system_exists(particles)) g.particles().system_destroy(particles);
  if (particle_type >= 0 && g.particles().type_exists(particle_type)) g.particles().type_destroy(particle_type);
  particles = particle_type = -1;
}

// ---- falling piece ----

void Obj_Droplane_animation_fall::on_create() {
  t = 0.3;
  // Keeps the column's x as the curve's target, because on_step overwrites x with each point of
  // the path.
  X = x;
  image_xscale = image_yscale = 0;
  depth = 2;
  const Obj_Droplane_controller* c = droplane_controller(game());
  still = c ? c->look.reduced_motion : access_settings(game()).reduced_motion;
  Script_Sound_Adapter_play(game(), kSoundDrop, 100, false);
}

void Obj_Droplane_animation_fall::on_step() {
  // From 0.3 it takes about 35 steps to reach 1; with reduced motion the first step lands the
  // piece. The size grows with t: 0.14 at t = 0.32, full from t = 0.75.
  t = still ? 1 : t + 0.02;
  image_xscale = image_yscale = std::clamp(t * 2 - 0.5, 0.0, 1.0);
  const double top = Fitframe_getY() - 500;
  const auto p = Script_Bezier_quadratic(t, Fitframe_getX(), Fitframe_getBottom(), X, top, X, top, X, Y);
  x = p[0];
  y = p[1];
  if (t > 1) t = 1;
  if (t == 1) {
    Script_Sound_Adapter_play(game(), kSoundLand, 100, false);
    destroy();
  }
}

// The move enters Droplane_Matriz only here, when the fall object goes away; until then the
// controller holds the position before the move. Without a controller nothing is applied.
void Obj_Droplane_animation_fall::on_destroy() {
  if (Obj_Droplane_controller* c = droplane_controller(game())) c->Scr_Droplane_recv_afterAnimation();
}

}  // namespace dd
