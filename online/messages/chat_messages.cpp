#include "online/messages/chat_messages.h"

#include <algorithm>
#include <cstdint>

#include "base/player_text.h"
#include "runtime/log/log.h"

namespace dd {

namespace {

// The database's rule for keys: not empty, at most 768 bytes, none of . $ # [ ] / or controls.
bool is_database_key(std::string_view key) {
  if (key.empty() || key.size() > 768) return false;
  return std::none_of(key.begin(), key.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F || ch == '.' || ch == '$' || ch == '#' || ch == '[' || ch == ']' || ch == '/';
  });
}

constexpr char kPushAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

}  // namespace

std::optional<long long> Script_Chat_expression_containCode(std::string_view message) {
  if (message.substr(0, kExpressionPrefix.size()) != kExpressionPrefix) return std::nullopt;
  const std::string_view digits = message.substr(kExpressionPrefix.size());
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  long long n = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  return n;
}

std::string expression_code(int number) { return std::string(kExpressionPrefix) + std::to_string(number); }

bool is_shown_expression(long long number) { return number >= 0 && number < kExpressionCount; }

std::string clean_chat_text(std::string_view raw) { return clean_player_text(raw, kChatMaxCharacters); }

std::vector<InboxMessage> inbox_messages(const nlohmann::json& inbox) {
  std::vector<InboxMessage> out;
  if (!inbox.is_object()) return out;
  for (auto it = inbox.begin(); it != inbox.end(); ++it) {
    if (!is_database_key(it.key()) || !it.value().is_string()) {
      log_line("NET: chat message refused (not a text under a valid key)");
      continue;
    }
    out.push_back({it.key(), it.value().get<std::string>()});
  }
  // nlohmann's objects are ordered by key bytes already; sort to keep that a stated property.
  std::sort(out.begin(), out.end(), [](const InboxMessage& a, const InboxMessage& b) { return a.key < b.key; });
  return out;
}

ChatReception::Reading ChatReception::read(const nlohmann::json& chat, std::string_view seat) {
  Reading r;
  if (!chat.is_object()) return r;
  const auto it = chat.find(std::string(seat));
  if (it == chat.end() || !it->is_object()) return r;
  for (InboxMessage& m : inbox_messages(*it)) {
    r.to_delete.push_back(m.key);
    if (seen_.insert(m.key).second) r.fresh.push_back(std::move(m));
  }
  // A member that is no text is never shown, but it is deleted like a message: left in the
  // inbox, it would be refused again at every reading for as long as the match lasts.
  for (auto m = it->begin(); m != it->end(); ++m)
    if (!m.value().is_string() && is_database_key(m.key())) r.to_delete.push_back(m.key());
  return r;
}

bool chat_can_read_texts(std::optional<int> age) { return age.value_or(0) >= kChatAdultAge; }

bool chat_can_send_texts(std::optional<int> age, std::optional<int> chat_setting) {
  return chat_setting.value_or(0) == 1 && chat_can_read_texts(age);
}

PushKeyMaker::PushKeyMaker(std::uint64_t seed) : rng_(seed) {}

std::string PushKeyMaker::next(std::int64_t now_ms) {
  if (now_ms < 0) now_ms = 0;
  const bool same = now_ms <= last_ms_;
  if (same) {
    now_ms = last_ms_;  // a clock that stepped back keeps the keys increasing
    int i = 11;
    while (i >= 0 && last_random_[i] == 63) last_random_[i--] = 0;
    if (i >= 0) ++last_random_[i];
  } else {
    for (int& r : last_random_) r = static_cast<int>(rng_() % 64);
  }
  last_ms_ = now_ms;
  std::string key(20, '-');
  std::int64_t t = now_ms;
  for (int i = 7; i >= 0; --i) {
    key[static_cast<std::size_t>(i)] = kPushAlphabet[t % 64];
    t /= 64;
  }
  for (int i = 0; i < 12; ++i) key[8 + static_cast<std::size_t>(i)] = kPushAlphabet[last_random_[i]];
  return key;
}

}  // namespace dd
