// The chat between two games against a real droplane-server, on a stand-in match screen that
// reads the interaction node every 4 seconds and hands "chat" to the chat, as the online match
// screen does.

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "online/layout/layout.h"
#include "runtime/config/settings.h"
#include "tests/online/chat/chat_fixture.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/players_game.h"
#include "online/match/match_context.h"

namespace dd::test {
namespace {

using nlohmann::json;

// Reads interaction every 4 seconds and hands its "chat" member on (the screen's listener).
class InteractionPoller : public Instance {
 public:
  InstanceId listener = kNoone;
  void on_create() override {
    const std::string context = online_match_choice(game()).context.value_or("");
    listener = Firebase_RealTime_String_read(layout::match_interaction(context));
    FirebaseREST_Listener_setRefreshSteps(listener, 120);
    on_reply(*this, "RealTime_String_read", [this](const Envelope& e) {
      if (e.id != listener || e.exists != 1) return;
      const json interaction = json::parse(e.value_text(), nullptr, false);
      if (interaction.is_object() && interaction.contains("chat")) Script_Chat_recv(game(), interaction["chat"]);
    });
  }
  void on_destroy() override { Firebase_RealTime_Listener_remove(listener); }
  void on_room_end() override { Firebase_RealTime_Listener_remove(listener); }
  void on_draw() override {}
};

class ChatOnServer : public PlayersOnServer {
 protected:

  /// Both players enter the match screen of a match between them (a P1, b P2).
  void enter_match(Player& a, Player& b) {
    context_ = "chat-" + a.uid.substr(0, 6) + b.uid.substr(0, 6);
    const json record = Scr_Droplane_init(a.uid, b.uid, a.uid, a.uid);
    json node = record;
    node["match"]["lastUpdate"] = 1;
    db_put("Matchmaking/Games/" + context_, node);
    for (Player* p : {&a, &b}) {
      const std::string text = record.dump();
      p->g().registration<MatchScreenHooks>().online_avatar = [](Game& g, double x, double y) -> Obj_Player* {
        return g.create<ChatTestAvatar>(x, y, 0);
      };
      p->g().add_room({.name = "Room_Game_online", .width = 720, .height = 1400, .background = Color::hex(0x1B1F3B),
                       .setup = [text](Game& g) {
                         g.create<Obj_viewController>(0, 0, 0);
                         g.create<Obj_intent>(0, 0, 0)->json = text;
                         g.create<Obj_Droplane_controller>(0, 0, 0);
                         create_chat(g);
                         g.create<InteractionPoller>(0, 0, 0);
                       }});
      online_match_choice(p->g()).context = context_;
      p->g().room_goto("Room_Game_online");
    }
    ASSERT_TRUE(run_all_until([&] { return chat_messages(a.g()) && chat_messages(b.g()); }, 30));
  }
  /// The chat of a player's game, made the current game (the backend acts on the current game).
  Obj_Chat_messages& chat(Player& p) {
    p.g().make_current();
    return *chat_messages(p.g());
  }
  Obj_Chat_conversation_text* line(Player& p, std::size_t i) {
    auto* m = chat_messages(p.g());
    return m && i < m->chat_list.size() ? p.g().find<Obj_Chat_conversation_text>(m->chat_list[i]) : nullptr;
  }
  std::size_t lines(Player& p) { return chat_messages(p.g())->chat_list.size(); }
  Obj_Player* avatar(Player& p, const std::string& uid) {
    for (Obj_Player* t : p.g().all<Obj_Player>())
      if (t->uid == uid) return t;
    return nullptr;
  }
  json inbox(const std::string& seat) { return db("Matchmaking/Games/" + context_ + "/interaction/chat/" + seat); }
  void shot(Player& p, const std::string& name) {
    if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) p.g().save_screenshot(std::string(dir) + "/" + name + ".png");
  }

