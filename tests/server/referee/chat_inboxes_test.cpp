// The chat inboxes of a match: the opponent adds, only the owner removes, and an inbox holds a
// bounded number of unread messages.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/referee/chat_inboxes.h"

namespace dd::server {
namespace {

using nlohmann::json;

// a (P1) and b (P2): b has left two messages for a, a one for b.
json match_with(json inbox_p1, json inbox_p2 = {{"-Kb00000000000000001", "emoji-3"}}) {
  json chat = json::object();
  if (!inbox_p1.is_null()) chat["P1"] = std::move(inbox_p1);
  if (!inbox_p2.is_null()) chat["P2"] = std::move(inbox_p2);
  return {{"P1", "a"}, {"P2", "b"}, {"match", {{"playerTurn", "a"}}}, {"interaction", {{"P1", 4}, {"chat", chat}}}};
}

json messages(std::size_t n) {
  json inbox = json::object();
  for (std::size_t i = 0; i < n; ++i) {
    std::string key = std::to_string(i);
    inbox["-Ka" + std::string(17 - key.size(), '0') + key] = "hi";
  }
  return inbox;
}

TEST(ChatInboxes, TheOpponentAddsOnlyTheOwnerRemovesAndUnreadMessagesAreBounded) {
  const json unread = {{"-Ka00000000000000001", "hi"}, {"-Ka00000000000000002", "emoji-1"}};
  const json before = match_with(unread);
  json one_more = unread;
  one_more["-Ka00000000000000003"] = "and you?";
  json one_read = unread;
  one_read.erase("-Ka00000000000000001");
  struct Case {
    const char* what;
    const char* who;
    json before, after;
    bool accepted;
  };
  const Case cases[] = {
      {"the opponent pushes a message", "b", before, match_with(one_more), true},
      {"the owner removes a message it read, by key", "a", before, match_with(one_read), true},
      {"the owner removes its whole inbox", "a", before, match_with(nullptr), true},
      {"the opponent sends the same message again (a retry)", "b", before, before, true},
      {"a move leaves the inboxes as they are", "b", before, match_with(unread), true},
      {"either player deletes the whole match (a contact removed)", "b", before, nullptr, true},
      {"the opponent removes the unread inbox", "b", before, match_with(nullptr), false},
      {"the opponent removes one unread message", "b", before, match_with(one_read), false},
      {"the opponent replaces the inbox with one of its own", "b", before, match_with({{"-Ka00000000000000009", "x"}}), false},
      {"a player removes the opponent's unread messages", "a", before, match_with(unread, nullptr), false},
      {"a stranger removes an inbox", "c", before, match_with(nullptr), false},
      {"the last message before the bound", "b", match_with(messages(kMaxUnreadMessages - 1)),
       match_with(messages(kMaxUnreadMessages)), true},
      {"one message beyond the bound", "b", match_with(messages(kMaxUnreadMessages)),
       match_with(messages(kMaxUnreadMessages + 1)), false},
      {"many messages in one write", "b", match_with(nullptr), match_with(messages(15000)), false},
      {"a full inbox whose owner reads some", "a", match_with(messages(kMaxUnreadMessages + 5)),
       match_with(messages(kMaxUnreadMessages + 2)), true},
  };
  for (const auto& c : cases) {
    const std::string why = inbox_problem(c.before, c.after, c.who);
    EXPECT_EQ(why.empty(), c.accepted) << c.what << ": " << why;
  }
}

}  // namespace
}  // namespace dd::server
