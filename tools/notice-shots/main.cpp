// Writes pictures of the banner over the menu ("Your turn", "New message"), the iOS permission
// popups, the result popup with its share button and the share card it opens over the finished
// match into a folder:
//   dd-notice-shots OUT_DIR
// The game runs headless and offline, with its save folder in OUT_DIR/save.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "art/match/match_art.h"
#include "art/menu/menu_art.h"
#include "art/notify/notify_art.h"
#include "art/profile/profile_art.h"
#include "art/social/social_art.h"
#include "base/help.h"
#include "match/screen/match_screen.h"
#include "online/notify/notify.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/log/log.h"
#include "runtime/platform/platform.h"
#include "tests/support/headless_game.h"
#include "shell/menu/menu.h"
#include "shell/share/share.h"
#include "shell/start/start.h"
#include "store/profile.h"
#include "ui/popup/popup.h"
#include "ui/popup/share_button.h"

namespace fs = std::filesystem;
using namespace dd;

namespace {

std::unique_ptr<Game> make_game(const fs::path& save, PlatformName platform) {
  GameOptions options = test::headless_options();
  options.data_dir = save.string();
  auto game = std::make_unique<Game>(options);
  Settings settings = Settings::defaults();
  settings.point_at_server("http://127.0.0.1:9");  // offline: nothing answers
  game->set_settings(settings);
  game->platform().set_name(platform);
  register_match_art(*game);
  register_menu_art(game->sprites());
  register_profile_art(*game);
  register_social_art(*game);
  register_notify_art(*game);
  register_match_screen(*game);
  install_share_card(*game);
  register_menu_room(*game);
  register_start_rooms(*game);
  game->make_current();
  save_profile(*game, {{"name", "Bo"}, {"photo", "Sprite_profile_1"}});
  return game;
}

bool shot(Game& g, const fs::path& file) {
  if (!g.save_screenshot(file.string())) {
    std::cerr << "cannot write " << file << "\n";
    return false;
  }
  std::cout << file.string() << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (dd::answer_help(argc, argv, "usage: dd-notice-shots OUT_DIR: draws the notice banners over the menu, the push permission popups, a result popup with its share button and its share card into PNG files in OUT_DIR (DD_VERBOSE=1 shows the games' debug lines)"))
    return 0;
  if (!std::getenv("DD_VERBOSE")) dd::set_log_sink([](std::string_view) {});
  if (argc != 2) {
    std::cerr << "usage: dd-notice-shots OUT_DIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out / "save");
  bool ok = true;
  {
    auto game = make_game(out / "save", PlatformName::desktop);
    Game& g = *game;
    g.start("Room_Menu");
    test::tick_frames(g, 40);
    // The pictures the online match screen would have cached for these two opponents.
    g.sprites().save_png(g.sprites().find("Sprite_profile_3"), 0, (out / "save" / "u-ana.png").string());
    g.sprites().save_png(g.sprites().find("Sprite_profile_4"), 0, (out / "save" / "u-carlos.png").string());
    Script_Notifications_inGame(g, R"({"context":"Ab3dE5gHkL","player":"Ana","uid":"u-ana"})");
    Script_Notifications_inGame(g, R"({"context":"Zx8Cv7Bn6M","player":"Carlos","uid":"u-carlos","isMessage":true})");
    test::tick_frames(g, 30);
    ok &= shot(g, out / "banner_your_turn_and_new_message.png");
    test::tick_frames(g, 60);
    ok &= shot(g, out / "banner_compressed.png");
    Script_Notifications_inGame(g, R"({"context":"Ab3dE5gHkL","player":"Ana","uid":"u-ana","isMessage":true})");
    test::tick_frames(g, 30);
    ok &= shot(g, out / "banner_new_message_back.png");
  }
  {
    auto game = make_game(out / "save_ios", PlatformName::ios);
    Game& g = *game;
    g.start("Room_Menu");
    test::tick_frames(g, 40);
    g.destroy_all<Obj_Popup>();
    g.create<Obj_Popup_FCM_iOS_permissions>(0, 0);
    test::tick_frames(g, 40);
    ok &= shot(g, out / "ios_permission_popup.png");
    g.destroy_all<Obj_Popup>();
    g.create<Obj_Popup_FCM_iOS_permissions_how>(0, 0);
    test::tick_frames(g, 40);
    ok &= shot(g, out / "ios_permission_how_popup.png");
  }
  {
    auto game = make_game(out / "save_match", PlatformName::desktop);
    Game& g = *game;
    g.start("Room_Game");
    test::tick_frames(g, 5);
    Obj_Droplane_controller* c = droplane_controller(g);
    // A finished match: four in a column for the starter, the other player beside it.
    for (int col : {3, 4, 3, 4, 3, 4, 3}) {
      c->Scr_Droplane_move(col);
      test::tick_frames(g, 45);
    }
    test::tick_frames(g, 40);
    ok &= shot(g, out / "result_popup_with_share_button.png");
    // The share button: the card captures the screen and slides in, the popup stands aside.
    if (auto* popup = g.first<Obj_Popup_guess_result>()) {
      const auto [bx, by] = PopupShareButton::centre(*popup);
      test::tap_gui(g, bx, by);
    }
    test::tick_frames(g, 90);
    ok &= shot(g, out / "share_card_over_finished_match.png");
  }
  return ok ? 0 : 1;
}
