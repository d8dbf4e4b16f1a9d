#pragma once
// Backend replies delivered to the objects that asked for them. An object subscribes to the
// event names it waits for; a published result reaches only the live subscribers of its event,
// decoded once, in the order the subscribers were created. A subscription ends with its owner:
// an owner that has been destroyed hears nothing more, and its subscriptions are dropped.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "backend/reference.h"
#include "runtime/instance.h"

namespace dd {

class Game;

/// What a subscriber does with one reply (the envelope of the result being published).
using ReplyHandler = std::function<void(const Envelope&)>;

/// The subscriptions of one game (game.registration<BackendReplies>()).
class BackendReplies {
 public:
  /// Subscribes `owner` to results published under `event`; replaces its earlier handler for it.
  void subscribe(InstanceId owner, std::string_view event, ReplyHandler handler);
  /// Subscribes `owner` to every result, whatever its event (observers: traces, test probes).
  void subscribe_all(InstanceId owner, ReplyHandler handler);
  /// Ends `owner`'s subscription to `event` (nothing when it has none).
  void unsubscribe(InstanceId owner, std::string_view event);
  /// Hands `e` to each live subscriber of e.event, then to each live observer of every result.
  void deliver(Game& game, const Envelope& e);
  /// Subscriptions held for `event` (those of destroyed owners drop at the next delivery of any result).
  std::size_t subscriptions(std::string_view event) const;

 private:
  using Subscribers = std::map<InstanceId, ReplyHandler>;  // by owner: creation order
  void deliver_to(Game& game, Subscribers& subscribers, const Envelope& e);
  void drop_gone(Game& game);
  std::map<std::string, Subscribers, std::less<>> by_event_;
  Subscribers every_;
};

/// The subscriptions of a game.
BackendReplies& backend_replies(Game& game);
/// Subscribes `owner` to the results of `event` for as long as it lives.
void on_reply(Instance& owner, std::string_view event, ReplyHandler handler);
/// The same handler for several events.
void on_replies(Instance& owner, std::initializer_list<std::string_view> events, const ReplyHandler& handler);
/// Delivers one result of `game` to its subscribers, with `game` as the current game.
void deliver_reply(Game& game, const Envelope& e);

}  // namespace dd
