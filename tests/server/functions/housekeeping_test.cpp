// Matchmaking leftovers: which code entries and matches one sweep removes, and that the running
// server sweeps on its own.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/functions/housekeeping.h"
#include "tests/support/server_process.h"

namespace dd::server {
namespace {

using nlohmann::json;

// The function is called directly on a hand-made tree with a made-up current time, so the result
// does not depend on the clock.
TEST(Housekeeping, RemovesOldCodeEntriesAndOldMatchesWithoutASecondPlayerOnly) {
  // A day in milliseconds: 24 * 60 * 60 * 1000.
  const std::int64_t day = 86'400'000, now = 10 * day;
  const json root = {{"Matchmaking",
                      {{"Games",
                        {{"fresh-open", {{"P1", "a"}, {"match", {{"lastUpdate", now - 1000}}}}},
                         {"old-open", {{"P1", "a"}, {"match", {{"lastUpdate", now - day - 1}}}}},
                         {"no-time-open", {{"P1", "a"}}},
                         {"old-played", {{"P1", "a"}, {"P2", "b"}, {"match", {{"lastUpdate", now - 5 * day}}}}}}},
                       {"Codes",
                        {{"FRSH", "fresh-open"},
                         {"OLDM", "old-open"},
                         {"GONE", "not-there"},
                         {"TAKN", "old-played"},
                         {"BADV", 17}}}}},
                    {"Users", {{"a", {{"name", "A"}}}}}};
  // old-open is one millisecond past the limit. old-played is five days old but stays, because it
  // has a P2.
  std::vector<Write> writes = stale_matchmaking_deletions(root, now, day);
  std::vector<std::string> removed;
  for (const auto& w : writes) {
    // A deletion is expressed as a write of null.
    EXPECT_TRUE(w.value.is_null());
    removed.push_back(join_path(w.path));
  }
  std::sort(removed.begin(), removed.end());
  // A match without lastUpdate counts as old. OLDM goes along with its match, GONE points nowhere
  // and BADV is not a string; TAKN goes although its match stays.
  EXPECT_EQ(removed, (std::vector<std::string>{"Matchmaking/Codes/BADV", "Matchmaking/Codes/GONE", "Matchmaking/Codes/OLDM",
                                               "Matchmaking/Codes/TAKN", "Matchmaking/Games/no-time-open",
                                               "Matchmaking/Games/old-open"}));
  // An empty database gives no writes.
  EXPECT_TRUE(stale_matchmaking_deletions(json(), now, day).empty());
}

TEST(Housekeeping, TheServerSweepsOnItsOwnAfterTheConfiguredAge) {
  test::ServerOptions options;
  options.extra_args = {"--stale-after", "1"};
  test::ServerProcess server(options);
  const std::string admin = server.admin_query();
  // With no P2, this match becomes removable once its server-set time is old enough.
  ASSERT_EQ(test::http_request("PUT", server.db_url("Matchmaking/Games/k1", admin),
                               R"({"P1":"a","match":{"playerStarter":"a","playerTurn":"a","lastUpdate":{".sv":"timestamp"}}})")
                .status,
            200);
  ASSERT_EQ(test::http_request("PUT", server.db_url("Matchmaking/Codes/ABCD", admin), R"("k1")").status, 200);
  // The steady clock is unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::string left;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    left = test::http_request("GET", server.db_url("Matchmaking", admin)).body;
  } while (left != "null" && std::chrono::steady_clock::now() < deadline);
  // Emptied parents vanish, so null means that both the match and its code are gone; after a
  // timeout this shows what was left.
  EXPECT_EQ(left, "null");
}

}  // namespace
}  // namespace dd::server
