#pragma once
// Instances: the objects that live in rooms and react to events.
//
// An object type is a class derived from Instance (a parent object is a base class; to run the
// parent's handler first, call the base method). Only the runtime calls the on_* events, in the
// frame order written down in game.h. Instances are created only through Game::create<T>().
// Other objects refer to an instance by its id() and look it up with Game::find<T>(id), which
// answers nullptr once it is gone; a raw pointer is only good within the current event.

#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/color.h"
#include "runtime/sprite.h"

namespace dd {

class Game;
struct HttpResult;  // runtime/net/http.h

/// Identity of an instance; never repeats within a run (across every Game of the process).
using InstanceId = std::int64_t;
inline constexpr InstanceId kNoone = -4;

/// Number of timers (alarms) per instance.
inline constexpr int kAlarmCount = 12;
/// User events are numbered 0 .. kUserEventCount - 1.
inline constexpr int kUserEventCount = 16;

/// A picture load announced by the image-loaded event.
struct ImageLoaded {
  SpriteId sprite = kNoSprite;  ///< the id add_from_url returned
  std::string url;
  int status = 0;               ///< 0 or more: loaded; negative: failed (the sprite is gone)
  int http_status = 0;
};

class Instance {
 public:
  virtual ~Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // ---- built-in fields (room units, degrees counter-clockwise, frames) ----
  double x = 0, y = 0;
  double xstart = 0, ystart = 0;        ///< where it was created
  double xprevious = 0, yprevious = 0;  ///< position before this frame's motion
  int depth = 0;                        ///< larger depth is drawn further back
  SpriteId sprite_index = kNoSprite;
  double image_index = 0;   ///< current frame (fractional; advanced by image_speed each frame)
  double image_speed = 1;   ///< frames of the sprite per game frame
  double image_xscale = 1, image_yscale = 1;
  double image_angle = 0;
  Color image_blend = kWhite;
  double image_alpha = 1;
  double speed = 0;      ///< room units per frame, along direction
  double direction = 0;  ///< degrees, 0 = right, 90 = up
  bool visible = true;   ///< invisible instances get no draw events (and no draw GUI)
  bool persistent = false;  ///< survives room changes
  SpriteId mask_index = kNoSprite;  ///< sprite whose box is the mask; kNoSprite = sprite_index
  /// Timers in frames: set alarm[n] = k to run on_alarm(n) on the k-th frame after; -1 is off.
  std::array<int, kAlarmCount> alarm{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  /// This instance's identity.
  InstanceId id() const { return id_; }
  /// The game it lives in.
  Game& game() const { return *game_; }
  /// False once destroyed (it stays in memory until the end of the frame).
  bool alive() const { return alive_; }
  /// Destroys it: runs on_destroy and on_clean_up now (once), removed at the end of the frame.
  void destroy();
  /// Runs user event n (0..15) now.
  void user_event(int n);
  /// Draws its sprite with its fields (what the draw event does unless overridden).
  void draw_self();
  /// True when room point (px, py) lies on its mask (the sprite box, scaled and rotated).
  bool point_in_mask(double px, double py) const;
  /// Sets speed and direction from horizontal and vertical speeds (vertical positive = down).
  void set_hvspeed(double hspeed, double vspeed);
  double hspeed() const;
  double vspeed() const;
  /// A readable type name for traces ("Obj_Droplane_controller" if the class says so).
  virtual std::string object_name() const;

  // ---- events: override what the type handles ----
  /// Right after creation, with x, y and depth set; the creator sets more fields afterwards.
  virtual void on_create() {}
  /// When destroyed with destroy() (not at a room change).
  virtual void on_destroy() {}
  /// Whenever it leaves the game: after on_destroy, at a room change, at game end.
  virtual void on_clean_up() {}
  virtual void on_step() {}
  virtual void on_end_step() {}
  virtual void on_alarm(int n) {}
  virtual void on_user(int n) {}
  /// World layer; the default draws the sprite (draw_self).
  virtual void on_draw() { draw_self(); }
  /// Screen (GUI) layer.
  virtual void on_draw_gui() {}
  /// Pointer went down / up this frame over the mask, and this is the topmost instance there
  /// that handles it (a type that does not override these lets the pointer through).
  virtual void on_pressed() { pointer_passed_ = true; }
  virtual void on_released() { pointer_passed_ = true; }
  /// Pointer went down / up this frame anywhere.
  virtual void on_global_pressed() {}
  virtual void on_global_released() {}
  /// After the room's instances are placed (persistent ones too).
  virtual void on_room_start() {}
  /// Before the room is left (or restarted).
  virtual void on_room_end() {}
  /// An HTTP result arrived (any handle: compare result.handle with yours).
  virtual void on_http(const HttpResult& result) {}
  /// A backend result was published; Game::native_data() holds the native map, or null.
  virtual void on_backend_result() {}
  /// A picture from add_from_url finished loading (or failed).
  virtual void on_image_loaded(const ImageLoaded& image) {}
  /// A local notification was delivered while the game runs (its data as given when scheduled).
  virtual void on_local_notification(const nlohmann::json& data) {}

 protected:
  Instance() = default;

 private:
  friend class Game;
  friend class Rooms;
  Game* game_ = nullptr;
  InstanceId id_ = kNoone;
  bool alive_ = true;
  bool destroy_run_ = false;
  bool pointer_passed_ = false;  // set by the default press and release events
  std::uint64_t order_ = 0;  // creation order, for stable draw order at equal depth
};

}  // namespace dd