  /// Points a player's backend at another address (a proxy in front of the server).
  void repoint(Player& p, const std::string& url) {
    Settings s = p.g().settings();
    s.point_at_server(url);
    p.g().set_settings(s);
  }
  /// Opens a player's chat panel and taps a line of its conversation.
  void tap_line(Player& p, InstanceId line) {
    auto* panel = p.g().first<Obj_Chat_controller>();
    test::tap_room(p.g(), panel->x + 20, panel->y);
    run_all(70);
    auto* list = p.g().find<Obj_Scroll>(chat_messages(p.g())->scroll);
    test::tap_room(p.g(), list->x + 100, p.g().find<Obj_Chat_conversation_text>(line)->y + 20);
  }

  std::string context_;
};

TEST_F(ChatOnServer, TwoTextsAndAnExpressionArriveOnceInOrderWithTheUnreadCount) {
  Player& a = add_player("Ana", 30);
  Player& b = add_player("Bob", 30);
  enter_match(a, b);
  // A types the first text in the panel and sends it; the second goes the same way.
  auto* panel = a.g().first<Obj_Chat_controller>();
  test::tap_room(a.g(), panel->x + 20, panel->y);
  run_all(70);
  for (const char* text : {"hello Bob", "ready?"}) {
    auto* box = a.g().first<Obj_Chat_textbox>();
    test::tap_room(a.g(), box->x + 50, box->y);
    test::type_text(a.g(), text);
    auto* send = a.g().first<Obj_Chat_send>();
    test::tap_room(a.g(), send->x, send->y);
  }
  ASSERT_EQ(lines(a), 2u);
  EXPECT_EQ(line(a, 0)->text, "ready?");
  EXPECT_EQ(line(a, 0)->delivery, ChatDelivery::sending) << "not shown as delivered before the database holds it";
  ASSERT_TRUE(run_all_until([&] {
    return line(a, 0)->delivery == ChatDelivery::delivered && line(a, 1)->delivery == ChatDelivery::delivered;
  }, 300));
  auto* face = a.g().all<Obj_Chat_emoji>()[2];
  test::tap_room(a.g(), face->x, face->y);
  EXPECT_EQ(avatar(a, a.uid)->chat_expression_sprite, 2);

  // B, on the match screen, shows both lines once, in order, and the expression on A's tile.
  ASSERT_TRUE(run_all_until([&] { return lines(b) >= 2 && avatar(b, a.uid)->chat_expression_on == 1; }, 400));
  EXPECT_EQ(lines(b), 2u);
  EXPECT_EQ(line(b, 0)->shown_text(), " ---: ready?");
  EXPECT_EQ(line(b, 1)->shown_text(), " ---: hello Bob");
  EXPECT_EQ(avatar(b, a.uid)->chat_expression_sprite, 2);
  EXPECT_EQ(chat_messages(b.g())->chat_unread_count, 2);
  run_all(25);
  shot(b, "chat_folded_unread_and_expression_on_tile");
  // What was read is deleted from the inbox, and later readings show nothing twice.
  ASSERT_TRUE(run_all_until([&] { return inbox("P2").is_null(); }, 300));
  run_all(250);
  EXPECT_EQ(lines(b), 2u);
  auto* bpanel = b.g().first<Obj_Chat_controller>();
  test::tap_room(b.g(), bpanel->x + 20, bpanel->y);
  run_all(70);
  EXPECT_EQ(chat_messages(b.g())->chat_unread_count, 0);
  shot(b, "chat_open_two_lines");
}

TEST_F(ChatOnServer, AMessagePushedDuringAReadIsShownAtTheNextReading) {
  Player& a = add_player("Ana", 30);
  Player& b = add_player("Bob", 30);
  enter_match(a, b);
  // B's screen does not read by itself until the end: this test makes the readings.
  b.g().destroy_all<InteractionPoller>();
  chat(a).send_text("first");
  ASSERT_TRUE(run_all_until([&] { return line(a, 0)->delivery == ChatDelivery::delivered; }, 300));
  // B's reading holds only the first message; the second is pushed before B deletes.
  const json reading = db("Matchmaking/Games/" + context_ + "/interaction/chat");
  ASSERT_EQ(reading["P2"].size(), 1u);
  chat(a).send_text("second");
  ASSERT_TRUE(run_all_until([&] { return line(a, 0)->delivery == ChatDelivery::delivered; }, 300));
  b.g().make_current();
  Script_Chat_recv(b.g(), reading);
  ASSERT_EQ(lines(b), 1u);
  ASSERT_TRUE(run_all_until([&] { return inbox("P2").size() == 1u; }, 300)) << inbox("P2").dump();
  EXPECT_EQ(inbox("P2").begin().value(), "second") << "only the message read was deleted";
  b.g().create<InteractionPoller>(0, 0, 0);  // the next reading
  ASSERT_TRUE(run_all_until([&] { return lines(b) == 2u; }, 300));
  EXPECT_EQ(line(b, 0)->text, "second");
  EXPECT_EQ(line(b, 1)->text, "first");
}

TEST_F(ChatOnServer, APlayerUnderEighteenSeesTheNoticeForEachTextButStillSeesExpressions) {
  Player& a = add_player("Ana", 30);
  Player& b = add_player("Kid", 17);
  enter_match(a, b);
  chat(a).send_text("one");
  chat(a).send_text("two");
  chat(a).send_expression(7);
  ASSERT_TRUE(run_all_until([&] { return lines(b) >= 2 && avatar(b, a.uid)->chat_expression_on == 1; }, 400));
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(line(b, i)->text, kChatDisabledNotice);
    EXPECT_EQ(line(b, i)->color, kChatNoticeColor);
  }
  EXPECT_EQ(avatar(b, a.uid)->chat_expression_sprite, 7);
  // And the under-18 player's own texts are not sent.
  Obj_Chat_conversation_text& own = chat(b).send_text("hi");
  EXPECT_EQ(own.text, kChatDisabledNotice);
  EXPECT_EQ(b.g().count<Obj_Chat_delivery>(), 0);
}

