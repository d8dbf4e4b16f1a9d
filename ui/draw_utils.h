#pragma once
// Drawing routines over the runtime's drawing interface.

#include "runtime/draw.h"

namespace dd {

/// Draws part of a circle centred at (xx, yy) in the current colour and alpha, from angle A
/// to A + Aa (degrees, counter-clockwise, 0 pointing right) in B steps (at least 3). The outer
/// radius is R + W/2; Out = 1 draws the band down to R - W/2, Out = 0 the filled sector.
void draw_circle_curve(Draw& draw, double xx, double yy, double R, int B, double A, double Aa, double W, int Out);
/// The same on the current game's drawing.
void draw_circle_curve(double xx, double yy, double R, int B, double A, double Aa, double W, int Out);

}  // namespace dd
