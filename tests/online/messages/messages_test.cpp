// Chat messages without a screen: expression codes, cleaning of received texts, the reading of
// an inbox, the age and settings gates, push keys.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "online/messages/chat_messages.h"

namespace dd::test {
namespace {

using nlohmann::json;

TEST(ExpressionCodes, OnlyTheExactPrefixAndAWholeNumberMakeAnExpression) {
  struct Case {
    const char* message;
    std::optional<long long> number;
  };
  const Case cases[] = {
      {"emoji-3", 3},
      {"emoji-0", 0},
      {"emoji-9", 9},
      {"emoji-10", 10},  // a code, though no picture shows it
      {"emoji-007", 7},
      {"emoji-", std::nullopt},
      {"emoji-3a", std::nullopt},
      {"emoji--1", std::nullopt},
      {"emoji- 3", std::nullopt},
      {"emoji-3.5", std::nullopt},
      {"I like emoji-3", std::nullopt},
      {"Emoji-3", std::nullopt},
      {"emoji-1234567890", std::nullopt},  // longer than any number of ours
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Script_Chat_expression_containCode(c.message), c.number) << c.message;
  EXPECT_EQ(expression_code(4), "emoji-4");
  EXPECT_TRUE(is_shown_expression(9));
  EXPECT_FALSE(is_shown_expression(10));
  EXPECT_FALSE(is_shown_expression(-1));
}

TEST(ReceivedTexts, AreShownAsPlainBoundedText) {
  struct Case {
    const char* name;
    std::string raw, shown;
  };
  const std::string long_text(300, 'w');
  const Case cases[] = {
      {"plain", "hello", "hello"},
      {"markup stays literal", "<b>hi</b> [c=red]", "<b>hi</b> [c=red]"},
      {"line breaks and tabs go", "a\nb\rc\td", "abcd"},
      {"other control characters go", std::string("x\x01y\x1b[31mz\x7f", 10), "xy[31mz"},
      {"C1 controls go", "a\xc2\x85" "b", "ab"},
      {"direction overrides go", "abc\xe2\x80\xae" "def", "abcdef"},
      {"invalid bytes become the replacement mark", "a\xff" "b\xc3", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
      {"an overlong encoding is invalid", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"letters of any script stay", "\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80", "\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80"},
      {"cut to the longest line the box takes", long_text, std::string(kChatMaxCharacters, 'w')},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_chat_text(c.raw), c.shown) << c.name;
  // Cutting counts characters, never splitting one.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(clean_chat_text(wide).size(), kChatMaxCharacters * 2);
}

TEST(InboxReading, HandsEachMessageOutOnceInKeyOrderAndDeletesOnlyWhatItRead) {
  ChatReception reception;
  // Two messages, listed out of order: taken in key order (the order they were pushed).
  json chat = {{"P2", {{"-Nb2", "second"}, {"-Nb1", "emoji-3"}}}, {"P1", {{"-Nx", "not mine"}}}};
  auto r = reception.read(chat, "P2");
  ASSERT_EQ(r.fresh.size(), 2u);
  EXPECT_EQ(r.fresh[0].key, "-Nb1");
  EXPECT_EQ(r.fresh[1].text, "second");
  EXPECT_EQ(r.to_delete, (std::vector<std::string>{"-Nb1", "-Nb2"}));
  // The delete of -Nb1 failed and a message arrived meanwhile: only the new one is handed out,
  // the old one is deleted again.
  chat["P2"] = {{"-Nb1", "emoji-3"}, {"-Nb3", "third"}};
  r = reception.read(chat, "P2");
  ASSERT_EQ(r.fresh.size(), 1u);
  EXPECT_EQ(r.fresh[0].key, "-Nb3");
  EXPECT_EQ(r.to_delete, (std::vector<std::string>{"-Nb1", "-Nb3"}));
  // Nothing for an absent or malformed inbox; values that are not texts are passed over.
  EXPECT_TRUE(reception.read(json{{"P1", {{"a", "x"}}}}, "P2").fresh.empty());
  EXPECT_TRUE(reception.read(json{{"P2", "not an object"}}, "P2").fresh.empty());
  EXPECT_TRUE(reception.read(json::array(), "P2").fresh.empty());
  // Values that are not texts are never shown, but deleted with the rest, so that they are not
  // refused again at every reading.
  r = reception.read(json{{"P2", {{"-Nc1", 5}, {"-Nc2", {{"x", 1}}}, {"-Nc3", "ok"}}}}, "P2");
  ASSERT_EQ(r.fresh.size(), 1u);
  EXPECT_EQ(r.fresh[0].key, "-Nc3");
  EXPECT_EQ(r.to_delete, (std::vector<std::string>{"-Nc3", "-Nc1", "-Nc2"}));
}

TEST(ChatGates, TextsAreReadAndSentOnlyFromEighteen) {
  struct Case {
    std::optional<int> age, chat;
    bool read, send;
  };
  const Case cases[] = {
      {std::nullopt, 1, false, false},  // an absent age counts as under 18
      {17, std::nullopt, false, false},
      {17, 1, false, false},            // a chat switch left on does not open the gate at 17
      {18, std::nullopt, true, false},  // an adult with chat off reads but cannot send
      {18, 0, true, false},
      {18, 1, true, true},
      {40, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("age " + (c.age ? std::to_string(*c.age) : "absent") + ", chat " +
                 (c.chat ? std::to_string(*c.chat) : "absent"));
    EXPECT_EQ(chat_can_read_texts(c.age), c.read);
    EXPECT_EQ(chat_can_send_texts(c.age, c.chat), c.send);
  }
}

TEST(PushKeys, IncreaseStrictlyAndSortByTime) {
  PushKeyMaker maker(7);
  std::vector<std::string> keys;
  for (std::int64_t t : {1'766'620'800'000LL, 1'766'620'800'000LL, 1'766'620'800'000LL, 1'766'620'800'001LL,
                         1'766'620'799'000LL /* the clock stepped back */, 1'766'620'900'000LL})
    keys.push_back(maker.next(t));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].size(), 20u);
    if (i > 0) {
      EXPECT_LT(keys[i - 1], keys[i]) << i;
    }
  }
  // Another device's key of a later time sorts after.
  PushKeyMaker other(8);
  EXPECT_LT(keys.back(), other.next(1'766'620'900'001LL));
}

}  // namespace
}  // namespace dd::test
