// The Game: instance list, rooms, the frame, asynchronous results and services.
#include "runtime/game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/config/settings.h"
#include "runtime/files/save_folder.h"
#include "runtime/host.h"
#include "runtime/message_box.h"
#include "runtime/net/http.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "runtime/renderer.h"
#include "runtime/sound/sound.h"

namespace dd {
namespace {

// One pointer per thread: a thread that has not set a game sees null, and show_debug_message()
// then writes straight to the log.
thread_local Game* g_current = nullptr;

// The buffer holds '#', six digits and the closing NUL, so 255, 128, 0 gives "#FF8000".
std::string hex_color(Color c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

const char* layer_name(Layer l) { return l == Layer::world ? "world" : l == Layer::gui ? "gui" : "surface"; }

}  // namespace

Game* current_game() { return g_current; }
Game& game_now() {
  DD_ASSERT(g_current != nullptr);
  return *g_current;
}
// Returns the previous game so that a caller can put it back after a temporary switch.
Game* set_current_game(Game* game) {
  Game* old = g_current;
  g_current = game;
  return old;
}

void show_debug_message(std::string_view line) {
  if (Game* g = current_game())
    g->debug_log(line);
  else
    log_line(line);
}

// Members are destroyed in reverse order of declaration, so the sprites go before the renderer and
// HTTP client they were built with, and the native layer before the platform and save folder.
struct Game::Services {
  std::unique_ptr<HttpClient> http;  // first made, last gone: the sprites load through it
  std::unique_ptr<detail::Renderer> renderer;
  std::unique_ptr<Draw> draw;
  std::unique_ptr<Sprites> sprites;
  std::unique_ptr<Fonts> fonts;
  std::unique_ptr<SoundSystem> sound;
  std::unique_ptr<SaveFolder> save;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<NativeLayer> native;
  std::unique_ptr<MessageBoxPresenter> messages;
  Settings settings = Settings::defaults();
  bool text_input_shown = false;
};

Game::Game(GameOptions options) : Game(std::move(options), nullptr) {}

// A host passed in is used as it is. Otherwise a window is tried unless headless was asked for,
// and a failed window falls back to the headless host, so the code below can dereference host_.
Game::Game(GameOptions options, std::unique_ptr<Host> host) : options_(std::move(options)), host_(std::move(host)) {
  if (!host_ && !options_.headless) {
    host_ = make_window_host(options_.title, options_.window_width, options_.window_height);
    if (!host_) log_line("GFX: no window could be opened; running without one");
  }
  if (!host_) host_ = make_headless_host(options_.window_width, options_.window_height);
  view_ = std::make_unique<View>(*host_);
  view_->set_camera(0, 0, double(options_.window_width), double(options_.window_height));
  // The listener reads services_ only when it fires, so it can be set before services_ exists, but
  // no resize may arrive until the renderer has been made.
  view_->set_resize_listener([this](int w, int h) { services_->renderer->resize(w, h); });
  services_ = std::make_unique<Services>();
  auto& s = *services_;
  s.renderer = std::make_unique<detail::Renderer>(*view_, drawing_, *host_);
  s.http = make_http_client();
  s.draw = std::make_unique<Draw>(*s.renderer);
  s.sprites = std::make_unique<Sprites>(*s.renderer, *s.http);
  s.fonts = std::make_unique<Fonts>(*s.renderer);
  // Sprites and fonts are built from the renderer, which needs them in turn, so its pointers are
  // filled in once both exist.
  s.renderer->sprites = s.sprites.get();
  s.renderer->fonts = s.fonts.get();
  SoundOptions so;
  so.open_device = options_.audio;
  s.sound = std::make_unique<SoundSystem>(so);
  s.save = std::make_unique<SaveFolder>(options_.data_dir.empty() ? default_save_folder()
                                                                  : std::filesystem::path(options_.data_dir));
  PlatformOptions po;
  // Asks the host rather than the options, so the fallback after a failed window also goes without
  // the system clipboard.
  po.system_clipboard = !host_->headless();
  po.auto_acknowledge_messages = options_.auto_acknowledge_messages;
  s.platform = std::make_unique<Platform>(po);
  s.messages = std::make_unique<MessageBoxPresenter>(*this);
  auto desktop = std::make_unique<DesktopNativeLayer>(*s.platform, *s.save);
  // The callbacks hold a plain pointer to the host, so the host must outlive the native layer; the
  // destructor drops the services in its body, before host_ goes as a member.
  if (Host* host = host_.get()) desktop->set_window([host] { return host->has_focus(); }, [host] { host->raise(); });
  s.native = std::move(desktop);
  particles_ = std::make_unique<Particles>(random_, *s.draw, *s.sprites);
  random_.set_seed(options_.seed);
}

Game::~Game() {
  // Every instance leaves the game: clean-up runs once for those still alive.
  Game* prev = set_current_game(this);
  // Instances go first, while this game is current and the services still exist, so their clean-up
  // can use both.
  rooms_.clear();
  particles_.reset();
  // If this game was already current, the pointer is cleared rather than left pointing at a
  // destroyed object.
  set_current_game(prev == this ? nullptr : prev);
  // Comes after the particles, which were built with references to the draw and sprite services.
  services_.reset();
}

void Game::make_current() { set_current_game(this); }

// ---------------------------------------------------------------- rooms

void Game::start(const std::string& room) {
  // Checked here because change_room() dereferences the room lookup without a test.
  if (!room_exists(room)) {
    log_line("GAME: no room named " + room);
    return;
  }
  make_current();
  change_room(room);
}

// Needs the name of an existing room. The old room is left first, then the camera takes the new
// room's size, and setup runs before on_room_start(), so instances created by setup are in the
// snapshot that receives it.
void Game::change_room(const std::string& name) {
  rooms_.leave_room();
  const RoomDef& def = *rooms_.room_def(name);
  rooms_.set_room(name);
  view_->set_camera(0, 0, double(def.width), double(def.height));
  announce(def.title);  // before what the room's objects say as they start
  if (def.setup) def.setup(*this);
  for (Instance* i : rooms_.snapshot())
    if (i->alive_) i->on_room_start();
}

// ---------------------------------------------------------------- input

double Game::mouse_x() const { return window_to_room(input_.window_x(), input_.window_y()).first; }
double Game::mouse_y() const { return window_to_room(input_.window_x(), input_.window_y()).second; }
double Game::mouse_gui_x() const { return window_to_gui(input_.window_x(), input_.window_y()).first; }
double Game::mouse_gui_y() const { return window_to_gui(input_.window_x(), input_.window_y()).second; }

// ---------------------------------------------------------------- drawing and resources

Draw& Game::draw() { return *services_->draw; }
Sprites& Game::sprites() { return *services_->sprites; }
Fonts& Game::fonts() { return *services_->fonts; }

PixelFrame Game::screen_pixels() { return services_->renderer->last_frame_pixels(); }

bool Game::save_screenshot(const std::string& path) {
  PixelFrame p = screen_pixels();
  // Alpha is the low byte of each pixel: 0x11223340 becomes 0x112233FF.
  for (auto& px : p.rgba) px |= 0xFFu;  // the window has no transparency
  const bool ok = detail::write_png(path, p);
  if (!ok) log_line("FILE: cannot write screenshot " + path);
  return ok;
}

// Draws visible instances and particle systems in one sorted list. With instances at depths 10 and
// 0 and a system at depth 0, the order is the instance at 10, the system, then the instance at 0.
void Game::draw_layer(Layer layer) {
  auto& r = *services_->renderer;
  r.set_layer(layer);
  layer_ = layer;
  struct Item {
    int depth;
    std::uint64_t order;
    Instance* inst;
    ParticleSystemId sys;
  };
  std::vector<Item> items;
  for (Instance* i : rooms_.snapshot())
    if (i->visible) items.push_back({i->depth, i->order_, i, kNoParticles});
  // Systems have no creation order here and carry 0; the stable sort leaves those of equal depth
  // in the order drawn_systems() gave them.
  for (auto [depth, sys] : particles_->drawn_systems(layer)) items.push_back({depth, 0, nullptr, sys});
  // Larger depth is further back and drawn first; particle systems go behind instances of
  // the same depth; equal depths keep creation order.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    if ((a.inst == nullptr) != (b.inst == nullptr)) return a.inst == nullptr;
    return a.order < b.order;
  });
  for (const Item& it : items) {
    if (it.inst) {
      // An instance drawn earlier in this loop may have ended this one after the list was built.
      if (!it.inst->alive_) continue;
      if (layer == Layer::world)
        it.inst->on_draw();
      else
        it.inst->on_draw_gui();
    } else {
      particles_->draw(it.sys);
    }
  }
}

