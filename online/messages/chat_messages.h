#pragma once
// Chat messages: what an inbox holds and how a message is read, with no screen attached.
//
// An inbox (Matchmaking/Games/{context}/interaction/chat/P1|P2) is a JSON object of push keys to
// JSON strings. A message is an expression code ("emoji-" and a whole number, the frame of the
// expression picture) or a text. Texts come from the other player's device and are shown as
// plain text only: cleaned of control characters and invalid bytes, and cut to what the sending
// box could hold.
//
// Index
//   expression codes        Script_Chat_expression_containCode, expression_code
//   texts                   clean_chat_text, kChatMaxCharacters
//   inbox reading           InboxMessage, inbox_messages, ChatReception
//   gates                   chat_can_read_texts, chat_can_send_texts
//   push keys               PushKeyMaker

#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dd {

/// The prefix of an expression code.
inline constexpr std::string_view kExpressionPrefix = "emoji-";
/// The number of expressions (frames 0 to 9 of the expression picture).
inline constexpr int kExpressionCount = 10;
/// The notice shown instead of a text that the age or settings gate holds back.
inline constexpr const char* kChatDisabledNotice = "Chat disable, check your settings";
/// The most characters a received text keeps: more than the widest line the sending box takes.
inline constexpr std::size_t kChatMaxCharacters = 80;
/// The age from which texts are read and sent.
inline constexpr int kChatAdultAge = 18;

/// The expression number of an expression code ("emoji-" followed only by decimal digits, at
/// most 9 of them); none for every other message, which is a text.
std::optional<long long> Script_Chat_expression_containCode(std::string_view message);
/// The code of an expression number: "emoji-" + number.
std::string expression_code(int number);
/// True for the numbers that have a picture (0 to 9).
bool is_shown_expression(long long number);

/// A received chat text made safe to draw (clean_player_text), cut to kChatMaxCharacters.
std::string clean_chat_text(std::string_view raw);

/// One message of an inbox.
struct InboxMessage {
  std::string key;   ///< the push key
  std::string text;  ///< the message as stored (an expression code or a raw text)
};

/// The messages of an inbox in key order (the order they were pushed); members whose value is
/// not a string, or whose key is not a valid database key, are left out (logged with "NET:").
std::vector<InboxMessage> inbox_messages(const nlohmann::json& inbox);

/// The reception of one inbox on one match screen: hands each message out once, in key order,
/// and tells which keys to delete (every message seen, also one shown before whose delete
/// failed, and every member under a valid key that is no text).
class ChatReception {
 public:
  struct Reading {
    std::vector<InboxMessage> fresh;      ///< messages not handed out before, in key order
    std::vector<std::string> to_delete;   ///< keys of every member of the inbox a database can hold
  };
  /// Reads the member `seat` ("P1" or "P2") of a decoded "chat" node; nothing when it is
  /// missing or not an object.
  Reading read(const nlohmann::json& chat, std::string_view seat);
  /// True when the key was handed out already.
  bool seen(const std::string& key) const { return seen_.count(key) > 0; }

 private:
  std::set<std::string> seen_;
};

/// Received texts are shown from this age on (an absent age counts as under 18).
bool chat_can_read_texts(std::optional<int> age);
/// Texts are sent only with the chat setting on, and only by players of 18 or more.
bool chat_can_send_texts(std::optional<int> age, std::optional<int> chat_setting);

/// Push keys made on this device, as the database makes them: 8 characters of milliseconds and
/// 12 random ones, in an alphabet whose byte order is its value order, strictly increasing per
/// maker. A message written under a key made here can be resent without ever being doubled.
class PushKeyMaker {
 public:
  explicit PushKeyMaker(std::uint64_t seed);
  /// A new key for the time now_ms (milliseconds since 1970).
  std::string next(std::int64_t now_ms);

 private:
  std::mt19937_64 rng_;
  std::int64_t last_ms_ = -1;
  int last_random_[12] = {};
};

}  // namespace dd
