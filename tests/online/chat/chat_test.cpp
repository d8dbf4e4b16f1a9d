// The chat on a stand-in match screen, without a database: reception with the age gate,
// sending through the settings gate, the panel, the text box, expressions, and a message that
// cannot be delivered.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/frames.h"
#include "tests/online/chat/chat_fixture.h"
#include "ui/focus/focus.h"
#include "ui/popup/popup.h"

namespace dd::test {
namespace {

using nlohmann::json;

TEST_F(ChatGame, AnInboxOfAnExpressionAndATextShowsTheExpressionAndOneLine) {
  set_profile(30, 1);
  enter();
  // Own seat is P1 (inbox chat/P1); P2's inbox is the opponent's and is not read here.
  Script_Chat_recv(g(), json{{"P1", {{"-Nb1", "emoji-3"}, {"-Nb2", "hello <b>there</b>\x1b"}}},
                             {"P2", {{"-Nz", "mine to them"}}}});
  ASSERT_EQ(messages().chat_list.size(), 1u);
  EXPECT_EQ(line(0)->shown_text(), " ---: hello <b>there</b>");
  EXPECT_EQ(line(0)->me, 0);
  EXPECT_EQ(messages().chat_unread_count, 1) << "only the text counts";
  EXPECT_EQ(avatar("opp")->chat_expression_on, 1);
  EXPECT_EQ(avatar("opp")->chat_expression_sprite, 3);
  EXPECT_EQ(avatar("me")->chat_expression_on, 0);
  // The same reading again (the delete did not reach the database): nothing is shown twice.
  Script_Chat_recv(g(), json{{"P1", {{"-Nb1", "emoji-3"}, {"-Nb2", "hello"}, {"-Nb3", "later"}}}});
  ASSERT_EQ(messages().chat_list.size(), 2u);
  EXPECT_EQ(line(0)->text, "later") << "newest first";
  EXPECT_EQ(messages().chat_unread_count, 2);
  // The expression shows on the tile, fades and ends after about 5.2 seconds.
  test::tick_frames(g(), 20);
  EXPECT_GT(g().drawn().sprite_count("Sprite_Chat_emoji"), 0);
  maybe_screenshot("chat_expression_on_tile");
  test::tick_frames(g(), 142);
  EXPECT_EQ(avatar("opp")->chat_expression_on, 0);
  EXPECT_EQ(g().drawn().sprite_count("Sprite_Chat_emoji"), 0);
}

TEST_F(ChatGame, TextsAreReadOnlyFromEighteenWhileExpressionsAlwaysShow) {
  struct Case {
    int age;  // -1: absent
    bool shown;
  };
  for (const Case c : {Case{17, false}, Case{18, true}, Case{-1, false}}) {
    SCOPED_TRACE("age " + std::to_string(c.age));
    set_profile(c.age, c.age >= 18 ? 1 : 0);
    enter();
    // New keys for each case: a message handed out once in this match is not shown again.
    const std::string k = std::to_string(c.age + 1);
    Script_Chat_recv(g(), json{{"P1", {{"-Na" + k, "secret"}, {"-Nb" + k, "emoji-5"}}}});
    ASSERT_EQ(messages().chat_list.size(), 1u);
    if (c.shown) {
      EXPECT_EQ(line(0)->text, "secret");
      EXPECT_EQ(line(0)->color, kWhite);
    } else {
      EXPECT_EQ(line(0)->text, kChatDisabledNotice);
      EXPECT_EQ(line(0)->color, kChatNoticeColor);
      EXPECT_EQ(line(0)->font, kChatNoticeFont);
    }
    EXPECT_EQ(avatar("opp")->chat_expression_sprite, 5);
    EXPECT_EQ(avatar("opp")->chat_expression_on, 1);
  }
}

TEST_F(ChatGame, ALongLineWrapsToTwoRowsInsideTheBoxAndEndsWithAnEllipsis) {
  set_profile(30, 1);
  enter();
  const std::string thumb = "\U0001F44D\U0001F3FD";
  std::string longer = "good game " + thumb + " ";  // wide letters: more than two rows of them
  for (int i = 0; i < 13; ++i) longer += "WOW! ";
  Script_Chat_recv(g(), json{{"P1", {{"-N1", "short"}, {"-N2", "a"}, {"-N3", "b"}, {"-N4", "c"}, {"-N5", "d"},
                                     {"-N6", longer}}}});
  open_panel();
  test::tick_frames(g(), 2);
  auto* box = g().first<Obj_Chat_conversation>();
  ASSERT_NE(box, nullptr);
  auto* list = g().find<Obj_Scroll>(messages().scroll);
  ASSERT_NE(list, nullptr);
  const double left = box->x - g().sprites().xorigin(box->sprite_index);
  const double top = box->y - g().sprites().yorigin(box->sprite_index);
  // The list lies inside the box's border, so its lines are cut off there.
  EXPECT_GE(list->x, left + 2);
  EXPECT_GE(list->y, top + 2);
  EXPECT_LE(list->x + list->width, left + g().sprites().width(box->sprite_index) - 2);
  EXPECT_LE(list->y + list->heigth, top + g().sprites().height(box->sprite_index) - 2);

  Draw& d = g().draw();
  d.set_font(g().fonts().find(kChatFont));
  const double room = list->width - 2 * kChatTextMargin;
  ASSERT_EQ(line(0)->text, longer);  // the newest, on top
  const std::vector<std::string> rows = chat_rows(d, line(0)->shown_text(), room);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rfind(" ---: good game " + thumb + " WOW!", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].substr(rows[1].size() - 3), "\u2026");
  for (const std::string& r : rows) EXPECT_LE(d.text_width(r), room) << r;
  // Drawn: both rows, a margin from the list's left edge.
  const DrawnText* first = g().drawn().find_text(rows[0]);
  const DrawnText* second = g().drawn().find_text(rows[1]);
  ASSERT_NE(first, nullptr) << g().drawn().all_text();
  ASSERT_NE(second, nullptr) << rows[1] << "\n" << g().drawn().all_text();
  EXPECT_GT(second->y, first->y);
  EXPECT_NEAR(first->x, kChatTextMargin, 1) << "in the list's own picture";
  maybe_screenshot("chat_wrapped_line");