TEST_F(ChatOnServer, WithTheServerStoppedAMessageIsMarkedNotDeliveredAndSendingAgainDeliversIt) {
  Player& a = add_player("Ana", 30);
  Player& b = add_player("Bob", 30);
  enter_match(a, b);
  server_.stop();
  Obj_Chat_conversation_text& l = chat(a).send_text("anyone?");
  const InstanceId id = l.id();
  auto state = [&] { return a.g().find<Obj_Chat_conversation_text>(id)->delivery; };
  ASSERT_TRUE(run_all_until([&] { return state() == ChatDelivery::failed; }, 900));
  server_.restart();  // on a new port: both games follow it
  for (Player* p : {&a, &b}) {
    Settings s = p->g().settings();
    s.point_at_server(server_.base_url());
    p->g().set_settings(s);
  }
  // The screen's listener was made with the old address: B's screen listens anew.
  b.g().destroy_all<InteractionPoller>();
  b.g().create<InteractionPoller>(0, 0, 0);
  // Sending again: a tap on the line in the open panel.
  auto* panel = a.g().first<Obj_Chat_controller>();
  test::tap_room(a.g(), panel->x + 20, panel->y);
  run_all(70);
  shot(a, "chat_not_delivered");
  auto* list = a.g().find<Obj_Scroll>(chat_messages(a.g())->scroll);
  test::tap_room(a.g(), list->x + 100, a.g().find<Obj_Chat_conversation_text>(id)->y + 20);
  EXPECT_EQ(state(), ChatDelivery::sending);
  ASSERT_TRUE(run_all_until([&] { return state() == ChatDelivery::delivered; }, 600));
  ASSERT_TRUE(run_all_until([&] { return lines(b) == 1u; }, 400));
  EXPECT_EQ(line(b, 0)->text, "anyone?");
}

