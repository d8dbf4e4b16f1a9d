// The statistics popup and the texts of its card.
#include "profile/statistics.h"
#include "tests/support/ui_game.h"

namespace dd::test {
namespace {

// The share is cut, not rounded: 2 of 3 is 66.666 and shows 66.6, and 1 of 200 shows 0.50. No
// games at all gives dashes in place of 0/0.
TEST(StatisticsShare, TextsOfTheCard) {
  struct Case {
    double wins, losses;
    const char* shown;
  };
  const Case cases[] = {{2, 1, "66.6"}, {1, 1, "50"}, {1, 7, "12.5"}, {1, 199, "0.50"},
                        {3, 0, "100"},  {0, 4, "0"},  {0, 0, "---"},  {199, 1, "99.5"}};
  for (const Case& c : cases) EXPECT_EQ(statistics_share_text(c.wins, c.losses), c.shown) << c.wins << "/" << c.losses;
  // Plain numbers are rounded to two decimals instead, so 66.666 gives 66.67, and a whole number
  // shows none.
  EXPECT_EQ(statistics_number_text(1000), "1000");
  EXPECT_EQ(statistics_number_text(2.0 / 3 * 100), "66.67");
}

using StatisticsPopup = UiGame;

// Untouched fields show a nameless card with a dashed share; fields set afterwards appear on the
// next frame.
TEST_F(StatisticsPopup, ShowsTheCardOfTheFieldsItIsGiven) {
  auto* own = g().create<Obj_Popup_statistics>(0, 0, -50);
  test::tick_frames(g(), 40);
  EXPECT_TRUE(g().drawn().has_text("Anonymously"));
  EXPECT_TRUE(g().drawn().has_text("---"));
  EXPECT_TRUE(g().drawn().has_text("%"));
  EXPECT_TRUE(g().drawn().has_text("1000"));
  own->nickname = "Rita";
  own->wins = 2;
  own->losses = 1;
  test::tick_frames(g(), 1);
  maybe_screenshot("Obj_Popup_statistics");
  const DrawnText* share = g().drawn().find_text("66.6");
  ASSERT_NE(share, nullptr) << g().drawn().all_text();
  EXPECT_EQ(share->halign, HAlign::right);
  // Right-aligned, so the share ends here however long it is.
  EXPECT_NEAR(share->x, own->x + 170, 1e-9);
  EXPECT_TRUE(g().drawn().has_text("Rita"));
  EXPECT_TRUE(g().drawn().has_text("Porcent:"));
}

}  // namespace
}  // namespace dd::test