// ---------------------------------------------------------------- frame

void Game::tick() {
  // Event code finds its game through game_now(), and the game stays current after the tick.
  make_current();
  // Debug lines written between frames (room setup, a test) belong to the frame that follows.
  drawing_ = DrawnFrame{};
  drawing_.frame = frame_;
  services_->fonts->begin_frame();

  // 1. input
  bool resized = false;
  // Closing does not cut the frame short: the tick runs to its end and run() stops before the next
  // one.
  if (!host_->pump(input_, resized)) quit_ = true;
  if (resized) services_->renderer->resize(host_->width(), host_->height());
  if (host_->take_targets_lost()) {
    log_line("GFX: the renderer lost its surfaces; they are recreated when next used");
    services_->renderer->lose_surfaces();
  }
  view_->begin_frame(resized);
  input_.begin_frame();
  // Runs ahead of the timers and pointer events, so the message box sees the input before the
  // instances do.
  services_->messages->handle_input();
  // The host is told only when the state changes, not on every frame.
  if (input_.text_input_active() != services_->text_input_shown) {
    services_->text_input_shown = input_.text_input_active();
    host_->set_text_input(services_->text_input_shown);
  }

  // 2. timers
  for (Instance* i : rooms_.snapshot())
    for (int n = 0; n < kAlarmCount && i->alive_; ++n)
      if (i->alarm[n] > 0 && --i->alarm[n] == 0) {
        // Reset before the call, so a handler can set the same alarm again. A value of 3 fires on
        // the third tick. A handler that sets a higher-numbered alarm to 1 sees it fire in this
        // same tick, while the same or a lower one waits for the next.
        i->alarm[n] = -1;
        i->on_alarm(n);
      }

  // 3. pointer events
  if (input_.pointer_pressed() || input_.pointer_released()) {
    // The position and the instance list are taken once for press and release, so instances
    // created by a handler here get no pointer event this tick.
    const double mx = mouse_x(), my = mouse_y();
    const auto list = rooms_.snapshot();
    // Only the topmost instance under the pointer that handles the event gets it (the one
    // drawn last: the smallest depth, the newest at equal depth), so a small button drawn over
    // a big one is not pressed through; a type without the event lets the pointer through.
    auto deliver = [&](void (Instance::*event)()) {
      std::vector<Instance*> under;
      for (Instance* i : list)
        if (i->alive_ && i->point_in_mask(mx, my)) under.push_back(i);
      // For depths -5, 0 and 0 the order is -5 first, then the newer of the two at 0: the reverse
      // of drawing.
      std::stable_sort(under.begin(), under.end(), [](const Instance* a, const Instance* b) {
        return a->depth != b->depth ? a->depth < b->depth : a->order_ > b->order_;
      });
      for (Instance* i : under) {
        // An instance above may have passed the pointer on and also ended this one.
        if (!i->alive_) continue;
        // Cleared before each call: a handler that leaves it false has taken the event and ends
        // the search, and true hands the event to the next instance below.
        i->pointer_passed_ = false;
        (i->*event)();
        if (!i->pointer_passed_) return;
      }
    };
    if (input_.pointer_pressed()) {
      deliver(&Instance::on_pressed);
      // The global event follows the targeted one and ignores position, so the instance that took
      // the press gets this as well.
      for (Instance* i : list)
        if (i->alive_) i->on_global_pressed();
    }
    if (input_.pointer_released()) {
      deliver(&Instance::on_released);
      for (Instance* i : list)
        if (i->alive_) i->on_global_released();
    }
  }

  // 4. step
  for (Instance* i : rooms_.snapshot())
    if (i->alive_) i->on_step();

  // 5. motion and animation
  for (Instance* i : rooms_.snapshot()) {
    // Recorded after the step events, so a move made in on_step() is already included and the
    // difference to x and y is just the motion below.
    i->xprevious = i->x;
    i->yprevious = i->y;
    if (i->speed != 0) {
      // Direction is in degrees and y grows downwards, hence the minus: speed 4 at direction 90
      // lowers y by 4 and leaves x practically unchanged.
      const double a = i->direction * 3.14159265358979323846 / 180.0;
      i->x += i->speed * std::cos(a);
      i->y -= i->speed * std::sin(a);
    }
    if (i->image_speed != 0) {
      const int n = sprites().frames(i->sprite_index);
      // Without frames the fmod() below would divide by zero and turn image_index into NaN.
      if (n > 0) {
        i->image_index += i->image_speed;
        i->image_index = std::fmod(i->image_index, double(n));
        // fmod() keeps the sign, so backward play needs this step. With 4 frames, 3.5 + 1 wraps to
        // 0.5, and 0.25 - 0.5 gives -0.25, which becomes 3.75.
        if (i->image_index < 0) i->image_index += n;
      }
    }
  }

  // 6. particles
  particles_->update_all();

  // 7. end step
  for (Instance* i : rooms_.snapshot())
    if (i->alive_) i->on_end_step();

  // 8. draw
  auto& r = *services_->renderer;
  // Null when there is no current room; the frame is then cleared to black.
  const RoomDef* room = rooms_.room_def(rooms_.room());
  r.begin_frame(room ? room->background : kBlack, room == nullptr || room->clear_background);
  in_draw_ = true;
  draw_layer(Layer::world);
  draw_layer(Layer::gui);
  r.set_layer(Layer::gui);
  // Drawn after both layers, so a message lies over everything the instances drew.
  services_->messages->draw();
  in_draw_ = false;
  r.set_layer(Layer::world);
  r.end_frame();
  // The finished frame moves to drawn_, where trace_frame() reads it, and the next one starts
  // empty.
  drawn_ = std::move(drawing_);
  drawing_ = DrawnFrame{};

  // 9. asynchronous results
  deliver_async();

  // 10. removal, room change
  rooms_.sweep();
  // The change waits until the frame is complete, so the steps above all ran in the old room. The
  // sweep before it removes instances that ended this frame, and the one after it those that ended
  // during the change. A request made while changing is not looked at until the next tick.
  if (std::optional<std::string> next = rooms_.take_pending_room()) {
    change_room(*next);
    rooms_.sweep();
  }
  // Handed over after the room change, so the new room's title and setup messages count for this
  // frame. The clear() calls matter because a moved-from container has no guaranteed content.
  frame_log_done_ = std::move(frame_log_);
  frame_log_.clear();
  said_done_ = std::move(said_);
  said_.clear();
  ++frame_;
}

