/*
 * Turns lines, petals and convex outlines into needle positions on a DstDesign. Each pattern goes
 * to its start without sewing, then computes in doubles and rounds to whole units only as a point
 * is handed over, so rounding errors don't add up along a line. The design's own position is the
 * state shared between patterns, so the order of calls is the sewing order.
 */
#include "tools/sample_shapes.h"

#include <algorithm>
#include <cmath>

namespace kavrol::tools {

namespace {

// sqrt is exactly rounded by IEEE 754, so it is as reproducible as + and *.
double Length(Vec a, Vec b) { return std::sqrt((b.X - a.X) * (b.X - a.X) + (b.Y - a.Y) * (b.Y - a.Y)); }

Vec Lerp(Vec a, Vec b, double t) { return {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t}; }

// Compares after rounding, so a start that lands on the current unit adds no jump.
void GoTo(DstDesign& design, Vec start) {
    Point p = Round(start);
    Point at = design.Position();
    if (p.X != at.X || p.Y != at.Y) design.MoveTo(p);
}

} // namespace

double Sine(double x) {
    // Reduce to [-pi, pi], then to [-pi/2, pi/2] by sin(pi - x) = sin(x); Taylor series.
    while (x > Pi) x -= 2 * Pi;
    while (x < -Pi) x += 2 * Pi;
    if (x > Pi / 2) x = Pi - x;
    if (x < -Pi / 2) x = -Pi - x;
    double term = x, sum = x;
    // With x folded into a quarter turn, the first term left out, x^23/23!, is about 1e-18 at
    // most, below double precision. Each term comes from the last: n = 1 divides by 2*3, n = 2 by
    // 4*5.
    for (int n = 1; n <= 10; ++n) {
        term = -term * x * x / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double Cosine(double x) { return Sine(x + Pi / 2); }

Vec Polar(double radius, double degrees) {
    double a = degrees * Pi / 180;
    return {radius * Cosine(a), radius * Sine(a)};
}

// Ties go to the even number in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
Point Round(Vec v) { return {std::int32_t(std::nearbyint(v.X)), std::int32_t(std::nearbyint(v.Y))}; }

void RunningLine(DstDesign& design, const Polyline& line, double stitch) {
    if (line.empty()) return;
    GoTo(design, line.front());
    for (std::size_t i = 1; i < line.size(); ++i) {
        // A 60-unit segment with stitch 25 gives ceil(2.4) = 3 stitches of 20. A zero-length
        // segment still gives one.
        int parts = std::max(1, int(std::ceil(Length(line[i - 1], line[i]) / stitch)));
        for (int k = 1; k <= parts; ++k) design.StitchTo(Round(Lerp(line[i - 1], line[i], double(k) / parts)));
    }
}

void SatinLine(DstDesign& design, const Polyline& line, double width, double spacing) {
    if (line.size() < 2) return;
    bool first = true;
    int side = 1;
    for (std::size_t i = 1; i < line.size(); ++i) {
        Vec a = line[i - 1], b = line[i];
        double length = Length(a, b);
        // A repeated point has no direction, and the normal below divides by length.
        if (length == 0) continue;
        Vec normal{-(b.Y - a.Y) / length * width / 2, (b.X - a.X) / length * width / 2};
        int swings = std::max(1, int(std::ceil(length / spacing)));
        // Later segments start at 1 because the previous one already stitched the shared corner;
        // side carries over, so the zigzag keeps alternating.
        for (int k = first ? 0 : 1; k <= swings; ++k) {
            Vec centre = Lerp(a, b, double(k) / swings);
            Vec p{centre.X + side * normal.X, centre.Y + side * normal.Y};
            if (first) GoTo(design, p);
            else design.StitchTo(Round(p));
            first = false;
            side = -side;
        }
    }
}

void SatinPetal(DstDesign& design, Vec base, Vec tip, double maxWidth, double spacing) {
    double length = Length(base, tip);
    Vec normal{-(tip.Y - base.Y) / length, (tip.X - base.X) / length};
    int swings = std::max(2, int(std::ceil(length / spacing)));
    GoTo(design, base);
    // Out along the middle as underlay, then satin back from the tip to the base.
    RunningLine(design, {base, tip}, 25);
    // Counts down because the underlay left the needle at the tip. The sine makes the width zero
    // at both ends and maxWidth at t = 0.5.
    for (int k = swings; k >= 0; --k) {
        double t = double(k) / swings;
        double half = maxWidth / 2 * Sine(Pi * t);
        double side = (k % 2 == 0) ? 1 : -1;
        Vec centre = Lerp(base, tip, t);
        design.StitchTo(Round({centre.X + side * half * normal.X, centre.Y + side * half * normal.Y}));
    }
}

void FillConvex(DstDesign& design, const Polyline& polygon, double spacing, double stitch) {
    double low = polygon.front().Y, high = low;
    for (const Vec& v : polygon) {
        low = std::min(low, v.Y);
        high = std::max(high, v.Y);
    }
    bool leftToRight = true, first = true;
    for (double y = low + spacing / 2; y < high; y += spacing) {
        // The row's span: where the horizontal line crosses the outline.
        double left = 1e18, right = -1e18;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            Vec a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            // Half-open test: a corner lying on the row isn't counted twice where the outline
            // passes through it, and level edges never match, so the division is by a nonzero
            // height.
            if ((a.Y <= y && b.Y > y) || (b.Y <= y && a.Y > y)) {
                double x = a.X + (y - a.Y) / (b.Y - a.Y) * (b.X - a.X);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (left > right) continue;
        Vec from{leftToRight ? left : right, y}, to{leftToRight ? right : left, y};
        if (first) GoTo(design, from);
        else design.StitchTo(Round(from));
        first = false;
        int parts = std::max(1, int(std::ceil(Length(from, to) / stitch)));
        for (int k = 1; k <= parts; ++k) design.StitchTo(Round(Lerp(from, to, double(k) / parts)));
        leftToRight = !leftToRight;
    }
}

Polyline Circle(Vec centre, double radius, int corners) {
    Polyline points;
    // The modulo makes the last point repeat the first exactly: 32 corners give 33 points.
    for (int i = 0; i <= corners; ++i) {
        Vec p = Polar(radius, 360.0 * (i % corners) / corners);
        points.push_back({centre.X + p.X, centre.Y + p.Y});
    }
    return points;
}

} // namespace kavrol::tools
