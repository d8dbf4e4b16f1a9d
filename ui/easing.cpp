/*
 * Holds the phase store and the curves over it, plus the geometry for Bezier points and circle
 * parts.
 */
#include "ui/easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dd {

double GlidecurvePhases::get(std::string_view index) const {
  // The transparent comparator lets a string_view be looked up without building a string, and
  // reading an unknown index adds no entry.
  auto it = phases_.find(index);
  return it == phases_.end() ? 0.0 : it->second;
}

void GlidecurvePhases::set(double value, std::string_view index) {
  auto it = phases_.find(index);
  if (it == phases_.end()) phases_.emplace(std::string(index), value);
  else it->second = value;
}

double Script_Glidecurve_get(const GlidecurvePhases& phases, std::string_view index) { return phases.get(index); }

void Script_Glidecurve_set(GlidecurvePhases& phases, double value, std::string_view index) {
  phases.set(value, index);
}

double Script_Glidecurve_main(GlidecurvePhases& phases, double inc, std::string_view index) {
  const double t = phases.get(index) + inc;
  phases.set(t, index);
  return t;
}

double Script_Glidecurve_sin(GlidecurvePhases& phases, double inc, std::string_view index, double min, double max) {
  const double t = Script_Glidecurve_main(phases, inc, index);
  // The sine below still uses the t from before the wrap, so the wrap affects the next call alone.
  if (t > kGlideTwoPi) phases.set(t - kGlideTwoPi, index);
  return min + (max - min) * std::sin(t);
}

double Script_Glidecurve_lineal(GlidecurvePhases& phases, double inc, std::string_view index, double min,
                                double max) {
  const double t = Script_Glidecurve_main(phases, inc, index);
  // The value that passed the limit is still returned. With limits 0 and 1, phase 0.95 and inc
  // 0.1, this call gives 1.05 and the next 0.1.
  if (t > max) phases.set(min, index);
  else if (t < min) phases.set(max, index);
  return t;
}

double Script_Glidecurve_dif(GlidecurvePhases& phases, double to, double K, std::string_view index) {
  const double phase = phases.get(index);
  // Each call covers the share K of what is left: towards 100 with K = 0.25 the phase goes 0, 25,
  // 43.75.
  return Script_Glidecurve_main(phases, (to - phase) * K, index);
}

double Script_Glidecurve_nullnulljumpjump(GlidecurvePhases& phases, double inc, std::string_view index, double min,
                                          double max) {
  const double t = Script_Glidecurve_main(phases, inc, index);
  if (t < kGlideTwoPi) return min;
  if (t > kGlideFourPi) {
    phases.set(t - kGlideFourPi, index);
    return min;
  }
  // The absolute value makes two equal bumps in this period, and it starts and ends near 0, so it
  // joins the resting part without a jump.
  return min + (max - min) * std::abs(std::sin(t));
}

std::array<double, 2> Script_Bezier_quadratic(double t, double p0x, double p0y, double p1x, double p1y, double p2x,
                                              double p2y, double p3x, double p3y) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0x + b * p1x + c * p2x + d * p3x, a * p0y + b * p1y + c * p2y + d * p3y};
}

std::vector<CurvePoint> circle_curve_vertices(double xx, double yy, double r, int steps, double a, double aa,
                                              double w, int out) {
  // The minimum also keeps the division below away from zero.
  steps = std::max(steps, 3);
  const double step = aa / steps;
  const double outer = r + w / 2, inner = r - w / 2;
  auto at = [&](double radius, double degrees) {
    const double th = degrees * std::numbers::pi / 180.0;
    // Screen y grows downwards, so the sine is subtracted to turn counter-clockwise.
    return CurvePoint{xx + radius * std::cos(th), yy - radius * std::sin(th)};
  };
  std::vector<CurvePoint> v;
  if (out == 1) {
    v.reserve(2 * steps + 3);
    v.push_back(at(inner, a));
    // Inner and outer points alternate, with the outer one a step behind. The two points after the
    // loop close the end edge, giving 1 + 2 * steps + 2 vertices; 3 steps make 9.
    for (int i = 1; i <= steps; ++i) {
      v.push_back(at(outer, a + step * (i - 1)));
      v.push_back(at(inner, a + step * i));
    }
    v.push_back(at(outer, a + aa));
    v.push_back(at(inner, a + aa));
  } else {
    v.reserve(steps + 2);
    v.push_back(CurvePoint{xx, yy});
    for (int i = 1; i <= steps; ++i) v.push_back(at(outer, a + step * (i - 1)));
    v.push_back(at(outer, a + aa));
  }
  return v;
}

}  // namespace dd
