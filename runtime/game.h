#pragma once
// The Game: one running game, made of its services (rooms and instances, view, random
// generator, input, drawing, HTTP, sound, save folder, platform, native layer, settings), each
// a class of its own that owns its state; the Game runs the frame over them and forwards the
// members most code calls. There are no other globals; free functions of the game reach the
// game through current_game(), which tick() sets, so two games can run in one process by
// stepping each in turn.
//
// One frame (tick), in this fixed order (the game's timing rules depend on it):
//   1. input: queued pointer/key/text events are applied (pressed/released hold for this frame);
//      while a message box is open it takes them (OK, Enter, Escape) and the instances see none
//   2. timers: every instance's alarms count down by one; one that reaches 0 is switched off
//      (-1) and runs on_alarm(n) (so alarm[n] = k set in frame F fires in frame F + k)
//   3. pointer events: on_pressed / on_released for the topmost instance under the pointer
//      that handles it (smallest depth, newest at equal depth), then on_global_pressed /
//      on_global_released for every instance
//   4. step: on_step
//   5. motion: xprevious/yprevious saved, speed/direction applied, image_index += image_speed
//   6. particles: automatic systems advance one frame
//   7. end step: on_end_step
//   8. draw: the world through the camera, by depth (larger depth first, equal depths in
//      creation order; particle systems at their depth), then draw GUI in the same order,
//      then the open message box over everything; the frame's record (drawn()) is complete
//      after this
//   9. asynchronous results that arrived: HTTP results (on_http to every instance), pictures
//      loaded (on_image_loaded), native results (on_backend_result with native_data()),
//      local notifications (on_local_notification)
//  10. destroyed instances are removed; then a pending room change or restart happens: room
//      end for every instance, non-persistent ones get on_clean_up and go, the new room's setup
//      places its instances (create events), then on_room_start for every instance
// Each event phase walks the instances that existed when the phase began, skipping those
// destroyed meanwhile; an instance created during a phase takes part from the next phase on.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/color.h"
#include "runtime/draw.h"
#include "runtime/input.h"
#include "runtime/instance.h"
#include "runtime/log/log.h"
#include "runtime/particles.h"
#include "runtime/random.h"
#include "runtime/room.h"
#include "runtime/rooms.h"
#include "runtime/sprite.h"
#include "runtime/view.h"

namespace dd {

class HttpClient;
class SoundSystem;
class SaveFolder;
class Platform;
class NativeLayer;
struct Settings;
struct HttpRequest;
class Host;
class MessageBoxPresenter;

/// How a game is set up.
struct GameOptions {
  int window_width = 720;      ///< window (or headless picture) size in pixels
  int window_height = 1280;
  bool headless = true;        ///< no window: software rendering into memory (tests, CI, --headless)
  std::string title = "Droplane Didizu";
  std::uint64_t seed = 1;      ///< random generator seed
  std::string data_dir;        ///< save folder; empty = the per-user default
  bool audio = false;          ///< try to open an audio device
  int fps = 30;                ///< frames per second (the desktop loop paces to it)
  /// Message boxes are answered at once and never shown (tests that do not press OK); by
  /// default each one is shown over the screen until the player presses OK.
  bool auto_acknowledge_messages = false;
};

class Game {
 public:
  explicit Game(GameOptions options = {});
  /// With a host of one's own (another backend, e.g. a browser); nullptr = as options say.
  Game(GameOptions options, std::unique_ptr<Host> host);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // ---- frames ----
  /// Runs one frame (see the order above) and makes this the current game.
  void tick();
  /// Runs frames until game_end() or the window closes (desktop, paced to fps), or n frames
  /// when n >= 0 (unpaced when headless).
  void run(long long n = -1);
  /// Frames completed so far.
  long long frame() const { return frame_; }
  int fps() const { return options_.fps; }
  /// Sets the frame rate the run loop paces to (the game keeps 30; values below 1 are ignored).
  void set_fps(int fps) {
    if (fps >= 1) options_.fps = fps;
  }
  /// Asks the run loop to stop after this frame.
  void game_end() { quit_ = true; }
  bool ending() const { return quit_; }
  /// Makes this the game that current_game() answers.
  void make_current();
  const GameOptions& options() const { return options_; }

  // ---- rooms and instances (forwarded to rooms()) ----
  /// The rooms and instances of this game.
  Rooms& rooms() { return rooms_; }
  const Rooms& rooms() const { return rooms_; }
  /// Registers (or replaces) a room.
  void add_room(RoomDef room) { rooms_.add_room(std::move(room)); }
  bool room_exists(std::string_view name) const { return rooms_.room_exists(name); }
  /// Changes the colour the current room clears to (and keeps for its later visits).
  void set_room_background(Color colour) { rooms_.set_room_background(colour); }
  /// Enters a room now (first room of a run; tests). Unknown names are logged and ignored.
  void start(const std::string& room);
  /// Goes to a room at the end of this frame. Unknown names are logged and ignored.
  void room_goto(const std::string& room) { rooms_.room_goto(room); }
  /// Restarts the current room at the end of this frame.
  void room_restart() { rooms_.room_restart(); }
  /// The current room's name ("" before the first).
  const std::string& room() const { return rooms_.room(); }
  int room_width() const { return rooms_.room_width(); }
  int room_height() const { return rooms_.room_height(); }
  /// Names of all registered rooms.
  std::vector<std::string> room_names() const { return rooms_.room_names(); }

