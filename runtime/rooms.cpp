/*
 * Keeps one game's room definitions and owns its instances. A room change is first only a stored
 * name, which the caller collects with take_pending_room(). leave_room() has to run before the
 * next room's instances are placed, or they would be cleaned up with the old ones. Ended instances
 * are marked through alive_ and stay in memory until sweep() or clear(), so the raw pointers from
 * snapshot() hold while handlers run, as long as neither is called during the walk.
 */
#include "runtime/rooms.h"

#include <algorithm>
#include <atomic>

#include "runtime/game.h"
#include "runtime/log/log.h"

namespace dd {
namespace {
// Identities are unique across every game of the process, so an id kept from one game never
// names an instance of another.
std::atomic<InstanceId> g_next_id{100000};
}  // namespace

// ---------------------------------------------------------------- rooms

void Rooms::add_room(RoomDef room) {
  std::string name = room.name;
  rooms_[name] = std::move(room);
}

bool Rooms::room_exists(std::string_view name) const { return rooms_.find(name) != rooms_.end(); }

const RoomDef* Rooms::room_def(std::string_view name) const {
  auto it = rooms_.find(name);
  // Points into the map, whose elements stay in place as more rooms are added; registering the
  // same name again changes what it points at.
  return it == rooms_.end() ? nullptr : &it->second;
}

void Rooms::set_room_background(Color colour) {
  if (auto room = rooms_.find(room_); room != rooms_.end()) room->second.background = colour;
}

std::vector<std::string> Rooms::room_names() const {
  std::vector<std::string> out;
  for (const auto& [n, r] : rooms_) out.push_back(n);
  return out;
}

int Rooms::room_width() const {
  auto it = rooms_.find(room_);
  return it == rooms_.end() ? 720 : it->second.width;
}
int Rooms::room_height() const {
  auto it = rooms_.find(room_);
  return it == rooms_.end() ? 1280 : it->second.height;
}

void Rooms::room_goto(const std::string& room) {
  if (!room_exists(room)) {
    log_line("GAME: no room named " + room);
    return;
  }
  // The last request in a frame wins, while an unknown name leaves an earlier request standing.
  pending_room_ = room;
}

void Rooms::room_restart() {
  if (room_.empty()) return;
  pending_room_ = room_;
}

std::optional<std::string> Rooms::take_pending_room() {
  if (pending_room_.empty()) return std::nullopt;
  std::string next = std::move(pending_room_);
  // A moved-from string has no guaranteed content, so it is emptied explicitly; otherwise the same
  // change could be taken twice.
  pending_room_.clear();
  return next;
}

void Rooms::set_room(const std::string& name) {
  DD_ASSERT(room_exists(name));
  room_ = name;
}

void Rooms::leave_room() {
  if (room_.empty()) return;
  // Room end reaches the instances before clean-up starts, and the second snapshot also picks up
  // those created by these handlers.
  for (Instance* i : snapshot())
    if (i->alive_) i->on_room_end();
  for (Instance* i : snapshot())
    if (i->alive_ && !i->persistent && !i->destroy_run_) {
      i->destroy_run_ = true;
      i->on_clean_up();
      i->alive_ = false;
    }
  sweep();
}

// ---------------------------------------------------------------- instances

void Rooms::adopt(std::unique_ptr<Instance> inst, double x, double y, int depth) {
  Instance* raw = inst.get();
  raw->game_ = owner_;
  raw->id_ = g_next_id.fetch_add(1);
  raw->order_ = next_order_++;
  raw->x = raw->xstart = raw->xprevious = x;
  raw->y = raw->ystart = raw->yprevious = y;
  raw->depth = depth;
  // Identity, position and both registries are filled before on_create(), so the handler can
  // already find its own instance by id.
  by_id_[raw->id_] = raw;
  instances_.push_back(std::move(inst));
  if (!owner_) {
    raw->on_create();
    return;
  }
  // The create event runs in its own game, whichever game is current.
  Game* prev = set_current_game(owner_);
  raw->on_create();
  // If no game was current before, the owner stays current.
  if (prev != owner_) set_current_game(prev ? prev : owner_);
}

Instance* Rooms::find_any(InstanceId id) const {
  auto it = by_id_.find(id);
  // A destroyed instance can still be in by_id_ until the next sweep, so liveness is checked too.
  return it != by_id_.end() && it->second->alive_ ? it->second : nullptr;
}

void Rooms::destroy(InstanceId id) {
  if (Instance* i = find_any(id)) i->destroy();
}

bool Rooms::user_event(InstanceId id, int n) {
  Instance* i = find_any(id);
  if (!i) return false;
  i->user_event(n);
  return true;
}

std::vector<Instance*> Rooms::instances_at(double px, double py) const {
  std::vector<Instance*> out;
  for (const auto& p : instances_)
    if (p->alive_ && p->point_in_mask(px, py)) out.push_back(p.get());
  // Stable, so instances of equal depth stay in creation order.
  std::stable_sort(out.begin(), out.end(), [](Instance* a, Instance* b) { return a->depth < b->depth; });
  return out;
}

std::vector<Instance*> Rooms::snapshot() const {
  std::vector<Instance*> out;
  out.reserve(instances_.size());
  for (const auto& p : instances_)
    if (p->alive_) out.push_back(p.get());
  return out;
}

void Rooms::sweep() {
  // The index goes first because it reads alive_ through pointers that the erase below leaves
  // dangling.
  for (auto it = by_id_.begin(); it != by_id_.end();)
    it = it->second->alive_ ? std::next(it) : by_id_.erase(it);
  std::erase_if(instances_, [](const std::unique_ptr<Instance>& p) { return !p->alive_; });
}

void Rooms::clear() {
  // A clean-up handler may create instances; those are cleaned up in the next round.
  for (int round = 0; round < 8; ++round) {
    // Takes a fresh list each round; after eight rounds the loop ends even if handlers keep
    // creating instances.
    const auto list = snapshot();
    if (list.empty()) break;
    for (Instance* i : list)
      if (i->alive_ && !i->destroy_run_) {
        i->destroy_run_ = true;
        i->on_clean_up();
        i->alive_ = false;
      }
  }
  instances_.clear();
  by_id_.clear();
}

}  // namespace dd
