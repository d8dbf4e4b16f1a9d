// dd-safety-shots OUT_DIR: writes screenshots of what a player sees of other players and of a
// match that fails, with two headless games against a fresh droplane-server at 720 x 1280: a
// player under 18 with the opponent's tile and a notice banner (the hidden photo), a hostile
// name on a tile, the lost connection on the status line, and "This match no longer exists".
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "art/notify/notify_art.h"
#include "backend/backend.h"
#include "base/help.h"
#include "online/match/online_match.h"
#include "online/notify/notify.h"
#include "runtime/log/log.h"
#include "tests/support/headless_game.h"
#include "store/profile.h"
#include "tests/online/match/two_games.h"
#include "online/match/match_context.h"

using namespace dd;
using namespace dd::test;

namespace {

// A 1 x 1 PNG picture.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x04"
    "\x00\x00\x00\xb5\x1c\x0c\x02\x00\x00\x00\x0b\x49\x44\x41\x54\x78\xda\x63\x64\x60\x00\x00\x00\x06\x00\x02"
    "\x30\x81\xd0\x2f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);
const std::string kHostileName = "Bo\n\xE2\x80\xAEgnp.exe\r\n\xE2\x81\xA6Zzzzzzzzzzzzzzzz";

void shot(Player& p, const std::string& path) {
  p.g().tick();
  if (!p.g().save_screenshot(path)) std::cerr << "cannot write " << path << "\n";
  else std::cout << path << "\n";
}

// Frames with real time between them, for the storage client's own connections.
void real_frames(Player& a, Player& b, int n) {
  for (int i = 0; i < n; ++i) {
    frames_both(a, b, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (dd::answer_help(argc, argv, "usage: dd-safety-shots OUT_DIR: plays one online match between a player under 18 and a player with a hostile name against a droplane-server of its own and writes screenshots of the tile, the banner, the lost connection and the deleted match into OUT_DIR (DD_VERBOSE=1 shows the games' debug lines)"))
    return 0;
  if (!std::getenv("DD_VERBOSE")) dd::set_log_sink([](std::string_view) {});
  if (argc != 2) {
    std::cerr << "usage: dd-safety-shots OUT_DIR\n";
    return 2;
  }
  const std::string out = argv[1];
  auto server = std::make_unique<test::ServerProcess>();
  auto a = make_player(server->base_url(), "Ana", 720, 1280, true);
  auto b = make_player(server->base_url(), "Bo", 720, 1280, true);
  register_notify_art(a->g());
  run_both(*a, *b, [&] { return in_menu_signed_in(*a) && in_menu_signed_in(*b); });
  // The boxes of the start (a new account for a new player) are closed with Enter.
  for (Player* p : {a.get(), b.get()})
    for (int i = 0; i < 3; ++i) dd::test::tap_key(p->g(), kKeyEnter);
  // a is 15; b has uploaded a picture of its own and has a hostile name.
  auto profile = load_profile(a->g());
  (*profile)["age"] = 15;
  save_profile(a->g(), *profile);
  b->g().make_current();
  b->g().save_folder().write_text("upload.png", kPng);
  Firebase_Storage_Upload("upload.png", "/" + b->uid() + ".png");
  real_frames(*a, *b, 200);
  admin_put(*server, "Users/" + b->uid() + "/name", nlohmann::json(kHostileName).dump());
  admin_put(*server, "Users/" + a->uid() + "/name", nlohmann::json("An\na\xE2\x80\xAE" "evil\tname that goes on").dump());
  test::http_request("DELETE", server->db_url("Users/" + b->uid() + "/photo", server->admin_query()));

  const nlohmann::json node = {{"P1", a->uid()}, {"P2", b->uid()},
                               {"match", {{"playerStarter", a->uid()}, {"playerTurn", a->uid()}, {"lastUpdate", 1}}}};
  admin_put(*server, "Matchmaking/Games/SHOTSAFE", node.dump());
  for (Player* p : {a.get(), b.get()}) {
    online_match_choice(p->g()).context = "SHOTSAFE";
    p->g().room_goto(kRoomGameOnlineName);
  }
  run_both(*a, *b, [&] { return droplane_controller(a->g()) && droplane_controller(b->g()); });
  real_frames(*a, *b, 200);
  for (Player* p : {a.get(), b.get()})
    p->g().for_each<Obj_Popup_system>([](Obj_Popup_system& popup) {
      popup.leave(dynamic_cast<Obj_Popup_ask*>(&popup) ? 1 : 0);
    });
  real_frames(*a, *b, 60);
  a->g().make_current();
  Script_Notifications_inGame(a->g(), nlohmann::json{{"context", "OTHERKEY"}, {"player", kHostileName}, {"uid", b->uid()}}.dump());
  real_frames(*a, *b, 40);
  shot(*a, out + "/minor-tile-and-banner.png");
  shot(*b, out + "/hostile-name-on-tile.png");

  // The server goes away: the status line says so within seconds.
  const int port = server->port();
  const std::string data_dir = server->data_dir();
  server->stop();
  run_both(*a, *b, [&] { return droplane_controller(b->g())->status_text() == kConnectionLostText; }, 600);
  shot(*b, out + "/connection-lost.png");

  // It comes back, and a deletes the match: b is told and goes back to the menu.
  test::ServerOptions again;
  again.data_dir = data_dir;
  again.extra_args = {"--port", std::to_string(port)};
  server = std::make_unique<test::ServerProcess>(again);
  run_both(*a, *b, [&] { return droplane_controller(b->g())->status_text() == "Waiting Move"; }, 600);
  test::http_request("DELETE", server->db_url("Matchmaking/Games/SHOTSAFE", server->admin_query()));
  run_both(*a, *b, [&] { return b->g().room() == "Room_Menu"; }, 600);
  run_both(*a, *b, [] { return false; }, 30);
  shot(*b, out + "/match-no-longer-exists.png");
  return 0;
}
