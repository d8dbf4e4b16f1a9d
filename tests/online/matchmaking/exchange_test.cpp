// The code exchange between two games, entering the match, and the first meeting.
#include <regex>

#include "online/contacts/contacts_file.h"
#include "online/match/online_match.h"
#include "online/matchmaking/matchmaking.h"
#include "profile/statistics.h"
#include "shell/menu/vs_friends.h"
#include "tests/online/match/two_games.h"

namespace dd::test {
namespace {

// The database requests of the exchange in the order the server saw them (from its access log).
std::vector<std::string> exchange_requests(const std::string& log, const std::string& code, const std::string& key) {
  std::vector<std::string> out;
  const std::regex line("(GET|PUT|DELETE|POST) /db/Matchmaking/(?:(Codes/" + code + ")|Games/" + key +
                        "(/P1|/P2)?)\\.json");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    std::string what = (*it)[1].str() + " " + ((*it)[2].matched ? "code" : "match" + (*it)[3].str());
    out.push_back(what);
  }
  return out;
}

class CodeExchange : public TwoGames {};

TEST_F(CodeExchange, JoinerBecomesP1BothEnterTheSameMatchAndTheOwnerIsOfferedTheNudge) {
  Player& owner = *a;
  Player& joiner = *b;
  owner.g().first<Obj_ButtonsSection_vsFriends>()->press();
  ASSERT_TRUE(run_one(owner, [&] { return code_owner(owner.g()) && code_owner(owner.g())->MyCodeListener != kNoone; }));
  const std::string code = code_owner(owner.g())->code;
  ASSERT_EQ(code.size(), 4u);
  // A key left by an earlier owner of the same code is cleared before the owner listens.
  run_one(owner, [] { return false; }, 40);
  EXPECT_TRUE(owner.g().drawn().has_text(code));

  ASSERT_TRUE(join_friend_code(joiner.g(), code));
  EXPECT_TRUE(joiner.g().exists<Obj_MatchMaking_searchCode>());
  run_one(joiner, [] { return false; }, 2);
  EXPECT_TRUE(joiner.g().drawn().has_text("Searching") || joiner.g().drawn().has_text("S"));

  ASSERT_TRUE(run_both(owner, joiner, [&] {
    return online_controller(owner.g()) && online_controller(joiner.g()) && droplane_controller(owner.g()) &&
           droplane_controller(joiner.g());
  }));
  const std::string key = online_controller(joiner.g())->context;
  EXPECT_EQ(key.size(), 8u);
  EXPECT_EQ(online_controller(owner.g())->context, key);
  EXPECT_FALSE(code_owner(owner.g()));  // gone once the online screen has started
  EXPECT_EQ(admin_get(*server, "Matchmaking/Codes/" + code), "null");

  const auto* c_owner = droplane_controller(owner.g());
  const auto* c_joiner = droplane_controller(joiner.g());
  EXPECT_EQ(c_joiner->P1, joiner.uid());
  EXPECT_EQ(c_joiner->P2, owner.uid());
  EXPECT_EQ(c_owner->P1, joiner.uid());
  EXPECT_EQ(c_joiner->playerTurn, joiner.uid());
  EXPECT_TRUE(owner.g().exists<Obj_Popup_nudge>());
  EXPECT_FALSE(joiner.g().exists<Obj_Popup_nudge>());

  // The exchange in its order: the owner clears its entry; the joiner creates the match and
  // leaves its key; the owner clears the entry again and writes P2; each side watches the other.
  const auto seen = exchange_requests(server->output(), code, key);
  auto first = [&](const std::string& what, std::size_t from = 0) {
    for (std::size_t i = from; i < seen.size(); ++i)
      if (seen[i] == what) return i;
    return seen.size();
  };
  const std::size_t clear = first("DELETE code"), create = first("PUT match"), leave = first("PUT code"),
                    clear_again = first("DELETE code", clear + 1), join = first("PUT match/P2");
  EXPECT_LT(clear, create) << ::testing::PrintToString(seen);
  EXPECT_LT(create, leave) << ::testing::PrintToString(seen);
  EXPECT_LT(leave, clear_again) << ::testing::PrintToString(seen);
  EXPECT_LT(clear_again, seen.size()) << ::testing::PrintToString(seen);
  EXPECT_LT(leave, join) << ::testing::PrintToString(seen);
  EXPECT_LT(create, first("PUT match/P1")) << ::testing::PrintToString(seen);
  EXPECT_LT(first("GET match/P2"), seen.size());
  EXPECT_LT(join, first("GET match/P1", join)) << ::testing::PrintToString(seen);

  // The first meeting opens each opponent's statistics once and puts them first in the contacts.
  ASSERT_TRUE(run_both(owner, joiner, [&] {
    return owner.g().exists<Obj_Popup_statistics>() && joiner.g().exists<Obj_Popup_statistics>();
  }, 600));
  frames_both(owner, joiner, 60);
  for (Player* p : {&owner, &joiner}) {
    int opened = 0;
    p->g().for_each<Obj_Player_online>([&](Obj_Player_online& t) { opened += t.statistics_opened; });
    EXPECT_EQ(opened, 1);
    const std::string other = p == &owner ? joiner.uid() : owner.uid();
    const auto contacts = load_contacts(p->g().save_folder());
    ASSERT_FALSE(contacts.empty());
    EXPECT_EQ(contacts.front(), other);
  }
  // The tiles show the names from the user nodes.
  EXPECT_TRUE(owner.g().drawn().has_text("Bo"));
  EXPECT_TRUE(joiner.g().drawn().has_text("Ana"));
}

}  // namespace
}  // namespace dd::test