// Runs after drawing, so what handlers change here shows in the next frame. Each delivery takes a
// fresh snapshot, so an instance created by one handler can receive the results that follow.
void Game::deliver_async() {
  auto& s = *services_;
  // Sound advances by a fixed step, 1/60 second at 60 fps, not by measured time; the lower bound
  // of 1 avoids dividing by zero.
  s.sound->tick(1.0 / std::max(1, options_.fps));
  s.platform->reap_children();
  for (const HttpResult& res : s.http->poll()) {
    ImageLoaded img;
    // The sprites get the first look at a response. Those they claim are reported as loaded
    // images, or dropped when no sprite belongs to them, and do not reach on_http().
    if (s.sprites->take_http_result(res, img)) {
      if (img.sprite == kNoSprite) continue;
      for (Instance* i : rooms_.snapshot())
        if (i->alive_) i->on_image_loaded(img);
      continue;
    }
    for (Instance* i : rooms_.snapshot())
      if (i->alive_) i->on_http(res);
  }
  std::vector<nlohmann::json> natives = s.native->poll();
  for (auto& n : native_queue_) natives.push_back(std::move(n));
  // Emptied before the broadcast, so a result posted by a handler waits for the next tick instead
  // of extending the list being walked.
  native_queue_.clear();
  for (const auto& n : natives) broadcast_backend_result(n);
  std::vector<nlohmann::json> notes;
  for (const LocalNotification& n : s.platform->poll_notifications()) {
    // Parsing does not throw; text that is not JSON is passed on as a plain string, so "hello"
    // stays "hello" while {"a":1} becomes an object.
    nlohmann::json data = nlohmann::json::parse(n.data, nullptr, false);
    notes.push_back({{"id", n.id}, {"title", n.title}, {"text", n.text},
                     {"data", data.is_discarded() ? nlohmann::json(n.data) : data}});
  }
  for (auto& n : notification_queue_) notes.push_back(std::move(n));
  notification_queue_.clear();
  for (const auto& n : notes)
    for (Instance* i : rooms_.snapshot())
      if (i->alive_) i->on_local_notification(n);
}

