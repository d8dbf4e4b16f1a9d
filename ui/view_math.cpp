/*
 * Derives a view rectangle with the window's aspect ratio from a sizing mode, and converts
 * coordinates between a view and the screen layer by linear proportion. The size is settled before
 * the alignment, whose offsets are fractions of it.
 */
#include "ui/view_math.h"

namespace dd {

bool fitframe_refresh_fields(FitframeFields& f, double window_w, double window_h, double room_w, double room_h) {
  f.K_WH = window_w / window_h;
  if (f.fixed == "safeZone") {
    // One side only grows, so the wanted area stays visible: 800 by 600 in a 1920 by 1080 window
    // keeps H and widens W to about 1066.7.
    if (f.W / f.H > f.K_WH) f.H = f.W / f.K_WH;
    else f.W = f.H * f.K_WH;
  } else if (f.fixed == "roomW" || f.fixed == "customW") {
    if (f.fixed == "roomW") f.fixed_value = room_w;
    f.W = f.fixed_value;
    f.H = f.fixed_value / f.K_WH;
  } else if (f.fixed == "roomH" || f.fixed == "customH") {
    if (f.fixed == "roomH") f.fixed_value = room_h;
    f.W = f.fixed_value * f.K_WH;
    f.H = f.fixed_value;
  } else {
    return false;
  }
  fitframe_apply_alignment(f);
  return true;
}

void fitframe_apply_alignment(FitframeFields& f) {
  // Centre and middle (1, 1) give 4, which splits back into column 1 and row 1.
  const int index = f.alignH + 3 * f.alignV;
  if (index < 0 || index > 8) return;
  const double w = f.W, h = f.H;
  const double dx[3] = {0, -w / 2, -w};
  const double dy[3] = {0, -h / 2, -h};
  f.offsetX = dx[index % 3];
  f.offsetY = dy[index / 3];
}

ViewRect fitframe_view(const FitframeFields& f) { return ViewRect{f.x + f.offsetX, f.y + f.offsetY, f.W, f.H}; }

double view_x_from_gui(const ViewRect& view, double gui_w, double x_gui) { return view.x + x_gui / gui_w * view.w; }
double view_y_from_gui(const ViewRect& view, double gui_h, double y_gui) { return view.y + y_gui / gui_h * view.h; }
double view_x_to_gui(const ViewRect& view, double gui_w, double x) { return (x - view.x) / view.w * gui_w; }
double view_y_to_gui(const ViewRect& view, double gui_h, double y) { return (y - view.y) / view.h * gui_h; }

}  // namespace dd
