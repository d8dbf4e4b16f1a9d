/*
 * Sends the vertices from circle_curve_vertices to the drawing interface, which supplies the
 * colour and alpha.
 */
#include "ui/draw_utils.h"

#include "runtime/game.h"
#include "ui/easing.h"

namespace dd {

void draw_circle_curve(Draw& draw, double xx, double yy, double R, int B, double A, double Aa, double W, int Out) {
  const auto vertices = circle_curve_vertices(xx, yy, R, B, A, Aa, W, Out);
  // The kind must match the vertex order, which also depends on Out == 1.
  draw.primitive_begin(Out == 1 ? Primitive::triangle_strip : Primitive::triangle_fan);
  for (const CurvePoint& v : vertices) draw.vertex(v.x, v.y);
  draw.primitive_end();
}

void draw_circle_curve(double xx, double yy, double R, int B, double A, double Aa, double W, int Out) {
  Game* g = current_game();
  DD_ASSERT(g != nullptr);
  draw_circle_curve(g->draw(), xx, yy, R, B, A, Aa, W, Out);
}

}  // namespace dd
