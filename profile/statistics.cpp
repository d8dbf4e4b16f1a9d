/*
 * Shows one player's card on top of the one-button popup. on_create puts in placeholder values
 * that stay until the opener replaces them, and on_draw_gui reads the fields afresh on each draw,
 * so later changes show. Two stateless helpers turn the numbers into text.
 */
#include "profile/statistics.h"

#include <cmath>
#include <cstdio>

#include "store/profile.h"

namespace dd {

std::string statistics_number_text(double value) {
  char buf[64];
  // 33.333 prints as "33.33"; a whole value of 1e15 or more also takes the two-decimal form.
  if (value == std::floor(value) && std::abs(value) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", value);
  else std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

std::string statistics_share_text(double wins, double losses) {
  // Both counts are positive here, so the divisor cannot be zero. 1 win and 2 losses give "33.33",
  // cut to "33.3".
  if (wins > 0 && losses > 0) return statistics_number_text(wins / (wins + losses) * 100).substr(0, 4);
  if (wins > 0) return "100";
  if (losses > 0) return "0";
  return "---";
}

void Obj_Popup_statistics::on_create() {
  Obj_Popup_ok::on_create();
  nickname = "Anonymously";
  spr_profile = game().sprites().find(kSpriteOwnDefault);
  ranking = 1000;
  wins = 0;
  losses = 0;
}

void Obj_Popup_statistics::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  Game& g = game();
  Draw& d = g.draw();
  d.text(x, y - 300, nickname);
  // The photo fills the ring's inside whatever its own size.
  const SpriteId ring = g.sprites().find("Sprite_profileRing_white");
  const double side = g.sprites().exists(ring) ? g.sprites().width(ring) * 0.86 : 120;
  // The position is the top left corner, hence the half sides. The ring comes afterwards so that
  // it lies over the photo.
  d.sprite_stretched(spr_profile, 0, x - side / 2, y - 160 - side / 2, side, side);
  d.sprite(ring, 0, x, y - 160);
  d.sprite(g.sprites().find("Sprite_ranking"), 0, x, y - 80);
  d.set_font(g.fonts().find(kFontNumbers));
  d.text_color(x, y - 80, statistics_number_text(ranking), kWhite, 1);
  d.set_font(g.fonts().find(kFontTexts30));
  d.set_halign(HAlign::left);
  d.text(x - 200, y, "Wins:");
  d.text(x - 200, y + 50, "Losses:");
  d.text(x - 200, y + 100, "Porcent:");
  d.set_halign(HAlign::right);
  d.text(x + 160, y, statistics_number_text(wins));
  d.text(x + 160, y + 50, statistics_number_text(losses));
  d.text(x + 170, y + 100, statistics_share_text(wins, losses));
  d.text(x + 220, y + 100, "%");
  d.set_halign(HAlign::center);
  d.set_font(g.fonts().find(kFontTexts20));
}

}  // namespace dd
