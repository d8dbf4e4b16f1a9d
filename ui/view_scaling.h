#pragma once
// View scaling: the scaler object that fits the camera of view 0 to the window, the view
// controller that applies the safe zone of the whole room at every room start and sizes the
// screen layer to the view, the edge getters every screen lays itself out against, and the
// conversions between room and screen-layer (GUI) coordinates.
//
// The free functions act on the current game (current_game()).

#include <string>
#include <string_view>

#include "runtime/game.h"
#include "ui/view_math.h"

namespace dd {

/// The scaler; at most one is in use, named by the global "Fitframe_Morvel".
class Obj_Fitframe : public Instance {
 public:
  FitframeFields f;  ///< anchor, alignment, mode, sizes and offsets

  void on_create() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_Fitframe"; }
  /// The refresh: sizes and places the camera; an unknown mode shows a message box and stops.
  void refresh();
  /// Places the camera at anchor + offset without recomputing the size.
  void apply_position();
};

/// Sets the frame rate to 30 on creation; at every room start reports the room to analytics,
/// rebuilds the scaler as the room's safe zone and sizes the screen layer to the view; does the
/// same in the frame the window is resized.
class Obj_viewController : public Instance {
 public:
  void on_create() override;
  void on_room_start() override;
  void on_step() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_viewController"; }

 private:
  void fit_view_to_window();
};

/// What view scaling keeps per game: the scaler's identity (kNoone until a setup creates one).
struct ViewScalingState {
  InstanceId Fitframe_Morvel = kNoone;  ///< the scaler in use; it may be gone (outlives rooms)
};
/// The view-scaling state of a game.
ViewScalingState& view_scaling_state(Game& game);

/// The live scaler of the current game, or nullptr.
Obj_Fitframe* fitframe_scaler();

// ---- setup (each creates the scaler when none is live, sets its fields and refreshes) ----
void Fitframe_roomWidth();
void Fitframe_roomHeight();
void Fitframe_customWidth(double X, double Y, int alignH, int alignV, double width);
void Fitframe_customHeight(double X, double Y, int alignH, int alignV, double height);
void Fitframe_roomSafeZone();
void Fitframe_customSafeZone(double X, double Y, double width, double height);

// ---- adjusting (the scaler must exist) ----
/// Sets the global handle to none.
void Fitframe_init();
void Fitframe_refresh();
/// New anchor; re-applies the position only.
void Fitframe_move(double X, double Y);
/// New fixed value, then refresh.
void Fitframe_resize(double value);
/// New alignments, then refresh.
void Fitframe_align(int alignH, int alignV);

// ---- getters (room units; the edges read the camera of view 0) ----
double Fitframe_getX();
double Fitframe_getY();
double Fitframe_getFixedValue();
double Fitframe_getLeft();
double Fitframe_getRight();
double Fitframe_getTop();
double Fitframe_getBottom();
double Fitframe_getWidth();
double Fitframe_getHeight();
double Fitframe_getCenter();
double Fitframe_getMiddle();

// ---- conversions between room units and screen-layer units ----
double Script_X_fromGUI(double X_GUI);
double Script_Y_fromGUI(double Y_GUI);
double Script_X_toGUI(double X);
double Script_Y_toGUI(double Y);
/// The first pointer in screen-layer units.
double mouse_gui_x();
double mouse_gui_y();

/// Host page callback with {"w","h","x","y"}: resizes the window and its drawing surface.
/// Malformed text or a missing key is ignored.
void Fitframe_onHostResize(std::string_view json);

}  // namespace dd
