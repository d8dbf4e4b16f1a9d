#pragma once
// The keyboard focus: Tab and Shift+Tab move a ring through the buttons of the screen in
// reading order (top to bottom, left to right), Enter or Space press the one under the ring.
// A press by key is a tap at the button's centre, so it takes exactly the path of a finger.
// While a popup is open only the buttons of popups count.

#include <string>
#include <vector>

#include "runtime/draw.h"
#include "runtime/instance.h"

namespace dd {

/// One button the focus can reach: its centre and half size in its layer's units.
struct FocusTarget {
  Layer layer = Layer::gui;
  double x = 0, y = 0, half_w = 0, half_h = 0;
  std::string label = "";   ///< what the button does, in the game's words (names it in the ring)
  std::string spoken = "";  ///< what a screen reader hears of it, when more than the label
};

/// Implemented by instances that hold buttons.
struct FocusHolder {
  virtual ~FocusHolder() = default;
  /// Appends this instance's buttons (none while it takes no press).
  virtual void focus_targets(std::vector<FocusTarget>& out) const = 0;
  /// True for popups and the controls that live on them.
  virtual bool focus_on_popup() const { return false; }
};

/// The button covering an instance's sprite (its box, origin and scale), in `layer`.
FocusTarget focus_target_of(const Instance& i, Layer layer, std::string label);

/// The focus ring; one per game, kept across rooms (place_keyboard_focus).
/// How the ring learns how many popups are open (the popup framework tells it, so that this
/// folder needs none of it); until then, none are.
void set_focus_popup_count(int (*count)(Game& game));

class Obj_keyboard_focus : public Instance {
 public:
  std::string focused;  ///< the label of the button under the ring; "" while none is
  void on_create() override;
  void on_step() override;
  void on_draw() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_keyboard_focus"; }
  /// The buttons of the screen now, in reading order.
  std::vector<FocusTarget> targets() const;
  /// The button under the ring, when one is.
  const FocusTarget* current() const;

 private:
  void draw_ring(Layer layer);
  std::vector<FocusTarget> now_;  // this frame's buttons, in order
  int release_in_ = -1;           // frames until the key press's release
  double press_wx_ = 0, press_wy_ = 0;
};

/// Creates the focus ring once per game.
void place_keyboard_focus(Game& game);
/// True while the ring stands on a button (Enter and Space then press it).
bool keyboard_focus_shown(Game& game);
/// True when Tab (Shift+Tab when `back`) has another button to go to: false on the last
/// button (the first, going back) and on a screen without buttons, where the browser's page
/// takes the key on to its next control.
bool keyboard_focus_takes_tab(Game& game, bool back);
/// Takes the ring off its button (the page's keyboard focus left the game).
void clear_keyboard_focus(Game& game);

}  // namespace dd
