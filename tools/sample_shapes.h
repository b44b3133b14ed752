// Stitch patterns for the sample designs: running lines, satin columns and row fills.
// Only exact IEEE operations are used (no library sine), so the files come out byte for
// byte the same with every compiler and C library.
#pragma once

#include "tools/dst_writer.h"

#include <vector>

namespace kavrol::tools {

struct Vec {
    double X = 0, Y = 0;
};
using Polyline = std::vector<Vec>;

double Sine(double radians);
double Cosine(double radians);
constexpr double Pi = 3.14159265358979323846;
Vec Polar(double radius, double degrees);

Point Round(Vec v);

// Moves to the first point (jumping when the needle is elsewhere), then sews along the
// line in equal stitches of at most `stitch` units.
void RunningLine(DstDesign& design, const Polyline& line, double stitch);

// A satin column of the given width following the line: the needle swings from side to
// side every `spacing` units of the line's length.
void SatinLine(DstDesign& design, const Polyline& line, double width, double spacing);

// A satin leaf or petal from base to tip: widest (maxWidth) halfway, pointed at both ends.
void SatinPetal(DstDesign& design, Vec base, Vec tip, double maxWidth, double spacing);

// Fills a convex polygon with horizontal rows `spacing` apart, in stitches of at most
// `stitch` units, row ends joined along the outline.
void FillConvex(DstDesign& design, const Polyline& polygon, double spacing, double stitch);

// A regular polygon approximating a circle.
Polyline Circle(Vec centre, double radius, int corners);

} // namespace kavrol::tools
