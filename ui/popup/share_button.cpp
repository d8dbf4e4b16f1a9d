#include "ui/popup/share_button.h"

#include "ui/popup/popup.h"

namespace dd {

namespace {
constexpr double kInset = 62;   // from the panel's top-right corner to the button's centre
constexpr double kReach = 45;   // presses this close to the centre are the button's

// Where a popup waits while the card covers the screen: wholly off the left edge.
double aside_x(const Obj_Popup_system& popup) { return -popup.game().sprites().width(popup.background) - 100.0; }
}  // namespace

std::pair<double, double> PopupShareButton::centre(const Obj_Popup_system& popup) {
  const Sprites& s = popup.game().sprites();
  return {popup.x + s.width(popup.background) / 2.0 - kInset, popup.y - s.height(popup.background) / 2.0 + kInset};
}

bool PopupShareButton::covered(Game& game) const {
  const PopupCover* cover = card == kNoone ? nullptr : game.find<PopupCover>(card);
  return cover && cover->covering();
}

bool PopupShareButton::end_step(Obj_Popup_system& popup) {
  Game& g = popup.game();
  if (covered(g)) {
    popup.goX = aside_x(popup);
    return true;
  }
  if (card != kNoone) {
    // The card is leaving (or gone): back to the middle, where the popup rested before.
    card = kNoone;
    popup.goX = g.gui_width() / 2;
  }
  const auto& open = g.registration<ShareCardHook>().open;
  if (!open || popup.exit_) return false;
  const auto [bx, by] = centre(popup);
  if (!gui_pressed_within(g, bx, by, kReach)) return false;
  popup_click(g);
  card = open(g, popup.id());
  if (card != kNoone) popup.goX = aside_x(popup);
  return true;
}

void PopupShareButton::draw(const Obj_Popup_system& popup) const {
  Game& g = popup.game();
  if (!g.registration<ShareCardHook>().open) return;
  const auto [bx, by] = centre(popup);
  g.draw().sprite(g.sprites().find(kSprButtonShare), 0, bx, by);
}

}  // namespace dd
