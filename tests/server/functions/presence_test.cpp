// The visible-players index: fresh players newest first, and old entries dropped once passed,
// so a query never looks at them again.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/functions/presence.h"

namespace dd::server {
namespace {

using nlohmann::json;

TEST(PresenceIndex, ListsFreshPlayersNewestFirstWithoutTheCaller) {
  PresenceIndex index;
  index.reset({{"old", 10}, {"a", 100}, {"b", 300}, {"c", 300}, {"me", 400}, {"text", "x"}});
  EXPECT_EQ(index.fresh(50, "me", 10), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(index.fresh(50, "me", 2), (std::vector<std::string>{"b", "c"}));
  index.set("a", 500);    // a new heartbeat moves the player up
  index.set("b", json());  // a removed entry leaves
  EXPECT_EQ(index.fresh(50, "", 10), (std::vector<std::string>{"a", "me", "c"}));
}

TEST(PresenceIndex, DropsEntriesOnceTheyAreTooOldSoLaterQueriesSkipThem) {
  PresenceIndex index;
  json many = json::object();
  for (int i = 0; i < 100000; ++i) many["gone" + std::to_string(i)] = i;
  many["here"] = 200000;
  index.reset(many);
  EXPECT_EQ(index.fresh(150000, "", 50), (std::vector<std::string>{"here"}));
  EXPECT_EQ(index.size(), 1u);
}

}  // namespace
}  // namespace dd::server
