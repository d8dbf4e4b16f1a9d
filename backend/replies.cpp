/*
 * Keeps a per-game book of reply handlers, keyed by event name and then by owner, plus a separate
 * list for owners that hear every result. A result enters through deliver_reply, which makes its
 * game current; the book then drops destroyed owners and calls the handlers synchronously.
 */
#include "backend/replies.h"

#include <iterator>
#include <utility>
#include <vector>

#include "runtime/game.h"

namespace dd {

void BackendReplies::subscribe(InstanceId owner, std::string_view event, ReplyHandler handler) {
  auto it = by_event_.find(event);
  // The lookup takes the view as it is; a string is built only for an event's first subscriber.
  if (it == by_event_.end()) it = by_event_.emplace(std::string(event), Subscribers{}).first;
  it->second[owner] = std::move(handler);
}

void BackendReplies::subscribe_all(InstanceId owner, ReplyHandler handler) { every_[owner] = std::move(handler); }

void BackendReplies::unsubscribe(InstanceId owner, std::string_view event) {
  if (auto it = by_event_.find(event); it != by_event_.end()) it->second.erase(owner);
}

void BackendReplies::deliver_to(Game& game, Subscribers& subscribers, const Envelope& e) {
  // Handlers may subscribe, end subscriptions, destroy owners or publish again: the list is
  // taken first, and each owner is looked up again right before its turn.
  std::vector<std::pair<InstanceId, ReplyHandler>> turn(subscribers.begin(), subscribers.end());
  for (auto& [owner, handler] : turn) {
    if (!game.exists(owner)) {
      subscribers.erase(owner);
      continue;
    }
    handler(e);
  }
}

void BackendReplies::drop_gone(Game& game) {
  auto sweep = [&](Subscribers& subscribers) {
    for (auto it = subscribers.begin(); it != subscribers.end();)
      it = game.exists(it->first) ? std::next(it) : subscribers.erase(it);
  };
  for (auto& entry : by_event_) sweep(entry.second);
  sweep(every_);
}

void BackendReplies::deliver(Game& game, const Envelope& e) {
  // Owners that have gone leave the book with the next result, whatever its event.
  drop_gone(game);
  // Entries of by_event_ are never erased, and map nodes stay put when others are added, so this
  // list's reference survives handlers that subscribe to new events.
  if (auto it = by_event_.find(e.event); it != by_event_.end()) deliver_to(game, it->second, e);
  // An owner present in both lists hears a matching result twice, here last.
  deliver_to(game, every_, e);
}

std::size_t BackendReplies::subscriptions(std::string_view event) const {
  const auto it = by_event_.find(event);
  return it == by_event_.end() ? 0 : it->second.size();
}

BackendReplies& backend_replies(Game& game) { return game.registration<BackendReplies>(); }

void on_reply(Instance& owner, std::string_view event, ReplyHandler handler) {
  backend_replies(owner.game()).subscribe(owner.id(), event, std::move(handler));
}

void on_replies(Instance& owner, std::initializer_list<std::string_view> events, const ReplyHandler& handler) {
  // Each event stores its own copy of the handler, so state captured by value is not shared
  // between events.
  for (std::string_view event : events) on_reply(owner, event, handler);
}

void deliver_reply(Game& game, const Envelope& e) {
  Game* previous = set_current_game(&game);
  backend_replies(game).deliver(game, e);
  // If no game was current before, this one stays current.
  set_current_game(previous ? previous : &game);
}

}  // namespace dd
