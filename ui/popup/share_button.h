#pragma once
// The share button of the result popups: a round button in the popup's top-right corner that
// opens the share card (plugged in by the shell) over the finished screen. While the card
// covers the screen the popup stands aside, off the left edge, and its buttons take no press;
// once the card leaves, the popup glides back and play goes on from it.

#include <functional>

#include "runtime/game.h"

namespace dd {

inline constexpr const char* kSprButtonShare = "Spr_Popup_button_share";

/// What the share card plugs into the popups of one game (game.registration<ShareCardHook>()).
struct ShareCardHook {
  /// Opens the share card over the finished screen on behalf of the popup `opener`; the card.
  std::function<InstanceId(Game&, InstanceId opener)> open;
};

/// Implemented by what a popup opens over the screen (the share card): while covering() holds,
/// the popup that opened it stands aside.
struct PopupCover {
  virtual ~PopupCover() = default;
  virtual bool covering() const = 0;
};

class Obj_Popup_system;

/// One popup's share button; the popup calls it from its end step and its screen draw.
class PopupShareButton {
 public:
  InstanceId card = kNoone;  ///< the card it opened, while there is one

  /// The button's centre for a popup at its place (screen-layer units).
  static std::pair<double, double> centre(const Obj_Popup_system& popup);
  /// Opens the card on a press of the button, and keeps the popup aside while the card covers
  /// the screen. True while the popup is aside or the press was the button's: the popup's own
  /// buttons then ignore this frame's press.
  bool end_step(Obj_Popup_system& popup);
  /// Draws the button (nothing when no share card is plugged in).
  void draw(const Obj_Popup_system& popup) const;
  /// True while the card it opened covers the screen.
  bool covered(Game& game) const;
};

}  // namespace dd
