// dd-online-shots OUT_DIR: plays the code exchange and two short matches between two headless
// games against a fresh droplane-server and writes screenshots of each stage, at 720 x 1280 and
// 1280 x 720: the vs-friends section (own code, searching, error), the match with both tiles,
// presence bars, the nudge popup and the three result popups.
#include <cstdlib>
#include <iostream>

#include "backend/backend.h"
#include "base/help.h"
#include "online/match/online_match.h"
#include "online/matchmaking/matchmaking.h"
#include "runtime/log/log.h"
#include "shell/autoplay/autoplay.h"
#include "shell/menu/vs_friends.h"
#include "tests/online/match/two_games.h"
#include "online/match/match_context.h"

using namespace dd;
using namespace dd::test;

namespace {

void shot(Player& p, const std::string& path) {
  // The tick draws the current state before the picture is taken, and it moves only this player's
  // game on by one frame.
  p.g().tick();
  if (!p.g().save_screenshot(path)) std::cerr << "cannot write " << path << "\n";
  else std::cout << path << "\n";
}

// Plays all stages in one go on a server of its own. The order matters: b joins with the code a
// opened in the first stage, and the draw at the end reuses both players. Conditions that are
// never true serve as plain pauses of the given number of frames.
void shots_at(const std::string& out, int w, int h) {
  test::ServerProcess server;
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  auto a = make_player(server.base_url(), "Ana", w, h);
  auto b = make_player(server.base_url(), "Bo", w, h);
  run_both(*a, *b, [&] { return in_menu_signed_in(*a) && in_menu_signed_in(*b); });
  a->g().first<Obj_ButtonsSection_vsFriends>()->press();
  // The code can be on screen before its listener exists; a friend's key is noticed only through
  // the listener.
  run_one(*a, [&] { return code_owner(a->g()) && code_owner(a->g())->MyCodeListener != kNoone; });
  run_one(*a, [] { return false; }, 60);
  shot(*a, out + "/friends-own-code-" + size + ".png");

  b->g().first<Obj_ButtonsSection_vsFriends>()->press();
  run_one(*b, [] { return false; }, 60);
  join_friend_code(b->g(), "ZZZZ");
  // Nobody owns this code, so the search gives up by itself. The error text stays for only two
  // seconds, which is why the picture follows a few frames later.
  run_one(*b, [&] { return !b->g().exists<Obj_MatchMaking_searchCode>(); }, 2500);
  run_one(*b, [] { return false; }, 5);
  shot(*b, out + "/friends-error-" + size + ".png");
  join_friend_code(b->g(), code_owner(a->g())->code);
  // Only b's game runs here. The owner's game stands still and cannot answer, so the search is
  // still going on when the picture is taken.
  run_one(*b, [] { return false; }, 20);
  shot(*b, out + "/friends-searching-" + size + ".png");

  // With both games running again the owner can answer, and the wait lasts until both have a
  // board.
  run_both(*a, *b, [&] { return online_controller(a->g()) && droplane_controller(a->g()) && droplane_controller(b->g()); });
  run_both(*a, *b, [&] { return a->g().exists<Obj_Popup_nudge>(); }, 200);
  // The owner enters: its statistics card of the first meeting closes, the nudge stays.
  run_both(*a, *b, [] { return false; }, 120);
  // Visits popups of all kinds through their base type and tells the nudge apart by a cast.
  a->g().for_each<Obj_Popup_system>([](Obj_Popup_system& p) {
    if (!dynamic_cast<Obj_Popup_nudge*>(&p)) p.leave(0);
  });
  run_both(*a, *b, [] { return false; }, 60);
  shot(*a, out + "/match-nudge-" + size + ".png");
  for (Player* p : {a.get(), b.get()})
    p->g().for_each<Obj_Popup_system>([](Obj_Popup_system& popup) {
      popup.leave(dynamic_cast<Obj_Popup_ask*>(&popup) ? 1 : 0);
    });
  run_both(*a, *b, [] { return false; }, 200);  // heartbeats read: both presence bars
  shot(*b, out + "/match-tiles-bars-" + size + ".png");

  a->g().create<Obj_autoplay>(0, 0)->level = 1;
  b->g().create<Obj_autoplay>(0, 0)->level = 4;
  run_both(*a, *b, [&] {
    return a->g().exists<Obj_Popup_online_result>() && b->g().exists<Obj_Popup_online_result>();
  }, 8000);
  run_both(*a, *b, [] { return false; }, 40);
  for (Player* p : {a.get(), b.get()}) {
    // The file name follows the popup on this screen, not the autoplay level, since either player
    // may win.
    const bool won = p->g().exists<Obj_Popup_winner_vsOnline>();
    shot(*p, out + (won ? "/result-win-" : "/result-loss-") + size + ".png");
  }

  // A draw: a board one move from full, entered by both.
  const nlohmann::json board = {"121110", "211210", "212122", "212221", "121112", "221212", "112212"};
  // Each string is a column from the bottom up, with 0 for an empty cell. Of the 42 cells 40 are
  // filled; a's last move into column 1 makes 41, and b's move into column 0 fills the board.
  const nlohmann::json node = {{"P1", a->uid()},
                               {"P2", b->uid()},
                               {"match",
                                {{"playerStarter", a->uid()},
                                 {"playerTurn", b->uid()},
                                 {"lastUpdate", 5},
                                 {"board", board},
                                 {"lastMove", {{"row", 1}, {"player", a->uid()}}}}}};
  // The game has to be stored before the rooms are entered, because both screens start from this
  // record.
  admin_put(server, "Matchmaking/Games/SHOTDRAW", node.dump());
  for (Player* p : {a.get(), b.get()}) {
    online_match_choice(p->g()).context = "SHOTDRAW";
    p->g().room_goto(kRoomGameOnlineName);
  }
  // No column is tapped here, so the filling move has to come from the Obj_autoplay that b was
  // given above.
  run_both(*a, *b, [&] { return b->g().exists<Obj_Popup_draw_vsOnline>(); }, 3000);
  run_both(*a, *b, [] { return false; }, 40);
  shot(*b, out + "/result-draw-" + size + ".png");
}

}  // namespace

int main(int argc, char** argv) {
  if (dd::answer_help(argc, argv, "usage: dd-online-shots OUT_DIR: plays the vs-friends section and an online match against a droplane-server of its own and writes their screenshots at 720x1280 and 1280x720 into OUT_DIR (DD_VERBOSE=1 shows the games' debug lines)"))
    return 0;
  // An empty sink drops the games' log lines, so the output holds the paths of the pictures. It is
  // set before the first game is made.
  if (!std::getenv("DD_VERBOSE")) dd::set_log_sink([](std::string_view) {});
  if (argc != 2) {
    std::cerr << "usage: dd-online-shots OUT_DIR\n";
    return 2;
  }
  // Each call builds a new server and new players, so nothing from the portrait run reaches the
  // landscape one.
  shots_at(argv[1], 720, 1280);
  shots_at(argv[1], 1280, 720);
  return 0;
}
