#pragma once
// The view of one game: the camera of view 0 (in room units), the screen layer's size (in GUI
// units), the window's size (in pixels) and the conversions between the three.

#include <functional>
#include <utility>

namespace dd {

class Host;

/// The camera of view 0, in room units.
struct Camera {
  double x = 0, y = 0, w = 720, h = 1280;
};

/// Camera, screen layer and window of one game; the window belongs to the host it is given.
class View {
 public:
  /// Over `host`'s window; the camera starts as the whole window.
  explicit View(Host& host);
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  /// Camera of view 0 (the game resets it to the whole room at every room entry).
  Camera& camera() { return camera_; }
  const Camera& camera() const { return camera_; }
  void set_camera(double x, double y, double w, double h) { camera_ = {x, y, w, h}; }
  /// Size of the screen layer in GUI units (the window size unless set).
  double gui_width() const;
  double gui_height() const;
  /// Sets the screen layer size; w or h <= 0 goes back to following the window.
  void set_gui_size(double w, double h);
  /// Window (or headless picture) size in pixels.
  int window_width() const;
  int window_height() const;
  /// Resizes the window (headless: the picture) and tells the resize listener; sizes <= 0 are
  /// ignored. The next frame counts as resized.
  void set_window_size(int w, int h);
  /// Moves the window's top-left corner to screen pixel (x, y); nothing happens without a window.
  void set_window_position(int x, int y);
  /// Called with the new size whenever set_window_size resized the window (the renderer's).
  void set_resize_listener(std::function<void(int, int)> listener) { on_resize_ = std::move(listener); }
  /// Starts a frame: it counts as resized when the host resized the window or set_window_size
  /// was called since the last frame began.
  void begin_frame(bool host_resized);
  /// True during the frame in which the window size changed.
  bool window_resized() const { return window_resized_; }

  /// Conversions between room units, GUI units and window pixels.
  std::pair<double, double> room_to_gui(double x, double y) const;
  std::pair<double, double> gui_to_room(double gx, double gy) const;
  std::pair<double, double> window_to_room(double wx, double wy) const;
  std::pair<double, double> window_to_gui(double wx, double wy) const;
  std::pair<double, double> room_to_window(double x, double y) const;

 private:
  Host& host_;
  Camera camera_;
  double gui_w_ = 0, gui_h_ = 0;
  bool window_resized_ = false, resize_pending_ = false;
  std::function<void(int, int)> on_resize_;
};

}  // namespace dd
