#pragma once
// The arithmetic of view scaling, free of the runtime: the scaler's fields and the refresh
// that turns them and a window's shape into a view rectangle. ui/view_scaling.h applies it
// to the game's camera.

#include <string>

namespace dd {

/// The fields of the scaler object (room units unless said otherwise).
struct FitframeFields {
  double x = 0, y = 0;           ///< anchor
  int alignH = 0;                ///< 0 left edge, 1 centre, 2 right edge on the anchor
  int alignV = 0;                ///< 0 top edge, 1 middle, 2 bottom edge on the anchor
  std::string fixed = "customW";  ///< "roomW", "roomH", "customW", "customH" or "safeZone"
  double fixed_value = 0;        ///< fixed width (modes ending in W) or height (in H)
  double W = 0, H = 0;           ///< last view size; in "safeZone" the area that must stay visible
  double offsetX = 0, offsetY = 0;  ///< anchor to the view's top-left corner
  double K_WH = 0;               ///< window width / height
};

/// A view rectangle in room units: top-left corner and size.
struct ViewRect {
  double x = 0, y = 0, w = 0, h = 0;
};

/// The refresh: K_WH from the window, the size by mode, the offsets by alignment. Returns
/// false, leaving the size and offsets untouched, when the mode text is unknown.
bool fitframe_refresh_fields(FitframeFields& f, double window_w, double window_h, double room_w, double room_h);
/// Sets the offsets from the alignment and the current size (an index outside 0..8 keeps them).
void fitframe_apply_alignment(FitframeFields& f);
/// The view the fields describe: (x + offsetX, y + offsetY, W, H).
ViewRect fitframe_view(const FitframeFields& f);

/// Screen-layer x to room x over a view shown on a screen layer gui_w wide.
double view_x_from_gui(const ViewRect& view, double gui_w, double x_gui);
double view_y_from_gui(const ViewRect& view, double gui_h, double y_gui);
/// Room x to screen-layer x.
double view_x_to_gui(const ViewRect& view, double gui_w, double x);
double view_y_to_gui(const ViewRect& view, double gui_h, double y);

}  // namespace dd
