#include <cmath>

#include <gtest/gtest.h>

#include "ui/easing.h"

namespace dd {
namespace {

TEST(Glidecurve, PhasesStartAtZeroAndAreKeptPerIndex) {
  GlidecurvePhases p;
  EXPECT_EQ(Script_Glidecurve_get(p), 0);
  EXPECT_EQ(Script_Glidecurve_get(p, "x"), 0);
  EXPECT_DOUBLE_EQ(Script_Glidecurve_main(p, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(Script_Glidecurve_main(p, 0.25, "x"), 0.25);
  EXPECT_DOUBLE_EQ(Script_Glidecurve_main(p, 0.5), 1.0);
  Script_Glidecurve_set(p, 3, "x");
  EXPECT_DOUBLE_EQ(Script_Glidecurve_get(p, "x"), 3);
  EXPECT_DOUBLE_EQ(Script_Glidecurve_get(p), 1.0);
}

TEST(Glidecurve, PulseRestsThenBouncesTwiceThenWraps) {
  GlidecurvePhases p;
  // The first call from a fresh phase rests at min and leaves the phase at 0.3.
  EXPECT_DOUBLE_EQ(Script_Glidecurve_nullnulljumpjump(p, 0.3, "", 1, 1.1), 1.0);
  EXPECT_DOUBLE_EQ(Script_Glidecurve_get(p), 0.3);
  int resting = 1, moving = 0;
  double highest = 0;
  for (int i = 0; i < 41; ++i) {
    const double v = Script_Glidecurve_nullnulljumpjump(p, 0.3, "", 1, 1.1);
    ASSERT_GE(v, 1.0);
    ASSERT_LE(v, 1.1 + 1e-12);
    if (v == 1.0) ++resting;
    else ++moving;
    highest = std::max(highest, v);
  }
  // 42 calls take the phase to 12.6: just past two periods, so it has wrapped.
  EXPECT_EQ(resting, 21);
  EXPECT_EQ(moving, 21);
  EXPECT_GT(highest, 1.099);
  EXPECT_NEAR(Script_Glidecurve_get(p), 12.6 - kGlideFourPi, 1e-9);
}

TEST(Glidecurve, SineWrapsOnTheSixtyThirdCallOfPointOne) {
  GlidecurvePhases p;
  double v = 0;
  for (int i = 0; i < 62; ++i) v = Script_Glidecurve_sin(p, 0.1);
  EXPECT_NEAR(v, std::sin(6.2), 1e-9);
  EXPECT_NEAR(Script_Glidecurve_get(p), 6.2, 1e-9);
  v = Script_Glidecurve_sin(p, 0.1);
  EXPECT_NEAR(v, std::sin(6.3), 1e-9);
  EXPECT_NEAR(Script_Glidecurve_get(p), 0.0169, 1e-6);
  EXPECT_NEAR(Script_Glidecurve_sin(p, 0.1, "", -10, 10), -10 + 20 * std::sin(0.1169), 1e-6);
}

TEST(Glidecurve, DifApproachesItsTargetByTheFraction) {
  GlidecurvePhases p;
  EXPECT_DOUBLE_EQ(Script_Glidecurve_dif(p, 10, 0.5), 5);
  EXPECT_DOUBLE_EQ(Script_Glidecurve_dif(p, 10, 0.5), 7.5);
  EXPECT_DOUBLE_EQ(Script_Glidecurve_dif(p, 10, 0.5), 8.75);
}

TEST(Glidecurve, LinealResetsAtItsEnds) {
  struct Case {
    double start, inc, returned, stored;
  };
  for (const Case& c : {Case{0.5, 0.25, 0.75, 0.75}, Case{0.9, 0.2, 1.1, 0.0}, Case{0.1, -0.2, -0.1, 1.0}}) {
    GlidecurvePhases p;
    Script_Glidecurve_set(p, c.start);
    EXPECT_NEAR(Script_Glidecurve_lineal(p, c.inc), c.returned, 1e-12) << c.start << " + " << c.inc;
    EXPECT_NEAR(Script_Glidecurve_get(p), c.stored, 1e-12) << c.start << " + " << c.inc;
  }
}

TEST(Bezier, EndsAtItsOuterControlPointsAndWeighsTheInnerOnes) {
  const auto p0 = Script_Bezier_quadratic(0, 1, 2, 30, 40, 50, 60, 7, 8);
  const auto p1 = Script_Bezier_quadratic(1, 1, 2, 30, 40, 50, 60, 7, 8);
  EXPECT_DOUBLE_EQ(p0[0], 1);
  EXPECT_DOUBLE_EQ(p0[1], 2);
  EXPECT_DOUBLE_EQ(p1[0], 7);
  EXPECT_DOUBLE_EQ(p1[1], 8);
  // At t = 0.5 the weights are 1/8, 3/8, 3/8, 1/8.
  const auto mid = Script_Bezier_quadratic(0.5, 0, 0, 8, 16, 16, 8, 8, 0);
  EXPECT_DOUBLE_EQ(mid[0], (0 + 3 * 8 + 3 * 16 + 8) / 8.0);
  EXPECT_DOUBLE_EQ(mid[1], (0 + 3 * 16 + 3 * 8 + 0) / 8.0);
  // Outside 0..1 it is not clamped.
  EXPECT_LT(Script_Bezier_quadratic(-0.5, 0, 0, 1, 1, 2, 2, 3, 3)[0], 0);
}

TEST(CircleCurve, BandAndSectorVerticesFollowTheirOrder) {
  // A quarter band of radius 100, width 20, in 2 steps (raised to 3).
  const auto band = circle_curve_vertices(0, 0, 100, 2, 0, 90, 20, 1);
  ASSERT_EQ(band.size(), 2u * 3 + 3);
  EXPECT_NEAR(band[0].x, 90, 1e-9);   // inner at 0 degrees
  EXPECT_NEAR(band[1].x, 110, 1e-9);  // outer at 0 degrees
  EXPECT_NEAR(band[2].x, 90 * std::cos(M_PI / 6), 1e-9);
  EXPECT_NEAR(band[2].y, -90 * std::sin(M_PI / 6), 1e-9);  // counter-clockwise: up on screen
  EXPECT_NEAR(band[band.size() - 2].y, -110, 1e-9);        // outer at 90 degrees
  EXPECT_NEAR(band.back().y, -90, 1e-9);                    // inner at 90 degrees
  const auto fan = circle_curve_vertices(5, 5, 10, 4, 0, 360, 0, 0);
  ASSERT_EQ(fan.size(), 4u + 2);
  EXPECT_DOUBLE_EQ(fan[0].x, 5);
  EXPECT_DOUBLE_EQ(fan[0].y, 5);
  EXPECT_NEAR(fan[2].x, 5, 1e-9);  // 90 degrees
  EXPECT_NEAR(fan[2].y, -5, 1e-9);
  // A zero sweep puts every outer vertex on one point: nothing visible is drawn.
  for (const auto& v : circle_curve_vertices(0, 0, 10, 8, 30, 0, 0, 0))
    if (v.x != 0 || v.y != 0) {
      EXPECT_NEAR(std::atan2(-v.y, v.x), M_PI / 6, 1e-9);
    }
}

}  // namespace
}  // namespace dd
