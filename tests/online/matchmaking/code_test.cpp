// The code alphabet: which characters a draw gives and how often.
#include <gtest/gtest.h>

#include <map>

#include "online/matchmaking/matchmaking.h"
#include "tests/support/headless_game.h"

namespace dd {
namespace {

TEST(CodeAlphabet, EachDrawGivesTheCharacterOfTheTable) {
  const std::string table = "123466789QQWERTYUIPPADDFGHJKLZXCVBNM";
  for (int draw = 0; draw < 36; ++draw) EXPECT_EQ(code_character(draw), table[draw]) << "draw " << draw;
  EXPECT_EQ(code_character(-1), '?');
  EXPECT_EQ(code_character(36), '?');
}

TEST(CodeAlphabet, CodesAndKeysHaveTheirLengthAndNeverHoldZeroFiveOOrS) {
  Game game(test::headless_options(64, 64, 7));
  game.make_current();
  std::map<char, int> seen;
  const int draws = 36 * 4000;
  for (int n = 0; n < draws / 4; ++n) {
    const std::string code = Script_MatchMaking_doCode(game, kFriendCodeChars);
    ASSERT_EQ(code.size(), 4u);
    for (char c : code) ++seen[c];
  }
  for (int n = 0; n < 200; ++n) {
    const std::string key = Script_MatchMaking_doCode(kMatchKeyChars);
    ASSERT_EQ(key.size(), 8u);
    EXPECT_EQ(key.find_first_of("05OS"), std::string::npos) << key;
  }
  EXPECT_EQ(seen.size(), 32u);
  for (char banned : {'0', '5', 'O', 'S', '?'}) EXPECT_EQ(seen.count(banned), 0u) << banned;
  // Each draw is 1 in 36; the doubled characters take two draws. 4000 expected per draw:
  // five standard deviations are about 310.
  for (const auto& [c, n] : seen) {
    const bool doubled = c == '6' || c == 'Q' || c == 'P' || c == 'D';
    const double expected = doubled ? 8000 : 4000;
    EXPECT_NEAR(n, expected, doubled ? 440 : 310) << c;
  }
}

}  // namespace
}  // namespace dd