// A negative n runs until quit and 0 runs nothing.
void Game::run(long long n) {
  for (long long k = 0; (n < 0 || k < n) && !quit_; ++k) {
    tick();
    host_->pace(options_.fps);
  }
}

// ---------------------------------------------------------------- log and trace

void Game::debug_log(std::string_view line) {
  frame_log_.emplace_back(line);
  log_line(line);
}

void Game::announce(std::string_view text) {
  // A room without a title therefore announces nothing.
  if (text.empty()) return;
  said_.emplace_back(text);
  host_->announce(said_.back());
}

// Texts, log and announcements come from the last finished frame, but the room is read now, so
// after a tick that changed rooms it names the new one.
nlohmann::json Game::trace_frame() const {
  nlohmann::json texts = nlohmann::json::array();
  for (const DrawnText& t : drawn_.texts)
    texts.push_back({{"text", t.text},
                     {"x", t.x},
                     {"y", t.y},
                     {"color", hex_color(t.color)},
                     {"alpha", t.alpha},
                     {"font", t.font_name},
                     {"layer", layer_name(t.layer)}});
  return {{"frame", drawn_.frame}, {"room", rooms_.room()}, {"texts", texts}, {"log", frame_log_done_}, {"announce", said_done_}};
}

// ---------------------------------------------------------------- services

