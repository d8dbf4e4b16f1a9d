#pragma once
// A headless game with a stand-in for the online match screen: the game controller of a match
// between "me" (P1) and "opp" (P2), two plain avatars, and the chat. The backend points at a
// port where nothing listens, unless a test points it elsewhere.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "art/match/match_art.h"
#include "art/social/social_art.h"
#include "match/core/match_core.h"
#include "match/screen/match_screen.h"
#include "online/chat/chat.h"
#include "runtime/config/settings.h"
#include "runtime/files/protected_map.h"
#include "tests/support/headless_game.h"
#include "store/profile.h"
#include "ui/view_scaling.h"
#include "online/match/match_context.h"

namespace dd::test {

/// An avatar that shows chat expressions as the online tile does.
class ChatTestAvatar : public Obj_Player {
 public:
  void on_draw() override {
    Obj_Player::on_draw();
    Script_Chat_expression_draw(*this, x, y);
  }
};

inline constexpr const char* kChatTestRoom = "Room_Game_online";

class ChatGame : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("dd-chat-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    GameOptions o = test::headless_options(720, 1280, 5);
    o.data_dir = dir_.string();
    game_ = std::make_unique<Game>(o);
    game_->make_current();
    Settings s = Settings::defaults();
    s.point_at_server(server_url());
    game_->set_settings(s);
    register_match_art(*game_);
    register_social_art(*game_);
    game_->registration<MatchScreenHooks>().online_avatar = [](Game& g, double x, double y) -> Obj_Player* {
      return g.create<ChatTestAvatar>(x, y, 0);
    };
    game_->add_room({.name = kChatTestRoom, .width = 720, .height = 1400, .background = Color::hex(0x1B1F3B),
                     .setup = [this](Game& g) {
                       g.create<Obj_viewController>(0, 0, 0);
                       auto* intent = g.create<Obj_intent>(0, 0, 0);
                       intent->json = Scr_Droplane_init(my_uid(), other_uid(), my_uid(), my_uid()).dump();
                       g.create<Obj_Droplane_controller>(0, 0, 0);
                       create_chat(g);
                       chat_messages(g)->myUid = my_uid();
                     }});
    online_match_choice(*game_).context = "ctx1";
  }
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  virtual std::string server_url() const { return "http://127.0.0.1:1"; }
  virtual std::string my_uid() const { return "me"; }
  virtual std::string other_uid() const { return "opp"; }

  Game& g() { return *game_; }
  /// Writes a screenshot when DD_SCREENSHOT_DIR names a folder (for looking at the screen).
  void maybe_screenshot(const std::string& name) {
    if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) game_->save_screenshot(std::string(dir) + "/" + name + ".png");
  }
  void enter() {
    g().start(kChatTestRoom);
    g().tick();
  }
  /// Writes the profile file with an age and a chat setting (absent when negative).
  void set_profile(int age, int chat) {
    ProtectedMap map = {{"name", "Me"}};
    if (age >= 0) map["age"] = age;
    if (chat >= 0) map["chat"] = chat;
    ASSERT_TRUE(save_profile(g(), map));
  }
  Obj_Chat_messages& messages() { return *chat_messages(g()); }
  Obj_Chat_conversation_text* line(std::size_t i) {
    return i < messages().chat_list.size() ? g().find<Obj_Chat_conversation_text>(messages().chat_list[i]) : nullptr;
  }
  Obj_Player* avatar(const std::string& uid) {
    for (Obj_Player* p : g().all<Obj_Player>())
      if (p->uid == uid) return p;
    return nullptr;
  }
  /// Presses the tab and waits until the panel has arrived.
  void open_panel() {
    auto* panel = g().first<Obj_Chat_controller>();
    test::tap_room(g(), panel->x + 20, panel->y);
    test::tick_frames(g(), 70);
  }

  std::unique_ptr<Game> game_;
  std::filesystem::path dir_;
};

}  // namespace dd::test
