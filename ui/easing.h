#pragma once
// Easing curves, the cubic Bezier point and circular sectors and bands.
//
// A curve turns a per-object phase, which advances on every call, into a periodic value:
// the pulse of a button, the rocking of the waiting indicator. Each object that uses the
// curves holds one GlidecurvePhases; phases are kept per index text ("" is the default),
// and every curve called with the same index in one object advances the same phase.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dd {

/// One period of the periodic curves, in radians (as the curves have always used it).
inline constexpr double kGlideTwoPi = 6.2831;
/// Two periods: where the pulse wraps.
inline constexpr double kGlideFourPi = 12.5663;

/// The phases of one object, by index text. A phase never set reads as 0.
class GlidecurvePhases {
 public:
  /// The phase of an index (0 when never set).
  double get(std::string_view index = "") const;
  /// Sets the phase of an index.
  void set(double value, std::string_view index = "");

 private:
  std::map<std::string, double, std::less<>> phases_;
};

/// The phase, or 0 when it was never set.
double Script_Glidecurve_get(const GlidecurvePhases& phases, std::string_view index = "");
/// Sets the phase.
void Script_Glidecurve_set(GlidecurvePhases& phases, double value, std::string_view index = "");
/// phase += inc; returns the new phase.
double Script_Glidecurve_main(GlidecurvePhases& phases, double inc, std::string_view index = "");
/// min + (max - min) * sin(t) with t the advanced phase; the stored phase wraps past one period.
double Script_Glidecurve_sin(GlidecurvePhases& phases, double inc, std::string_view index = "", double min = 0,
                             double max = 1);
/// The advanced phase t; the stored phase resets to min past max and to max below min.
double Script_Glidecurve_lineal(GlidecurvePhases& phases, double inc, std::string_view index = "", double min = 0,
                                double max = 1);
/// Moves the phase by (to - phase) * K and returns it.
double Script_Glidecurve_dif(GlidecurvePhases& phases, double to, double K, std::string_view index = "");
/// The pulse: min for one period, then min + (max - min) * |sin(t)| for one period, then wraps.
double Script_Glidecurve_nullnulljumpjump(GlidecurvePhases& phases, double inc, std::string_view index = "",
                                          double min = 0, double max = 1);

/// The point [x, y] of the cubic Bezier curve p0..p3 at t (0 gives p0, 1 gives p3; not clamped).
std::array<double, 2> Script_Bezier_quadratic(double t, double p0x, double p0y, double p1x, double p1y, double p2x,
                                              double p2y, double p3x, double p3y);

/// A vertex of a circle curve, in the caller's units.
struct CurvePoint {
  double x = 0, y = 0;
};

/// The vertices draw_circle_curve draws: a triangle strip for a band (out = 1) or a triangle
/// fan for a sector (out = 0). Angles in degrees, counter-clockwise on screen, 0 pointing
/// right; steps below 3 count as 3; w is the band width (outer radius r + w/2).
std::vector<CurvePoint> circle_curve_vertices(double xx, double yy, double r, int steps, double a, double aa,
                                              double w, int out);

}  // namespace dd