  /// Creates a T at (x, y) with a depth, runs its create event at once and returns it.
  template <class T, class... Args>
  T* create(double x, double y, int depth = 0, Args&&... args) {
    return rooms_.create<T>(x, y, depth, std::forward<Args>(args)...);
  }
  /// The live instance with that id if it is a T (or derived), else nullptr ("gone").
  template <class T = Instance>
  T* find(InstanceId id) const {
    return rooms_.find<T>(id);
  }
  /// True when a live instance has that id.
  bool exists(InstanceId id) const { return rooms_.exists(id); }
  /// True when some live instance is a T.
  template <class T>
  bool exists() const {
    return rooms_.first<T>() != nullptr;
  }
  /// Every live T (derived types included), in creation order.
  template <class T = Instance>
  std::vector<T*> all() const {
    return rooms_.all<T>();
  }
  /// The oldest live T, or nullptr.
  template <class T = Instance>
  T* first() const {
    return rooms_.first<T>();
  }
  /// Live Ts.
  template <class T = Instance>
  int count() const {
    return rooms_.count<T>();
  }
  /// Calls fn(T&) for every T alive when the walk starts and still alive when reached;
  /// creating or destroying instances inside fn is safe.
  template <class T = Instance, class Fn>
  void for_each(Fn&& fn) {
    rooms_.for_each<T>(std::forward<Fn>(fn));
  }
  /// Destroys an instance by id (no-op when gone).
  void destroy(InstanceId id) { rooms_.destroy(id); }
  /// Destroys every T.
  template <class T>
  void destroy_all() {
    for_each<T>([](T& t) { t.destroy(); });
  }
  /// Runs user event n of the instance with that id, if it is alive; false when gone.
  bool user_event(InstanceId id, int n) { return rooms_.user_event(id, n); }
  /// Live instances of every type.
  int instance_count() const { return rooms_.count<Instance>(); }
  /// The live instances whose mask contains room point (px, py), front (smallest depth) first.
  std::vector<Instance*> instances_at(double px, double py) const { return rooms_.instances_at(px, py); }

  // ---- random generator (forwarded to rng()) ----
  /// The seeded generator of this game (the same seed gives the same sequence).
  Random& rng() { return random_; }
  void set_seed(std::uint64_t seed) { random_.set_seed(seed); }
  std::uint64_t seed() const { return random_.seed(); }
  /// Seeds from the clock.
  void randomize() { random_.randomize(); }
  /// Real in [0, n).
  double random(double n) { return random_.random(n); }
  /// Real in [a, b).
  double random_range(double a, double b) { return random_.random_range(a, b); }
  /// Integer in [0, n] (both ends included).
  long long irandom(long long n) { return random_.irandom(n); }
  /// Integer in [a, b] (both ends included).
  long long irandom_range(long long a, long long b) { return random_.irandom_range(a, b); }
  /// One of the values, each equally likely.
  template <class V>
  V choose(std::initializer_list<V> values) {
    return random_.choose(values);
  }

  // ---- view, screen layer and window (forwarded to view()) ----
  /// Camera, screen layer and window of this game.
  View& view() { return *view_; }
  const View& view() const { return *view_; }
  /// Camera of view 0 (reset to the whole room at every room entry).
  Camera& camera() { return view_->camera(); }
  const Camera& camera() const { return view_->camera(); }
  void set_camera(double x, double y, double w, double h) { view_->set_camera(x, y, w, h); }
  /// Size of the screen layer in GUI units (the window size unless set).
  double gui_width() const { return view_->gui_width(); }
  double gui_height() const { return view_->gui_height(); }
  /// Sets the screen layer size; w or h <= 0 goes back to following the window.
  void set_gui_size(double w, double h) { view_->set_gui_size(w, h); }
  /// Window (or headless picture) size in pixels.
  int window_width() const { return view_->window_width(); }
  int window_height() const { return view_->window_height(); }
  /// Resizes the window (headless: the picture); the view code re-fits at its next refresh.
  void set_window_size(int w, int h) { view_->set_window_size(w, h); }
  /// Moves the window's top-left corner to screen pixel (x, y); nothing happens without a window.
  void set_window_position(int x, int y) { view_->set_window_position(x, y); }
  /// True during the frame in which the window size changed (the player resized it, or
  /// set_window_size was called before the frame), so view code can re-fit.
  bool window_resized() const { return view_->window_resized(); }
  /// Conversions between room units, GUI units and window pixels.
  std::pair<double, double> room_to_gui(double x, double y) const { return view_->room_to_gui(x, y); }
  std::pair<double, double> gui_to_room(double gx, double gy) const { return view_->gui_to_room(gx, gy); }
  std::pair<double, double> window_to_room(double wx, double wy) const { return view_->window_to_room(wx, wy); }
  std::pair<double, double> window_to_gui(double wx, double wy) const { return view_->window_to_gui(wx, wy); }
  std::pair<double, double> room_to_window(double x, double y) const { return view_->room_to_window(x, y); }