  // Table: where rows break.
  struct Case {
    std::string text;
    std::vector<std::string> rows;
  };
  const double w = d.text_width("abcdefghij");
  const Case cases[] = {
      {"abc def", {"abc def"}},
      {"abcde fghij klm", {"abcde", "fghij klm"}},  // the word moves down whole
      {"abcdefghijklmno", {"abcdefghij", "klmno"}},  // a word wider than a row is cut
      {"one\ntwo", {"one", "two"}},
      {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> got = chat_rows(d, c.text, w);
    if (!c.rows.empty()) {
      EXPECT_EQ(got, c.rows);
    }
    for (const std::string& r : got) {
      EXPECT_LE(d.text_width(r), w + 0.5);
      EXPECT_TRUE(r.empty() || static_cast<unsigned char>(r[0]) != 0xCC) << "a row starts inside a character";
    }
  }
}

TEST_F(ChatGame, SendingATextNeedsTheChatSettingAndEighteen) {
  struct Case {
    int age, chat;
    bool sent;
  };
  for (const Case c : {Case{18, 1, true}, Case{17, 1, false}, Case{18, 0, false}, Case{30, -1, false}}) {
    SCOPED_TRACE("age " + std::to_string(c.age) + " chat " + std::to_string(c.chat));
    set_profile(c.age, c.chat);
    enter();
    g().destroy_all<Obj_Chat_delivery>();  // the previous case's message, still on its way
    Obj_Chat_conversation_text& l = messages().send_text("hi there");
    EXPECT_EQ(l.me, 1);
    if (c.sent) {
      EXPECT_EQ(l.text, "hi there");
      EXPECT_EQ(l.delivery, ChatDelivery::sending);
      EXPECT_EQ(g().count<Obj_Chat_delivery>(), 1);
    } else {
      EXPECT_EQ(l.text, kChatDisabledNotice);
      EXPECT_EQ(l.color, kChatNoticeColor);
      EXPECT_EQ(g().count<Obj_Chat_delivery>(), 0) << "nothing is sent";
    }
  }
}

TEST_F(ChatGame, ThePanelOpensBlocksPressesBehindAndFolds) {
  set_profile(30, 1);
  enter();
  Script_Chat_recv(g(), json{{"P1", {{"-N1", "one"}, {"-N2", "two"}}}});
  EXPECT_EQ(messages().chat_unread_count, 2);
  test::tick_frames(g(), 1);
  EXPECT_TRUE(g().drawn().has_text("2")) << "the tab shows the unread count";
  maybe_screenshot("chat_folded_unread");
  auto* panel = g().first<Obj_Chat_controller>();
  EXPECT_EQ(Script_Popup_isOn(g()), 0);
  open_panel();
  EXPECT_EQ(panel->active, 1);
  EXPECT_EQ(Script_Popup_isOn(g()), 1) << "the board and tiles ignore presses";
  EXPECT_EQ(messages().chat_unread_count, 0);
  EXPECT_EQ(g().count<Obj_Chat_emoji>(), 10);
  EXPECT_NEAR(panel->x, g().room_width(), 2);
  // The conversation shows in its box, newest line on top.
  test::tick_frames(g(), 2);
  const DrawnText* two = g().drawn().find_text(" ---: two");
  const DrawnText* one = g().drawn().find_text(" ---: one");
  ASSERT_NE(two, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_LT(two->y, one->y);
  maybe_screenshot("chat_open_conversation");
  // A text received while it is open counts again; folding sets the count to 0 once more.
  Script_Chat_recv(g(), json{{"P1", {{"-N3", "three"}}}});
  EXPECT_EQ(messages().chat_unread_count, 1);
  auto* close = g().first<Obj_Chat_close>();
  test::tap_room(g(), close->x, close->y);
  EXPECT_EQ(panel->returning, 1);
  // A press on the tab while it folds is ignored.
  panel->on_pressed();
  EXPECT_EQ(panel->returning, 1);
  test::tick_frames(g(), 80);
  EXPECT_EQ(panel->active, 0);
  EXPECT_EQ(messages().chat_unread_count, 0);
  EXPECT_EQ(g().count<Obj_Chat_components>(), 0);
  EXPECT_EQ(Script_Popup_isOn(g()), 0);
  EXPECT_EQ(messages().chat_list.size(), 3u) << "the conversation survives folding";
}

TEST_F(ChatGame, TypingStopsAtTheBoxWidthAndAnExpressionFoldsWithoutSendingIt) {
  set_profile(30, 1);
  enter();
  open_panel();
  auto* box = g().first<Obj_Chat_textbox>();
  // Opened and closed without typing: nothing is sent, no line is added.
  test::tap_room(g(), box->x + 50, box->y);
  auto* send = g().first<Obj_Chat_send>();
  test::tap_room(g(), send->x, send->y);
  EXPECT_TRUE(messages().chat_list.empty());
  EXPECT_EQ(g().count<Obj_Chat_delivery>(), 0);
  test::tap_room(g(), box->x + 50, box->y);
  ASSERT_TRUE(g().exists(box->myKeyboard_input));
  test::type_text(g(), "hi");
  test::tick_frames(g(), 1);
  EXPECT_EQ(box->text, "hi");
  for (int i = 0; i < 60; ++i) test::type_text(g(), "W");
  Draw& d = g().draw();
  d.set_font(g().fonts().find(kChatFont));
  EXPECT_LE(d.text_width(box->text), g().sprites().width(box->sprite_index) - 50);
  EXPECT_LT(box->text.size(), 62u) << "characters beyond the width were dropped";
  const std::string typed = box->text;
  // An expression folds the panel; the pieces go and the typed text stays unsent.
  auto* face = g().all<Obj_Chat_emoji>()[4];
  test::tap_room(g(), face->x, face->y);
  EXPECT_EQ(avatar("me")->chat_expression_sprite, 4) << "the own tile shows what was sent at once";
  EXPECT_EQ(avatar("me")->chat_expression_on, 1);
  test::tick_frames(g(), 80);
  EXPECT_EQ(g().count<Obj_Chat_components>(), 0);
  EXPECT_TRUE(messages().chat_list.empty());
  EXPECT_EQ(g().count<Obj_Chat_delivery>(), 1) << "only the expression is on its way";
  EXPECT_EQ(messages().draft, typed);
}

TEST_F(ChatGame, TheCloseKeepsTheTypedTextUnsentAndOnlySendSendsIt) {
  set_profile(30, 1);
  enter();
  open_panel();
  auto* box = g().first<Obj_Chat_textbox>();
  test::tap_room(g(), box->x + 50, box->y);
  test::type_text(g(), "see you");
  test::tick_frames(g(), 1);
  ASSERT_EQ(box->text, "see you");
  auto* close = g().first<Obj_Chat_close>();
  test::tap_room(g(), close->x, close->y);
  test::tick_frames(g(), 80);
  EXPECT_EQ(g().count<Obj_Chat_components>(), 0);
  EXPECT_TRUE(messages().chat_list.empty()) << "the close sent the text";
  EXPECT_EQ(g().count<Obj_Chat_delivery>(), 0);

  // Opened again, the box holds the text; typing goes on from it, and the send button sends.
  open_panel();
  box = g().first<Obj_Chat_textbox>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "see you");
  test::tick_frames(g(), 2);
  EXPECT_NE(g().drawn().find_text("see you"), nullptr);
  test::tap_room(g(), box->x + 50, box->y);
  test::type_text(g(), "!");
  test::tick_frames(g(), 1);
  EXPECT_EQ(box->text, "see you!");
  auto* send = g().first<Obj_Chat_send>();
  test::tap_room(g(), send->x, send->y);
  ASSERT_EQ(messages().chat_list.size(), 1u);
  EXPECT_EQ(line(0)->text, "see you!");
  EXPECT_EQ(box->text, "");
  EXPECT_EQ(messages().draft, "");

  // A draft put away and then sent with the button alone (no typing in between).
  test::tap_room(g(), box->x + 50, box->y);
  test::type_text(g(), "later");
  close = g().first<Obj_Chat_close>();
  test::tap_room(g(), close->x, close->y);
  test::tick_frames(g(), 80);
  open_panel();
  send = g().first<Obj_Chat_send>();
  test::tap_room(g(), send->x, send->y);
  ASSERT_EQ(messages().chat_list.size(), 2u);
  EXPECT_EQ(line(0)->text, "later");
}

TEST_F(ChatGame, AMessageThatCannotBeWrittenIsMarkedNotDeliveredAfterItsRetries) {
  set_profile(30, 1);
  enter();
  Obj_Chat_conversation_text& l = messages().send_text("are you there?");
  const InstanceId id = l.id();
  auto state = [&] { return g().find<Obj_Chat_conversation_text>(id)->delivery; };
  // 1 + 2 + 4 + 8 seconds of pauses: still "sending" well after the first failures.
  auto attempts = [&] {
    auto* d = g().first<Obj_Chat_delivery>();
    return d ? d->attempt : -1;
  };
  ASSERT_TRUE(test::run_until(g(), [&] { return attempts() >= 3; }, 600)) << attempts();
  EXPECT_EQ(state(), ChatDelivery::sending);
  ASSERT_TRUE(test::run_until(g(), [&] { return state() == ChatDelivery::failed; }, 600));
  EXPECT_EQ(g().count<Obj_Chat_delivery>(), 0);
  EXPECT_NE(g().find<Obj_Chat_conversation_text>(id)->shown_text().find("not delivered"), std::string::npos);
  // A tap on the line sends it again.
  open_panel();
  EXPECT_NE(g().drawn().find_text("are you there?  (not delivered, tap"), nullptr);  // the rest on its second row
  auto* list = g().find<Obj_Scroll>(messages().scroll);
  auto* ln = g().find<Obj_Chat_conversation_text>(id);
  test::tap_room(g(), list->x + 100, ln->y + 20);
  EXPECT_EQ(state(), ChatDelivery::sending);
  EXPECT_EQ(g().count<Obj_Chat_delivery>(), 1);
  test::tick_frames(g(), 1);
  EXPECT_NE(g().drawn().find_text("are you there?  (sending)"), nullptr);
}

}  // namespace
}  // namespace dd::test

