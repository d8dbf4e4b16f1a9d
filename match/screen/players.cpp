// The player avatars of the game screen.
#include "match/screen/match_screen.h"
#include "store/profile.h"
#include "ui/popup/popup.h"
#include "match/screen/match_choice.h"

namespace dd {
namespace {

// These avatars show who plays on each side of the board: name, photo in a frame, piece icon and,
// in a friend match, the number of wins. The base class sets neutral values and supplies the
// drawing steps; each derived class runs the base creation first and then fills in its own name
// and picture. User event 0 compares the avatar's uid with the controller's playerTurn and
// animates the frame of the player to move. At the end of a match, open_result_popup leads to the
// friend popups directly, or to the CPU's through a hook.
struct CpuLevel {
  const char* name;
  Color back_color;
};
constexpr CpuLevel kCpuLevels[4] = {
    {"Easy", Color::rgb(51, 160, 203)},
    {"Normal", Color::rgb(250, 63, 109)},
    {"Hard", Color::rgb(228, 171, 45)},
    {"Extreme", Color::rgb(250, 63, 64)},
};

}  // namespace

void Obj_Player::on_create() {
  Game& g = game();
  font = g.fonts().find(kFontPlayerName);
  name.clear();
  uid.clear();
  spr_profile = g.sprites().find(kSpriteOwnDefault);
  piece_y_offset = 120;
  myUid = device_user_uid(g);
  sprite_index = g.sprites().find(kSpritePlayerFrame);
  image_speed = 0;
}

void Obj_Player::on_user(int n) {
  if (n != 0) return;
  const Obj_Droplane_controller* c = droplane_controller(game());
  if (c && c->playerTurn == uid) {
    image_speed = 1;
  } else {
    // Stopping alone would freeze the frame mid-animation, so it also goes back to its first
    // picture.
    image_speed = 0;
    image_index = 0;
  }
}

void Obj_Player::draw_name() {
  Draw& d = game().draw();
  d.set_font(font);
  d.set_color(kWhite);
  d.set_alpha(1);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.text(x, y - 130, name);
}

void Obj_Player::draw_photo_and_frame() {
  Game& g = game();
  const BBox box = g.sprites().bbox(sprite_index);
  const double ox = g.sprites().xorigin(sprite_index), oy = g.sprites().yorigin(sprite_index);
  // The bounding box is measured from the sprite's top-left corner, so the origin is subtracted
  // before scaling to place the photo exactly behind the frame's box at any scale.
  g.draw().sprite_stretched(spr_profile, 0, x + (box.left - ox) * image_xscale, y + (box.top - oy) * image_yscale,
                            (box.right - box.left) * image_xscale, (box.bottom - box.top) * image_yscale);
  draw_self();
}

void Obj_Player::draw_piece_icon(double y_offset) {
  Game& g = game();
  // The side comes from the position alone: an avatar at x 379 gets the piece of player 1, one at
  // 380 that of player 2.
  const int player = x < 380 ? 1 : 2;
  const Obj_Droplane_controller* c = droplane_controller(g);
  const SpriteId piece = c ? c->piece_sprite(player) : g.sprites().find(player == 1 ? kSpritePieceP1 : kSpritePieceP2);
  g.draw().sprite_stretched(piece, 0, x - 20, y + y_offset, 40, 40);
}

void Obj_Player::draw_score(int wins) {
  Game& g = game();
  Draw& d = g.draw();
  // A dark outline keeps the number readable over any photo without hiding it.
  const std::string score = std::to_string(wins);
  d.set_alpha(1);
  d.set_font(g.fonts().find(kFontNumbers));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(Color::hex(0x1B1F3B));
  // The offsets -3, 0 and 3 give nine pairs; without the centre, eight dark copies surround the
  // white text drawn last.
  for (int dx = -3; dx <= 3; dx += 3)
    for (int dy = -3; dy <= 3; dy += 3)
      if (dx != 0 || dy != 0) d.text(x + dx, y + dy, score);
  d.set_color(kWhite);
  d.text(x, y, score);
}

void Obj_Player::on_draw() {
  draw_name();
  draw_photo_and_frame();
  draw_piece_icon(piece_y_offset);
}

void Obj_Player::on_clean_up() {
  Game& g = game();
  // Built-in sprites are shared by the whole game, so only a picture loaded at run time is removed
  // here.
  if (g.sprites().exists(spr_profile) && !g.sprites().is_builtin(spr_profile)) g.sprites().remove(spr_profile);
  spr_profile = kNoSprite;
}

// ---- the device user ----

void Obj_Player_you::on_create() {
  Obj_Player::on_create();
  Game& g = game();
  name = profile_name(g);
  if (g.save_folder().exists("my_pic.png")) {
    const SpriteId photo = Scr_getProfilePhoto_local("my_pic");
    // The default picture from the base stays when the file gives no usable sprite.
    if (g.sprites().exists(photo)) spr_profile = photo;
  }
  wins = 0;
  draw_score = 0;
}

void Obj_Player_you::on_draw() {
  Obj_Player::on_draw();
  if (draw_score == 1) Obj_Player::draw_score(wins);
}

// ---- the friend ----

void Obj_Player_guess::on_create() {
  Obj_Player::on_create();
  name = "Guess";
  spr_profile = game().sprites().find(kSpriteGuest);
  wins = 0;
  // This reaches only user avatars that already exist, and their own creation resets draw_score to
  // 0, so the user's avatar must be created before the friend's.
  game().for_each<Obj_Player_you>([](Obj_Player_you& you) { you.draw_score = 1; });
}

void Obj_Player_guess::on_draw() {
  Obj_Player::on_draw();
  draw_score(wins);
}

void Obj_Player_guess::open_result_popup(MatchResult result) {
  Game& g = game();
  switch (result) {
    case MatchResult::win: g.create<Obj_Popup_winner_vsGuess>(0, 0, -50); break;
    case MatchResult::loss: g.create<Obj_Popup_losser_vsGuess>(0, 0, -50); break;
    case MatchResult::draw: g.create<Obj_Popup_draw_vsGuess>(0, 0, -50); break;
  }
}

// ---- the CPU ----

void Obj_Player_cpu::on_create() {
  Obj_Player::on_create();
  Game& g = game();
  if (match_choice(g).vsIA.value_or(0) == 1) {
    const int dif = match_choice(g).dif.value_or(1);
    // The range check guards the table index: level 3 reads entry 2, "Hard", and the picture
    // "Sprite_cpu_level_3".
    if (dif >= 1 && dif <= 4) {
      name = kCpuLevels[dif - 1].name;
      back_color = kCpuLevels[dif - 1].back_color;
      level_sprite = g.sprites().find("Sprite_cpu_level_" + std::to_string(dif));
      spr_profile = level_sprite;
    }
  }
  // Called last, so the hook finds the name and level picture already set.
  if (const auto& created = g.registration<MatchScreenHooks>().cpu_created) created(*this);
}

void Obj_Player_cpu::on_draw() {
  Game& g = game();
  draw_name();
  Draw& d = g.draw();
  d.set_color(back_color);
  d.set_alpha(1);
  // Painted from back to front: coloured disc, level picture, then the frame.
  d.circle(x, y, g.sprites().width(sprite_index) * image_xscale / 2, false);
  d.set_color(kWhite);
  d.sprite(level_sprite, 0, x, y);
  draw_self();
  draw_piece_icon(120);
}

void Obj_Player_cpu::open_result_popup(MatchResult result) {
  if (const auto& popup = game().registration<MatchScreenHooks>().cpu_result_popup) popup(game(), result);
}

}  // namespace dd
