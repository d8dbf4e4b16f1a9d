/*
 * Converts points between room, GUI and window units by turning each into a fraction of its source
 * area and scaling that to the target area. Window sizes are read from the host on each call, and
 * the GUI layer follows them until it is given its own size. A resize requested here is held until
 * begin_frame turns it into that frame's flag.
 */
#include "runtime/view.h"

#include "runtime/host.h"

namespace dd {

View::View(Host& host) : host_(host), camera_{0, 0, double(host.width()), double(host.height())} {}

double View::gui_width() const { return gui_w_ > 0 ? gui_w_ : window_width(); }
double View::gui_height() const { return gui_h_ > 0 ? gui_h_ : window_height(); }
void View::set_gui_size(double w, double h) {
  if (w <= 0 || h <= 0) {
    gui_w_ = gui_h_ = 0;
  } else {
    gui_w_ = w;
    gui_h_ = h;
  }
}

int View::window_width() const { return host_.width(); }
int View::window_height() const { return host_.height(); }

void View::set_window_size(int w, int h) {
  if (w <= 0 || h <= 0) return;
  host_.set_size(w, h);
  // The listener gets the size the host reports, since a host may ignore the request.
  if (on_resize_) on_resize_(host_.width(), host_.height());
  resize_pending_ = true;
}

void View::set_window_position(int x, int y) { host_.set_position(x, y); }

void View::begin_frame(bool host_resized) {
  window_resized_ = host_resized || resize_pending_;
  resize_pending_ = false;
}

// With camera x 100, camera width 720 and GUI width 360, room x 460 gives 360 / 720 * 360 = 180.
std::pair<double, double> View::room_to_gui(double x, double y) const {
  return {(x - camera_.x) / camera_.w * gui_width(), (y - camera_.y) / camera_.h * gui_height()};
}
std::pair<double, double> View::gui_to_room(double gx, double gy) const {
  return {camera_.x + gx / gui_width() * camera_.w, camera_.y + gy / gui_height() * camera_.h};
}
std::pair<double, double> View::window_to_room(double wx, double wy) const {
  return {camera_.x + wx / window_width() * camera_.w, camera_.y + wy / window_height() * camera_.h};
}
std::pair<double, double> View::window_to_gui(double wx, double wy) const {
  return {wx / window_width() * gui_width(), wy / window_height() * gui_height()};
}
std::pair<double, double> View::room_to_window(double x, double y) const {
  return {(x - camera_.x) / camera_.w * window_width(), (y - camera_.y) / camera_.h * window_height()};
}

}  // namespace dd