namespace dd::test {
namespace {

std::vector<std::string> tab_walk(Game& g, int presses) {
  std::vector<std::string> seen;
  for (int n = 0; n < presses; ++n) {
    test::tap_key(g, kKeyTab);
    seen.push_back(g.first<Obj_keyboard_focus>()->focused);
  }
  return seen;
}

// By keys alone: Tab reaches the folded tab, Enter opens the panel, the ring then walks its
// pieces in reading order (nothing behind the open panel), and Enter on an expression sends it
// and folds the panel.
TEST_F(ChatGame, TheRingOpensThePanelAndWalksItsPiecesInReadingOrder) {
  set_profile(30, 1);
  place_keyboard_focus(g());
  enter();
  test::tick_frames(g(), 2);
  EXPECT_EQ(tab_walk(g(), 1), std::vector<std::string>{"Chat"});
  test::tap_key(g(), kKeyEnter);
  test::tick_frames(g(), 70);
  auto* panel = g().first<Obj_Chat_controller>();
  ASSERT_EQ(panel->active, 1);
  std::vector<std::string> expected = {"Close chat", "Message", "Send"};
  for (int n = 1; n <= 10; ++n) expected.push_back("Expression " + std::to_string(n));
  expected.push_back("Close chat");
  EXPECT_EQ(tab_walk(g(), int(expected.size())), expected);
  maybe_screenshot("focus_ring_chat");
  tab_walk(g(), 4);
  g().input().push_key_tap(kKeyTab);
  g().tick();
  EXPECT_EQ(g().frame_announcements(), std::vector<std::string>{"Expression: wink"});
  g().tick();
  ASSERT_EQ(g().first<Obj_keyboard_focus>()->focused, "Expression 3");
  test::tap_key(g(), kKeyEnter);
  EXPECT_EQ(panel->returning, 1);
  test::tick_frames(g(), 80);
  EXPECT_EQ(panel->active, 0);
  EXPECT_EQ(tab_walk(g(), 1), std::vector<std::string>{"Chat"});
}

}  // namespace
}  // namespace dd::test
