// The chat on the real online match screen: two games against one real droplane-server.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "art/social/social_art.h"
#include "online/chat/chat.h"
#include "online/match/online_match.h"
#include "tests/support/headless_game.h"
#include "store/profile.h"
#include "tests/online/match/two_games.h"

namespace dd::test {
namespace {

// Runs two signed-in games against one server process and checks that chat lines and an expression
// sent from one match screen turn up on the other. SetUp brings both players to the menu, then
// gives each game the social art, the chat and a saved profile before a match is entered. The test
// is one chain: a sends, b is stepped until everything has arrived, and b's popup, chat panel and
// line count are then checked in that state.
class ChatOnTheMatchScreen : public TwoGames {
 protected:
  void SetUp() override {
    // As the two-game set-up, at the design size so that the screenshots can be looked at.
    server = std::make_unique<test::ServerProcess>();
    a = make_player(server->base_url(), "Ana", 720, 1280);
    b = make_player(server->base_url(), "Bo", 720, 1280);
    ASSERT_TRUE(run_both(*a, *b, [&] { return in_menu_signed_in(*a) && in_menu_signed_in(*b); }));
    for (Player* p : {a.get(), b.get()}) {
      register_social_art(p->g());
      install_chat(p->g());
      ASSERT_TRUE(save_profile(p->g(), {{"name", p == a.get() ? "Ana" : "Bo"}, {"age", 30}, {"chat", 1},
                                         {"notifications", 0}, {"sound", 0}}));
    }
  }
  // The result is dereferenced unchecked, so call this only once the match screen has made the
  // chat.
  Obj_Chat_messages& chat(Player& p) {
    p.g().make_current();
    return *chat_messages(p.g());
  }
  // Null while no tile carries that uid, which the wait on b's screen allows for.
  Obj_Player_online* tile(Player& p, const std::string& uid) {
    for (auto* t : p.g().all<Obj_Player_online>())
      if (t->uid == uid) return t;
    return nullptr;
  }
};

TEST_F(ChatOnTheMatchScreen, TextsAndAnExpressionReachTheOtherScreenAndTheSendersTile) {
  enter_match("chat-on-screen");
  ASSERT_NE(chat_messages(a->g()), nullptr) << "the screen made the chat";
  ASSERT_NE(a->g().first<Obj_Chat_controller>(), nullptr);
  chat(*a).send_text("hello Bo");
  chat(*a).send_text("your move");
  chat(*a).send_expression(3);
  EXPECT_EQ(tile(*a, a->uid())->chat_expression_sprite, 3) << "the sender's own tile at once";
  // Waits for the texts and the expression together. The test is for two lines or more, so a
  // doubled line ends the wait and fails the exact count after it.
  ASSERT_TRUE(run_both(*a, *b, [&] {
    auto* t = tile(*b, a->uid());
    return chat_messages(b->g())->chat_list.size() >= 2 && t && t->chat_expression_on == 1;
  }, 600));
  const auto& lines = chat_messages(b->g())->chat_list;
  ASSERT_EQ(lines.size(), 2u);
  // The newest line comes first: "your move" was sent second and stands at index 0.
  EXPECT_EQ(b->g().find<Obj_Chat_conversation_text>(lines[0])->shown_text(), " ---: your move");
  EXPECT_EQ(b->g().find<Obj_Chat_conversation_text>(lines[1])->shown_text(), " ---: hello Bo");
  // Three things were sent but only the two texts count as unread.
  EXPECT_EQ(chat_messages(b->g())->chat_unread_count, 2);
  EXPECT_EQ(tile(*b, a->uid())->chat_expression_sprite, 3);
  // The tab ignores presses while a popup (the first meeting's statistics) stands over it.
  auto* panel = b->g().first<Obj_Chat_controller>();
  // Without a popup standing here, the ignored press below would prove nothing.
  ASSERT_TRUE(b->g().exists<Obj_Popup>());
  test::tap_room(b->g(), panel->x + 20, panel->y);
  EXPECT_EQ(panel->active, 0);
  close_popups(*b);
  ASSERT_TRUE(run_both(*a, *b, [&] { return !b->g().exists<Obj_Popup>(); }, 300));
  // The press that opens the panel is made only when the variable is set; otherwise the panel
  // stays closed to the end.
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) {
    frames_both(*a, *b, 20);
    b->g().save_screenshot(std::string(dir) + "/online_screen_expression_and_unread.png");
    test::tap_room(b->g(), panel->x + 20, panel->y);
    frames_both(*a, *b, 70);
    EXPECT_EQ(panel->active, 1);
    b->g().save_screenshot(std::string(dir) + "/online_screen_chat_open.png");
  }
  // Nothing arrives twice in later readings.
  frames_both(*a, *b, 300);
  EXPECT_EQ(chat_messages(b->g())->chat_list.size(), 2u);
}

}  // namespace
}  // namespace dd::test
