// The nudge popup, the online result popups and the two cloud calls made from the screen.
#include "backend/backend.h"
#include "online/match/online_match.h"
#include "store/profile.h"

namespace dd {
namespace {

// Draws the match popups on top of their base popups and turns user event 0 into an action: the
// nudge popup calls the cloud function, a result popup asks the online controller to restart the
// match. The three result popups share one class and differ only in message and text offset. The
// presence bar keeps its arithmetic in presence_bar_width, apart from the drawing, which cuts the
// sprite to that width.
void draw_centred(Game& g, const char* font, double x, double y, const std::string& text) {
  Draw& d = g.draw();
  d.set_font(g.fonts().find(font));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.set_alpha(1);
  d.text(x, y, text);
}

}  // namespace

InstanceId Script_CloudFunction_nudge(const std::string& context, const std::string& turn) {
  return call_match_update_nudge(context, turn);
}

// ---- nudge ----

void Obj_Popup_nudge::on_create() {
  Obj_Popup_ask::on_create();
  depth = -100;
  // Both are zeroed after the base on_create, so it cannot set them again; on_draw_gui writes this
  // popup's own texts.
  title_draw = 0;
  text_draw = 0;
}

void Obj_Popup_nudge::on_user(int n) {
  if (n != 0) return;
  Game& g = game();
  auto* online = online_controller(g);
  // Without a controller the uid stays empty, so both a missing match and an unknown opponent end
  // without a call.
  const std::string turn = online ? online->opponent_uid() : "";
  if (online && !turn.empty()) Script_CloudFunction_nudge(online->context, turn);
}

void Obj_Popup_nudge::on_draw_gui() {
  Obj_Popup_ask::on_draw_gui();
  Game& g = game();
  draw_centred(g, kFontTexts30, x, y - h / 2, "It's turn of\n" + player);
  g.draw().sprite(g.sprites().find("Sprite_Notification"), 0, x, y - 150);
  draw_centred(g, kFontTexts20, x, y, "Do you want\nsend a notification\nto remember move?");
}

// ---- results ----

void Obj_Popup_online_result::on_create() {
  Obj_Popup_ok::on_create();
  myUid = signed_in_uid(game());
  set_background(kSprPopupSmall);
}

void Obj_Popup_online_result::on_user(int n) {
  if (n != 0) return;
  // Only the player whose turn follows the finished game restarts; the other OK just closes.
  if (auto* online = online_controller(game())) online->restart_match();
}

void Obj_Popup_online_result::on_end_step() {
  // The share part goes first; while its end_step returns true, the base popup's step is skipped.
  if (!share.end_step(*this)) Obj_Popup_ok::on_end_step();
}

void Obj_Popup_online_result::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  share.draw(*this);
  draw_centred(game(), kFontTexts50, x, y + message_dy, message);
}

void Obj_Popup_winner_vsOnline::on_create() {
  Obj_Popup_online_result::on_create();
  // The message is set after the shared on_create, as in the other two result popups.
  message = "You Win!";
}

void Obj_Popup_loss_vsOnline::on_create() {
  Obj_Popup_online_result::on_create();
  message = "You Lost!";
}

void Obj_Popup_draw_vsOnline::on_create() {
  Obj_Popup_online_result::on_create();
  message = "Draw";
  message_dy = -200;
}

// ---- presence bar ----

double presence_bar_width(double width, double limit, double lag) {
  // This also keeps a zero limit out of the division below.
  if (limit <= 0 || lag >= limit) return 0;
  // With width 200 and limit 10000, a lag of 2500 gives 150. A negative lag would give a ratio
  // above 1, so it is capped at the full width.
  return width * std::min(1.0, (limit - lag) / limit);
}

void Script_onlineRoom_draw_bar_timestamp(Instance& caller, double x, double y, double limit, double lag, int facing,
                                          SpriteId bar) {
  Game& g = caller.game();
  if (bar == kNoSprite) bar = g.sprites().find("Sprite_presence_bar");
  if (!g.sprites().exists(bar)) return;
  const BBox box = g.sprites().bbox(bar);
  const double full_w = box.right - box.left, full_h = box.bottom - box.top;
  const double w = presence_bar_width(full_w, limit, lag);
  if (w <= 0) return;
  // Facing 0 mirrors the bar through a negative scale, so it extends to the other side of x.
  const double xscale = facing == 0 ? -caller.image_xscale : caller.image_xscale;
  // Only the first w pixels of the sprite are drawn, so the bar is cut shorter rather than
  // squeezed.
  g.draw().sprite_part(bar, 0, 0, 0, w, full_h, x, y, xscale, caller.image_yscale, kWhite, 1);
}

}  // namespace dd
