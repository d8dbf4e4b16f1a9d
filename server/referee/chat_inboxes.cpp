/*
 * Compares a match node before and after a write and returns the first reason to refuse it, or an
 * empty string. For each seat the size is checked first, then the removed keys. A missing or
 * misshapen node counts as having no messages.
 */
#include "server/referee/chat_inboxes.h"

namespace dd::server {

using nlohmann::json;

namespace {

// The inbox of `seat` in a match node, or null.
const json* inbox_of(const json& node, const char* seat) {
  if (!node.is_object()) return nullptr;
  auto interaction = node.find("interaction");
  if (interaction == node.end() || !interaction->is_object()) return nullptr;
  auto chat = interaction->find("chat");
  if (chat == interaction->end() || !chat->is_object()) return nullptr;
  auto inbox = chat->find(seat);
  return inbox == chat->end() ? nullptr : &*inbox;
}

std::size_t messages_in(const json* inbox) { return inbox && inbox->is_object() ? inbox->size() : 0; }

}  // namespace

std::string inbox_problem(const json& before, const json& after, const std::string& uid) {
  if (after.is_null()) return "";
  for (const char* seat : {"P1", "P2"}) {
    const json* was = inbox_of(before, seat);
    const json* now = inbox_of(after, seat);
    const std::size_t count = messages_in(now);
    // An inbox already over the limit may still shrink: 100 to 101 is refused, 102 to 101 passes.
    if (count > kMaxUnreadMessages && count > messages_in(was))
      return "an inbox holds at most " + std::to_string(kMaxUnreadMessages) + " unread messages";
    if (!was || !was->is_object()) continue;
    auto owner = before.find(seat);
    // The seat is read from the old node, so a write cannot make its sender the owner in the same
    // step.
    if (owner != before.end() && owner->is_string() && owner->get_ref<const std::string&>() == uid) continue;
    for (const auto& [key, _] : was->items())
      if (!now || !now->is_object() || !now->contains(key))
        return "only the owner of an inbox removes its messages";
  }
  return "";
}

}  // namespace dd::server