HttpClient& Game::http() { return *services_->http; }
std::int64_t Game::http_send(HttpRequest request) { return services_->http->send(std::move(request)); }
SoundSystem& Game::sound() { return *services_->sound; }
SaveFolder& Game::save_folder() { return *services_->save; }
Platform& Game::platform() { return *services_->platform; }
MessageBoxPresenter& Game::message_box() { return *services_->messages; }
NativeLayer& Game::native() { return *services_->native; }
// Null is ignored, so native() keeps an object to return. A replacement destroys the old layer,
// and references taken from native() earlier become invalid.
void Game::set_native(std::unique_ptr<NativeLayer> native) {
  if (native) services_->native = std::move(native);
}
Settings& Game::settings() { return services_->settings; }
void Game::set_settings(const Settings& settings) { services_->settings = settings; }

void Game::broadcast_backend_result(const nlohmann::json& native) {
  // Nested broadcasts (a handler publishing another result) restore the outer native map.
  nlohmann::json outer = std::move(native_data_);
  // Handlers take no argument in on_backend_result(); the data is held in this member for the
  // length of the broadcast.
  native_data_ = native;
  Game* prev = set_current_game(this);
  for (Instance* i : rooms_.snapshot())
    if (i->alive_) i->on_backend_result();
  // Puts back a game that was current before; if there was none, this one stays current.
  set_current_game(prev ? prev : this);
  native_data_ = std::move(outer);
}

// Only queues the result; deliver_async() hands it out after those the native layer reports
// itself.
void Game::post_native_result(nlohmann::json native) { native_queue_.push_back(std::move(native)); }
void Game::post_local_notification(nlohmann::json data) { notification_queue_.push_back(std::move(data)); }

}  // namespace dd