  // ---- input ----
  Input& input() { return input_; }
  /// Pointer position in room units / GUI units.
  double mouse_x() const;
  double mouse_y() const;
  double mouse_gui_x() const;
  double mouse_gui_y() const;

  // ---- drawing and resources ----
  Draw& draw();
  Sprites& sprites();
  Fonts& fonts();
  Particles& particles() { return *particles_; }
  /// What the last completed frame drew.
  const DrawnFrame& drawn() const { return drawn_; }
  /// Writes the last frame (the whole window) as a PNG file; false on failure.
  bool save_screenshot(const std::string& path);
  /// The last frame's pixels (0xRRGGBBAA), window size.
  PixelFrame screen_pixels();

  // ---- debug log and trace ----
  /// One debug-log line: written to the log and kept in this frame's trace.
  void debug_log(std::string_view line);
  /// Debug-log lines written during the last completed frame.
  const std::vector<std::string>& frame_log() const { return frame_log_done_; }
  /// Says `text` to the player's screen reader (the browser's live region; other hosts have
  /// none) and keeps it in this frame's trace.
  void announce(std::string_view text);
  /// What the last completed frame said to the screen reader, in order.
  const std::vector<std::string>& frame_announcements() const { return said_done_; }
  /// The last completed frame as one JSON object: frame, room, texts (text, x, y, color
  /// "#RRGGBB", alpha, font, layer), log, announce (what it said to a screen reader).
  nlohmann::json trace_frame() const;

  // ---- services ----
  HttpClient& http();
  /// Sends an HTTP request; its results reach every instance's on_http.
  std::int64_t http_send(HttpRequest request);
  SoundSystem& sound();
  SaveFolder& save_folder();
  /// Platform services (platform name, clipboard, open address, message box, notifications).
  Platform& platform();
  /// The message box on screen (what platform().show_message() shows), its queue and layout.
  MessageBoxPresenter& message_box();
  /// The phone's native layer (desktop implementation unless replaced).
  NativeLayer& native();
  /// Replaces the native layer (tests install a RecordingNativeLayer); results it queues are
  /// delivered as backend results at the asynchronous phase of each frame.
  void set_native(std::unique_ptr<NativeLayer> native);
  /// Configuration (base addresses, API key, display name); defaults unless set.
  Settings& settings();
  void set_settings(const Settings& settings);
  /// Raises on_backend_result on every live instance, one after another, now; while it runs
  /// native_data() is `native` (null when the backend layer raised it).
  void broadcast_backend_result(const nlohmann::json& native = nullptr);
  /// The native map of the native result being delivered, or null.
  const nlohmann::json& native_data() const { return native_data_; }
  /// Queues a native result (map) for delivery at this frame's asynchronous phase.
  void post_native_result(nlohmann::json native);
  /// Delivers a local notification to every instance (at the asynchronous phase of this frame).
  void post_local_notification(nlohmann::json data);

  /// The host backend (window, events, renderer).
  Host& host() { return *host_; }

  // ---- per-game registrations ----
  /// This game's one T (default-constructed on first use, kept as long as the game): what one
  /// module plugs into another lives here, so two games in one process never share it.
  template <class T>
  T& registration() {
    std::shared_ptr<void>& slot = registrations_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  void change_room(const std::string& name);
  void draw_layer(Layer layer);
  void deliver_async();

  GameOptions options_;
  std::unique_ptr<Host> host_;
  struct Services;
  std::unique_ptr<Services> services_;
  Rooms rooms_{this};
  std::unique_ptr<View> view_;
  Random random_;
  long long frame_ = 0;
  bool quit_ = false;
  Input input_;
  std::unique_ptr<Particles> particles_;
  DrawnFrame drawn_, drawing_;
  std::vector<std::string> frame_log_, frame_log_done_;
  std::vector<std::string> said_, said_done_;
  nlohmann::json native_data_;
  std::vector<nlohmann::json> native_queue_, notification_queue_;
  bool in_draw_ = false;
  Layer layer_ = Layer::world;
  std::unordered_map<std::type_index, std::shared_ptr<void>> registrations_;
};

/// The game that free functions act on (set by tick() and make_current()); nullptr when none.
Game* current_game();
/// Sets it directly (tests); returns the previous one.
Game* set_current_game(Game* game);
/// The current game, for code that only runs inside one (asserts that there is one).
Game& game_now();

/// Writes a debug-log line to the current game (or the log when there is none).
void show_debug_message(std::string_view line);

}  // namespace dd
