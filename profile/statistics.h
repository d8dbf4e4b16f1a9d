#pragma once
// The statistics popup: one player's card with nickname, photo in a white ring, ranking
// badge, wins, losses and the share of wins.

#include <string>

#include "ui/popup/popup.h"

namespace dd {

/// The share of wins as shown: wins / (wins + losses) x 100 as a number text cut to its
/// first 4 characters, "100" with no losses, "0" with no wins, "---" with neither.
std::string statistics_share_text(double wins, double losses);
/// A number as the card writes it: a whole number without decimals, else two decimals.
std::string statistics_number_text(double value);

/// One-button popup; the opener sets the fields right after creating it.
class Obj_Popup_statistics : public Obj_Popup_ok {
 public:
  std::string nickname = "Anonymously";
  SpriteId spr_profile = kNoSprite;  ///< the photo; the own default picture unless set
  double ranking = 1000;
  double wins = 0, losses = 0;

  void on_create() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_statistics"; }
};

}  // namespace dd