TEST_F(ChatOnServer, AMessageStoredWhoseAnswersWereLostIsSentAgainUnderItsKeyAndShownOnce) {
  Player& a = add_player("Ana", 30);
  Player& b = add_player("Bob", 30);
  FaultProxy proxy(server_.base_url());
  repoint(a, proxy.base_url());
  enter_match(a, b);
  // Every write of A's message is stored, but each answer says 500.
  proxy.add_rule({.path_contains = "/interaction/chat/P2/", .fault = Fault::forward_then_reply, .status = 500,
                  .body = R"({"error":"internal"})", .method = "PUT"});
  const InstanceId id = chat(a).send_text("only once").id();
  auto state = [&] { return a.g().find<Obj_Chat_conversation_text>(id)->delivery; };
  ASSERT_TRUE(run_all_until([&] { return state() == ChatDelivery::failed; }, 900));
  ASSERT_TRUE(run_all_until([&] { return lines(b) == 1u; }, 400)) << "B has it already";
  proxy.clear_rules();
  tap_line(a, id);
  EXPECT_EQ(state(), ChatDelivery::sending);
  ASSERT_TRUE(run_all_until([&] { return state() == ChatDelivery::delivered; }, 300));
  // Two more of B's readings: the message stays one line.
  run_all(300);
  EXPECT_EQ(lines(b), 1u);
  EXPECT_EQ(line(b, 0)->text, "only once");
  std::set<std::string> written;
  for (const std::string& r : proxy.requests())
    if (r.rfind("PUT ", 0) == 0 && r.find("/interaction/chat/P2/") != std::string::npos) written.insert(r);
  EXPECT_EQ(written.size(), 1u) << "every attempt and the resend write the key the first attempt chose";
}

TEST_F(ChatOnServer, AMessageWhoseDeleteFailedIsDeletedAtTheNextReadingAndNotShownAgainOnReturn) {
  Player& a = add_player("Ana", 30);
  Player& b = add_player("Bob", 30);
  FaultProxy proxy(server_.base_url());
  repoint(b, proxy.base_url());
  enter_match(a, b);
  // Every delete of the message fails while B is on the screen; a member that is no text sits
  // beside it.
  proxy.add_rule({.path_contains = "/interaction/chat/P2/-Nz1", .status = 503, .body = "{}", .method = "DELETE"});
  db_put("Matchmaking/Games/" + context_ + "/interaction/chat/P2", json{{"-Nz1", "hello"}, {"-Nz9", 42}});
  auto deletes = [&] {
    int n = 0;
    for (const std::string& r : proxy.requests()) n += r.find("DELETE ") == 0 && r.find("/-Nz1.json") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(run_all_until([&] { return lines(b) == 1u; }, 300));
  EXPECT_TRUE(run_all_until([&] { return !inbox("P2").contains("-Nz9"); }, 60)) << "the number is deleted at once";
  // The first delete gives up after its five attempts; the next reading deletes again.
  ASSERT_TRUE(run_all_until([&] { return deletes() >= 6; }, 600)) << deletes();
  EXPECT_EQ(lines(b), 1u) << "read again, not shown again";
  EXPECT_TRUE(inbox("P2").contains("-Nz1"));
  // B leaves the match and comes back; now the delete goes through.
  b.g().room_goto(kRoomMenu);
  run_all(5);
  proxy.clear_rules();
  b.g().room_goto("Room_Game_online");
  ASSERT_TRUE(run_all_until([&] { return chat_messages(b.g()) != nullptr; }, 30));
  ASSERT_TRUE(run_all_until([&] { return inbox("P2").is_null(); }, 400)) << "deleted at the first reading";
  run_all(150);
  EXPECT_EQ(lines(b), 0u) << "a message shown once is not shown again";
  EXPECT_EQ(chat_messages(b.g())->chat_unread_count, 0);
}

}  // namespace
}  // namespace dd::test
