// The result popups of a friend match on the device.
#include "match/screen/match_screen.h"
#include "store/profile.h"

namespace dd {

// Announces the result of a friend match and starts the next one. The variants run the common
// creation, set their message and, for a win or a loss, raise the score kept on the winner's tile.
void Obj_Popup_guess_result::on_create() {
  Obj_Popup_ok::on_create();
  set_background(kSprPopupSmall);
}

void Obj_Popup_guess_result::on_user(int n) {
  if (n != 0) return;
  Obj_Droplane_controller* c = droplane_controller(game());
  if (!c) return;
  const std::string starter = next_starter(c->P1, c->P2, c->playerStarter);
  // The new match goes in as a dumped state through the controller's own reception. Without a
  // controller nothing restarts.
  c->Scr_Droplane_recv(Scr_Droplane_init(c->P1, c->P2, starter, starter).dump());
}

void Obj_Popup_guess_result::on_end_step() {
  if (!share.end_step(*this)) Obj_Popup_ok::on_end_step();
}

void Obj_Popup_guess_result::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  share.draw(*this);
  Game& g = game();
  Draw& d = g.draw();
  d.set_font(g.fonts().find(kFontTexts50));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  // A long name shrinks the line so that it stays inside the panel.
  const double room = background_width() - 80, width = d.text_width(message);
  // With a background 580 wide the room is 500, so a line of 625 is drawn at 0.8 and one of 400 at
  // full size. The width > 0 test prevents a division by zero.
  const double scale = width > room && width > 0 ? room / width : 1;
  d.text_transformed(x, y - 70, message, scale, scale, 0);
  d.set_font(g.fonts().find(kFontTexts20));
}

void Obj_Popup_winner_vsGuess::on_create() {
  Obj_Popup_guess_result::on_create();
  message = profile_name(game()) + " Win!";
  game().for_each<Obj_Player_you>([](Obj_Player_you& you) { ++you.wins; });
}

void Obj_Popup_losser_vsGuess::on_create() {
  Obj_Popup_guess_result::on_create();
  message = "Guess Wins!";
  game().for_each<Obj_Player_guess>([](Obj_Player_guess& guess) { ++guess.wins; });
}

void Obj_Popup_draw_vsGuess::on_create() {
  Obj_Popup_guess_result::on_create();
  message = "Draw!";
}

}  // namespace dd
