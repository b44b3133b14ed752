// kavrol_make_samples: writes the sample designs shipped in samples/, or one large
// generated design for benchmarks and fuzzing seeds.
//
//   kavrol_make_samples DIR                 star.dst, flower.dst, kavrol.dst into DIR
//   kavrol_make_samples --stitches N [--side MM] OUT
//                                           a design of exactly N stitch records in a
//                                           square of MM millimetres (80 unless given)
//
// Everything is deterministic: the same build writes the same bytes every time.
#include "tools/dst_writer.h"
#include "tools/sample_shapes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

namespace {

using namespace kavrol::tools;

Polyline Translate(Polyline line, Vec by, double scale = 1) {
    for (Vec& v : line) v = {v.X * scale + by.X, v.Y * scale + by.Y};
    return line;
}

// Five points on radius 300 (30 mm), the inner corners on the pentagram's own radius.
Polyline StarOutline(double outer) {
    const double inner = outer * 0.381966;
    Polyline points;
    for (int i = 0; i <= 10; ++i) points.push_back(Polar(i % 2 ? inner : outer, 90 + 36 * (i % 10)));
    return points;
}

// Colour 1: rows filling the inner pentagon and the five points; colour 2: a satin
// border; colour 3: a small star outline sewn twice in running stitch.
DstDesign Star() {
    DstDesign design("STAR");
    const Polyline outline = StarOutline(300);
    Polyline pentagon;
    for (int i = 1; i < 10; i += 2) pentagon.push_back(outline[std::size_t(i)]);
    FillConvex(design, pentagon, 3, 30);
    for (int i = 0; i < 10; i += 2) {
        Polyline point = {outline[std::size_t(i == 0 ? 9 : i - 1)], outline[std::size_t(i)],
                          outline[std::size_t(i + 1)]};
        FillConvex(design, point, 3, 30);
    }
    design.ColourChange();
    SatinLine(design, outline, 22, 2.5);
    design.ColourChange();
    Polyline small = StarOutline(110);
    Polyline twice = small;
    twice.insert(twice.end(), small.rbegin() + 1, small.rend());
    RunningLine(design, twice, 20);
    design.MoveTo({0, 0});
    return design;
}

// Six satin petals in two colours around a filled centre, on a stem with two leaves.
DstDesign Flower() {
    DstDesign design("FLOWER");
    auto petals = [&](int first) {
        for (int i = first; i < 6; i += 2) SatinPetal(design, Polar(50, 60.0 * i), Polar(300, 60.0 * i), 110, 3);
    };
    petals(0);
    design.ColourChange();
    Polyline stem;
    for (int i = 0; i <= 20; ++i) stem.push_back({40 * Sine(Pi * i / 20), -150 - 25.0 * i});
    SatinLine(design, stem, 26, 2.5);
    SatinPetal(design, {40 * Sine(Pi * 0.5), -400}, Translate({Polar(200, 150)}, {28, -400})[0], 90, 3);
    SatinPetal(design, {30 * Sine(Pi * 0.7), -510}, Translate({Polar(200, 30)}, {25, -510})[0], 90, 3);
    design.ColourChange();
    petals(1);
    design.ColourChange();
    FillConvex(design, Circle({0, 0}, 70, 32), 3, 30);
    design.MoveTo({0, 0});
    return design;
}

// Stroke letters in a 100 x 150 box (10 x 15 mm).
std::vector<Polyline> Letter(char c) {
    switch (c) {
    case 'K': return {{{0, 0}, {0, 150}}, {{100, 150}, {0, 55}}, {{32, 85}, {100, 0}}};
    case 'A': return {{{0, 0}, {50, 150}, {100, 0}}, {{20, 55}, {80, 55}}};
    case 'V': return {{{0, 150}, {50, 0}, {100, 150}}};
    case 'R': {
        Polyline bowl = {{0, 0}, {0, 150}, {55, 150}};
        for (int i = 1; i < 12; ++i) {
            Vec p = Polar(37.5, 90 - 180.0 * i / 12);
            bowl.push_back({55 + p.X * 1.2, 112.5 + p.Y});
        }
        bowl.push_back({55, 75});
        bowl.push_back({0, 75});
        return {bowl, {{45, 75}, {100, 0}}};
    }
    case 'O': {
        Polyline ring;
        for (int i = 0; i <= 36; ++i) {
            Vec p = Polar(1, 90 + 10.0 * i);
            ring.push_back({50 + 50 * p.X, 75 + 75 * p.Y});
        }
        return {ring};
    }
    case 'L': return {{{0, 150}, {0, 0}, {100, 0}}};
    default: return {};
    }
}

// The word KAVROL in satin strokes, framed by a double running line.
DstDesign Word() {
    DstDesign design("KAVROL");
    const char* word = "KAVROL";
    for (int i = 0; word[i]; ++i)
        for (const Polyline& stroke : Letter(word[i])) SatinLine(design, Translate(stroke, {-375.0 + 130 * i, -75}), 16, 2.5);
    design.ColourChange();
    Polyline frame = {{-415, -115}, {415, -115}, {415, 115}, {-415, 115}, {-415, -115}, {415, -115}};
    RunningLine(design, frame, 25);
    design.MoveTo({0, 0});
    return design;
}

// Layers of row fills in a square of sideMm millimetres, each in the next colour,
// alternating between rows and columns, until exactly `stitches` stitch records are written.
DstDesign Large(long long stitches, int sideMm) {
    DstDesign design("STITCHES " + std::to_string(stitches));
    const double half = 5.0 * sideMm;  // 0.1 mm
    const double insetStep = half / 20; // each layer's inset, up to nine steps
    for (int layer = 0; design.StitchRecords() < stitches; ++layer) {
        if (layer > 0) design.ColourChange();
        const double inset = insetStep * (layer % 10);
        const bool columns = layer % 2 == 1;
        bool forward = true;
        for (double row = -half + inset + 2; row < half - inset && design.StitchRecords() < stitches; row += 4) {
            const double from = forward ? -half + inset : half - inset, to = -from;
            for (int k = 0; k <= 27 && design.StitchRecords() < stitches; ++k) {
                double along = from + (to - from) * k / 27;
                Point p = Round(columns ? Vec{row, along} : Vec{along, row});
                if (k == 0 && row == -half + inset + 2) design.MoveTo(p);
                else design.StitchTo(p);
            }
            forward = !forward;
        }
    }
    return design;
}

bool Save(const std::filesystem::path& path, const DstDesign& design) {
    const std::vector<std::uint8_t> bytes = design.Encode();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "kavrol_make_samples: %s: cannot write\n", path.c_str());
        return false;
    }
    return true;
}

// A whole number from low to high, and nothing else, in text.
bool WholeNumber(const char* text, long long low, long long high, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

int Usage() {
    std::fprintf(stderr,
                 "Usage: kavrol_make_samples DIR\n"
                 "       kavrol_make_samples --stitches N [--side MM] OUT.dst\n"
                 "           (N from 1 to 10000000, MM from 10 to 1000, 80 unless given)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || (argc == 6 && std::strcmp(argv[3], "--side") == 0)) && std::strcmp(argv[1], "--stitches") == 0) {
        long long n = 0, side = 80;
        if (!WholeNumber(argv[2], 1, 10000000, n) || (argc == 6 && !WholeNumber(argv[4], 10, 1000, side)))
            return Usage();
        return Save(argv[argc - 1], Large(n, int(side))) ? 0 : 1;
    }
    if (argc != 2 || argv[1][0] == '-') return Usage();
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    bool ok = Save(folder / "star.dst", Star());
    ok = Save(folder / "flower.dst", Flower()) && ok;
    ok = Save(folder / "kavrol.dst", Word()) && ok;
    return ok ? 0 : 1;
}
