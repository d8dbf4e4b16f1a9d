#pragma once
// Two headless games against one real droplane-server: each signs in on its own through the
// start-up rooms, and both are stepped in turn, waiting briefly for replies between frames.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/game.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace dd::test {

/// One player: a game with its own save folder, every room the program registers.
struct Player {
  test::TempDir save{"dd-online"};
  std::unique_ptr<Game> game;
  std::vector<std::string> messages;  ///< user messages shown ("Matchmaking Failed" ...)
  Game& g() { return *game; }
  std::string uid();
};

/// Makes a player named `name` whose profile exists, so the game goes straight to the menu; a
/// small picture unless a window size is given (screenshots); message boxes are answered at
/// once unless `show_messages` (screenshots of them).
std::unique_ptr<Player> make_player(const std::string& server_url, const std::string& name, int w = 180, int h = 320,
                                    bool show_messages = false);
/// Points a player's backend at another server address (after a restart on a new port).
void repoint(Player& p, const std::string& server_url);

/// Steps both games one frame at a time until done() holds or max_frames have run each.
bool run_both(Player& a, Player& b, const std::function<bool()>& done, int max_frames = 3000);
/// Steps both exactly n frames.
void frames_both(Player& a, Player& b, int n);
/// Steps one game until done() holds (the other one rests).
bool run_one(Player& p, const std::function<bool()>& done, int max_frames = 3000);

/// True once the player is signed in and the menu knows it.
bool in_menu_signed_in(Player& p);

/// GET of a database path as admin; the body ("null" when nothing is there).
std::string admin_get(const test::ServerProcess& server, const std::string& path);
/// PUT of a database path as admin; the status.
long admin_put(const test::ServerProcess& server, const std::string& path, const std::string& json);

/// Two players in the menu of one server, and a match between them entered by both.
class TwoGames : public ::testing::Test {
 protected:
  void SetUp() override;
  /// Makes a match node as admin (P1 = a, P2 = b, P1 starts) with an optional board and turn,
  /// then has both players enter it; waits until both show the board.
  void enter_match(const std::string& key, const nlohmann::json& match = nullptr);
  /// Closes every popup of a player by its second option where it has one (no), else OK.
  void close_popups(Player& p);
  /// Taps a column of a player's board.
  void tap_column(Player& p, int column);

  /// Set before SetUp (in a derived fixture's constructor) to start the server with these flags.
  std::vector<std::string> server_args;
  /// Set before SetUp: player a then talks to the server only through `proxy`, which counts
  /// and can fail a's requests.
  bool a_through_proxy = false;

  std::unique_ptr<test::ServerProcess> server;
  std::unique_ptr<test::FaultProxy> proxy;
  std::unique_ptr<Player> a, b;
};

}  // namespace dd::test
