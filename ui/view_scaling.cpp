/*
 * Fits the game camera to the window through one scaler object, found by an id kept in per-game
 * state. A setup call writes anchor, alignment and mode into the scaler, creating it if none is
 * live, and its refresh then computes the view and writes it to the camera. The controller repeats
 * this for the whole room at room start and after a window resize, then sizes the screen layer
 * from the camera. Edge getters and coordinate conversions read the camera, not the scaler, so
 * they give the fitted view only after a refresh.
 */
#include "ui/view_scaling.h"

#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"

namespace dd {
namespace {

ViewRect camera_rect(const View& v) {
  const Camera& c = v.camera();
  return {c.x, c.y, c.w, c.h};
}

Obj_Fitframe& scaler_or_new() {
  if (Obj_Fitframe* s = fitframe_scaler()) return *s;
  Game& g = game_now();
  Obj_Fitframe* s = g.create<Obj_Fitframe>(0, 0, 0);
  view_scaling_state(g).Fitframe_Morvel = s->id();
  return *s;
}

Obj_Fitframe& scaler() {
  Obj_Fitframe* s = fitframe_scaler();
  DD_ASSERT(s != nullptr);
  return *s;
}

// Leaves fixed_value, W and H as they were, so a caller whose mode needs them must write them
// before it refreshes.
void setup(double x, double y, int align_h, int align_v, const char* fixed) {
  Obj_Fitframe& s = scaler_or_new();
  s.x = x;
  s.y = y;
  s.f.alignH = align_h;
  s.f.alignV = align_v;
  s.f.fixed = fixed;
}

}  // namespace

// Until a caller sets another fixed value it is half the room width, such as 400 in a room 800
// wide.
void Obj_Fitframe::on_create() {
  f = FitframeFields{};
  f.x = x;
  f.y = y;
  f.fixed_value = game().room_width() / 2.0;
}

void Obj_Fitframe::refresh() {
  Game& g = game();
  f.x = x;
  f.y = y;
  // On failure the return comes before the camera writes, so the camera keeps its last view.
  if (!fitframe_refresh_fields(f, g.window_width(), g.window_height(), g.room_width(), g.room_height())) {
    g.platform().show_message("ScalerError: fixed wrong value");
    return;
  }
  g.camera().w = f.W;
  g.camera().h = f.H;
  apply_position();
}

// Copies the instance's x and y again because Fitframe_move comes here without a refresh. The
// offsets are those of the last refresh: with offsetX at -200, an anchor x of 500 puts the camera
// at 300.
void Obj_Fitframe::apply_position() {
  f.x = x;
  f.y = y;
  const ViewRect v = fitframe_view(f);
  game().camera().x = v.x;
  game().camera().y = v.y;
}

void Obj_viewController::on_create() {
  // The whole game counts time in frames at this rate.
  game().set_fps(30);
  Fitframe_init();
}

void Obj_viewController::on_room_start() {
  Game& g = game();
  g.native().analytics_set_current_screen(g.room());
  fit_view_to_window();
}

void Obj_viewController::on_step() {
  // A window resized while the room runs is fitted at once, so that nothing is stretched.
  if (game().window_resized()) fit_view_to_window();
}

void Obj_viewController::fit_view_to_window() {
  Game& g = game();
  // Starting from a new scaler drops any mode, anchor or alignment a screen had set.
  g.destroy_all<Obj_Fitframe>();
  Fitframe_roomSafeZone();
  // Must follow the fit, since both getters read the camera size it has just written. One
  // screen-layer unit then spans one room unit.
  g.set_gui_size(Fitframe_getWidth(), Fitframe_getHeight());
}

ViewScalingState& view_scaling_state(Game& game) { return game.registration<ViewScalingState>(); }

// The stored id can outlast its instance, so it is looked up on every call and callers must expect
// nullptr.
Obj_Fitframe* fitframe_scaler() {
  Game& g = game_now();
  const InstanceId id = view_scaling_state(g).Fitframe_Morvel;
  return id == kNoone ? nullptr : g.find<Obj_Fitframe>(id);
}

void Fitframe_roomWidth() {
  setup(0, 0, 0, 0, "roomW");
  scaler().refresh();
}

void Fitframe_roomHeight() {
  setup(0, 0, 0, 0, "roomH");
  scaler().refresh();
}

void Fitframe_customWidth(double X, double Y, int alignH, int alignV, double width) {
  setup(X, Y, alignH, alignV, "customW");
  scaler().f.fixed_value = width;
  scaler().refresh();
}

void Fitframe_customHeight(double X, double Y, int alignH, int alignV, double height) {
  setup(X, Y, alignH, alignV, "customH");
  scaler().f.fixed_value = height;
  scaler().refresh();
}

// An 800 by 600 room gives the anchor (400, 300), and centring splits any extra view equally
// between opposite sides.
void Fitframe_roomSafeZone() {
  Game& g = game_now();
  Fitframe_customSafeZone(g.room_width() / 2.0, g.room_height() / 2.0, g.room_width(), g.room_height());
}

void Fitframe_customSafeZone(double X, double Y, double width, double height) {
  setup(X, Y, 1, 1, "safeZone");
  // W and H are input here but hold the resulting view size after a refresh, so the area is
  // written anew each time.
  scaler().f.W = width;
  scaler().f.H = height;
  scaler().refresh();
}

// Only forgets the id and destroys nothing; the next setup call creates a new scaler.
void Fitframe_init() { view_scaling_state(game_now()).Fitframe_Morvel = kNoone; }
void Fitframe_refresh() { scaler().refresh(); }

void Fitframe_move(double X, double Y) {
  Obj_Fitframe& s = scaler();
  s.x = X;
  s.y = Y;
  s.apply_position();
}

void Fitframe_resize(double value) {
  scaler().f.fixed_value = value;
  scaler().refresh();
}

void Fitframe_align(int alignH, int alignV) {
  scaler().f.alignH = alignH;
  scaler().f.alignV = alignV;
  scaler().refresh();
}

double Fitframe_getX() { return scaler().x; }
double Fitframe_getY() { return scaler().y; }
double Fitframe_getFixedValue() { return scaler().f.fixed_value; }
namespace {
// The edge getters and the conversions only read the current game's view.
const View& view_now() { return game_now().view(); }
}  // namespace

double Fitframe_getLeft() { return view_now().camera().x; }
double Fitframe_getRight() { return view_now().camera().x + view_now().camera().w; }
double Fitframe_getTop() { return view_now().camera().y; }
double Fitframe_getBottom() { return view_now().camera().y + view_now().camera().h; }
double Fitframe_getWidth() { return view_now().camera().w; }
double Fitframe_getHeight() { return view_now().camera().h; }
double Fitframe_getCenter() { return view_now().camera().x + view_now().camera().w / 2; }
double Fitframe_getMiddle() { return view_now().camera().y + view_now().camera().h / 2; }

// With a view at x 100, 400 wide, on a layer 800 wide, layer x 400 is room x 300.
double Script_X_fromGUI(double X_GUI) {
  const View& v = view_now();
  return view_x_from_gui(camera_rect(v), v.gui_width(), X_GUI);
}
double Script_Y_fromGUI(double Y_GUI) {
  const View& v = view_now();
  return view_y_from_gui(camera_rect(v), v.gui_height(), Y_GUI);
}
double Script_X_toGUI(double X) {
  const View& v = view_now();
  return view_x_to_gui(camera_rect(v), v.gui_width(), X);
}
double Script_Y_toGUI(double Y) {
  const View& v = view_now();
  return view_y_to_gui(camera_rect(v), v.gui_height(), Y);
}
double mouse_gui_x() { return game_now().mouse_gui_x(); }
double mouse_gui_y() { return game_now().mouse_gui_y(); }

void Fitframe_onHostResize(std::string_view json) {
  // With exceptions turned off, malformed text yields a discarded value, which the object test
  // rejects.
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object()) return;
  for (const char* key : {"w", "h", "x", "y"})
    if (!doc.contains(key) || !doc[key].is_number()) return;
  // Fractions are cut off, so a width of 0.5 becomes 0 and is refused below.
  const int w = doc["w"].get<int>(), h = doc["h"].get<int>();
  if (w <= 0 || h <= 0) return;  // a window of no size has no aspect ratio to fit
  Game& g = game_now();
  // The camera is not touched here; the controller's step refits it once window_resized() reports
  // the change.
  g.set_window_size(w, h);
  g.set_window_position(doc["x"].get<int>(), doc["y"].get<int>());
}

}  // namespace dd
