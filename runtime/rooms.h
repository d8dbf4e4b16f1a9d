#pragma once
// The rooms and instances of one game: the registered rooms, the current one and a pending
// change, and every instance with its identity, creation order and liveness. The game runs the
// events in its frame; this list answers lookups and keeps walks safe while instances come
// and go (a walk sees the instances alive when it began, skipping those destroyed meanwhile).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/color.h"
#include "runtime/instance.h"
#include "runtime/room.h"

namespace dd {

/// Rooms and instances of one game.
class Rooms {
 public:
  /// Instances it creates live in `owner` (their game()); nullptr keeps a bare list (tests).
  explicit Rooms(Game* owner = nullptr) : owner_(owner) {}
  Rooms(const Rooms&) = delete;
  Rooms& operator=(const Rooms&) = delete;

  // ---- rooms ----
  /// Registers (or replaces) a room.
  void add_room(RoomDef room);
  bool room_exists(std::string_view name) const;
  /// The definition of a registered room, or nullptr.
  const RoomDef* room_def(std::string_view name) const;
  /// Changes the colour the current room clears to (and keeps for its later visits).
  void set_room_background(Color colour);
  /// Goes to a room at the end of this frame. Unknown names are logged and ignored.
  void room_goto(const std::string& room);
  /// Restarts the current room at the end of this frame.
  void room_restart();
  /// The room a change waits for, taken (nullopt when none is pending).
  std::optional<std::string> take_pending_room();
  /// The current room's name ("" before the first).
  const std::string& room() const { return room_; }
  /// Makes `name` (registered) the current room; the caller places its instances.
  void set_room(const std::string& name);
  /// Size of the current room (720 x 1280 before the first).
  int room_width() const;
  int room_height() const;
  /// Names of all registered rooms.
  std::vector<std::string> room_names() const;
  /// Leaves the current room: room end for every instance, then clean-up for the
  /// non-persistent ones, which go.
  void leave_room();

  // ---- instances ----
  /// Creates a T at (x, y) with a depth, runs its create event at once and returns it.
  template <class T, class... Args>
  T* create(double x, double y, int depth = 0, Args&&... args) {
    static_assert(std::is_base_of_v<Instance, T>, "object types derive from dd::Instance");
    auto owned = std::unique_ptr<T>(new T(std::forward<Args>(args)...));
    T* raw = owned.get();
    adopt(std::move(owned), x, y, depth);
    return raw;
  }
  /// The live instance with that id if it is a T (or derived), else nullptr ("gone").
  template <class T = Instance>
  T* find(InstanceId id) const {
    Instance* i = find_any(id);
    return i ? dynamic_cast<T*>(i) : nullptr;
  }
  /// True when a live instance has that id.
  bool exists(InstanceId id) const { return find_any(id) != nullptr; }
  /// Every live T (derived types included), in creation order.
  template <class T = Instance>
  std::vector<T*> all() const {
    std::vector<T*> out;
    for (const auto& p : instances_)
      if (p->alive_)
        if (T* t = dynamic_cast<T*>(p.get())) out.push_back(t);
    return out;
  }
  /// The oldest live T, or nullptr.
  template <class T = Instance>
  T* first() const {
    for (const auto& p : instances_)
      if (p->alive_)
        if (T* t = dynamic_cast<T*>(p.get())) return t;
    return nullptr;
  }
  /// Live Ts.
  template <class T = Instance>
  int count() const {
    int n = 0;
    for (const auto& p : instances_)
      if (p->alive_ && dynamic_cast<T*>(p.get())) ++n;
    return n;
  }
  /// Calls fn(T&) for every T alive when the walk starts and still alive when reached.
  template <class T = Instance, class Fn>
  void for_each(Fn&& fn) {
    for (T* t : all<T>())
      if (t->alive_) fn(*t);
  }
  /// Destroys an instance by id (no-op when gone).
  void destroy(InstanceId id);
  /// Runs user event n of the instance with that id, if it is alive; false when gone.
  bool user_event(InstanceId id, int n);
  /// The live instances whose mask contains room point (px, py), front (smallest depth) first.
  std::vector<Instance*> instances_at(double px, double py) const;
  /// The live instances now, in creation order (what an event phase walks).
  std::vector<Instance*> snapshot() const;
  /// Removes the destroyed instances.
  void sweep();
  /// Cleans up every instance still alive (clean-up may create more; those follow) and
  /// removes them all: the end of the game.
  void clear();

 private:
  void adopt(std::unique_ptr<Instance> inst, double x, double y, int depth);
  Instance* find_any(InstanceId id) const;

  Game* owner_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::unordered_map<InstanceId, Instance*> by_id_;
  std::uint64_t next_order_ = 0;
  std::map<std::string, RoomDef, std::less<>> rooms_;
  std::string room_;
  std::string pending_room_;
};

}  // namespace dd
