// The stitch rasterizer: the fit into the target rectangle, Bresenham lines, jumps, the
// thread colours, and the stitch, thread-change and colour counts.
#include "core/format_tables.h"
#include "preview/rasterizer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace kavrol {
namespace {

using namespace kavrol::test;
using Pixel = std::pair<int, int>;

// Strong colours with zero channels are outside the near-white range that gets darkened, so a
// pixel drawn in Red or Blue can be compared with the constant itself.
constexpr ColourRef Red = MakeColour(255, 0, 0);
constexpr ColourRef Blue = MakeColour(0, 0, 255);
constexpr ColourRef Black = MakeColour(0, 0, 0);

// Holds the outcome of one rasterizer run. The canvas stores small colour numbers, not colours, so
// the struct keeps the table that turns them back and lets the tests compare visible colours.
// Resize must run before Take, At and Drawn, because they rely on its width, height and table.
struct Raster {
    ErrorFlag error = 0;
    DesignFigures figures;
    int width = 0, height = 0;
    std::vector<CanvasPixel> canvas;
    ColourRef background = White;
    std::array<ColourRef, 255> colours{};

    void Resize(int w, int h, const ThreadPalette& palette, ColourRef back) {
        width = w;
        height = h;
        background = back;
        canvas.assign(std::size_t(w * h), 0);
        // The table depends on both the palette and the background, so a palette changed after
        // this call has no effect on what At returns.
        colours = CanvasColours(palette, back);
    }
    // Copies the drawn canvas; every drawn pixel must lie in a marked stretch, or the
    // downscale would never see it.
    void Take(const Canvas& drawn) {
        // A zero value means the pixel was never drawn. Marks has one entry per stretch of 1 <<
        // StretchShift pixels, so shifting a pixel's index gives its entry. The assertion is fatal
        // and therefore needs a void function; it leaves Take alone, and the calling test goes on.
        canvas.assign(drawn.Pixels(), drawn.Pixels() + drawn.PixelCount());
        for (std::size_t i = 0; i < canvas.size(); ++i) {
            if (canvas[i] != 0) {
                ASSERT_NE(drawn.Marks()[i >> Canvas::StretchShift], 0) << "pixel " << i;
            }
        }
    }
    // Rows lie one after another without padding. Neither coordinate is checked, so an x equal to
    // width would read the first pixel of the next row.
    ColourRef At(int x, int y) const { return colours[canvas[std::size_t(y * width + x)]]; }
    // Compares colours instead of canvas values, so a thread in exactly the background colour
    // counts as not drawn. A test with such a thread has to pick another background.
    std::set<Pixel> Drawn() const {
        std::set<Pixel> drawn;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (At(x, y) != background) drawn.insert({x, y});
        return drawn;
    }
};

// Returns a fresh palette by value, so a test can overwrite entries without affecting another
// test.
ThreadPalette DefaultColours() {
    ThreadPalette palette;
    FillDefaultPalette(palette);
    return palette;
}

// Draws the records into a width x height canvas, with the target rectangle the renderer
// uses (inset by 4 pixels). Calibrations are in pixels per millimetre.
Raster Draw(const std::vector<Rec>& records, int width, int height, const ThreadPalette& palette,
            double calX = 10.0, double calY = 10.0, ColourRef background = White, ErrorFlag error = 0,
            bool withFile = true) {
    // The directory must outlive the rasterizer call, which reads the stitch file from it. With
    // withFile false the path is still passed on, but no file is there.
    TempDir dir;
    const auto path = dir / "stitch.tmp";
    if (withFile) WriteBytes(path, StitchFileBytes(records));
    auto work = std::make_unique<WorkBuffer>();
    Raster r;
    r.error = error;
    r.Resize(width, height, palette, background);
    // Both edges of the target can be drawn on. A canvas 108 wide has its target from 4 to 104, so
    // a design 100 units wide lands at exactly one pixel per unit, which most expected coordinates
    // below build on.
    const CanvasRect target{4, 4, width - 4, height - 4};
    Canvas canvas(width, height);
    // The flag is handed over as the caller set it and comes back in r.error, while the figures
    // and the canvas are filled in place. The canvas is copied into r afterwards because it ends
    // with this function.
    RasterizeStitchFile(path, target, canvas, palette, calX, calY, *work, r.error, r.figures);
    r.Take(canvas);
    return r;
}

// The outline includes both end coordinates. Corners are inserted twice and the set keeps one, so
// a box from 4 to 104 on both axes has 400 pixels.
std::set<Pixel> Rectangle(int x0, int y0, int x1, int y1) {
    std::set<Pixel> pixels;
    for (int x = x0; x <= x1; ++x) pixels.insert({x, y0}), pixels.insert({x, y1});
    for (int y = y0; y <= y1; ++y) pixels.insert({x0, y}), pixels.insert({x1, y});
    return pixels;
}

// A line writes as many pixels as its longer axis is long and leaves its last point to the next
// line. Each canvas is the move plus 8 pixels, which makes the scale one to one. In the first case
// the error term starts at 50 and gains 50 per pixel, so it reaches 100 after the first pixel and
// the rows run 4, 5, 5, 6, 6, which is 4 + (i + 1) / 2.
TEST(RasterizeStitchFile, BresenhamLinesLeaveTheirEndPixel) {
    struct Case {
        const char* name;
        int dx, dy; // stitch-file move (dy upwards)
        int width, height;
        int count;
        std::function<Pixel(int)> pixel; // the i-th pixel written
    };
    const Case cases[] = {
        {"shallow, down-right", 100, -50, 108, 58, 100, [](int i) { return Pixel{4 + i, 4 + (i + 1) / 2}; }},
        {"shallow, up-left", -100, 50, 108, 58, 100, [](int i) { return Pixel{104 - i, 54 - (i + 1) / 2}; }},
        {"steep, down-right", 50, -100, 58, 108, 100, [](int i) { return Pixel{4 + (i + 1) / 2, 4 + i}; }},
        {"diagonal walks the vertical axis", 100, -100, 108, 108, 100, [](int i) { return Pixel{4 + i, 4 + i}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Draw({Stitch(c.dx, c.dy), EndRec}, c.width, c.height, DefaultColours());
        ASSERT_EQ(r.error, 0);
        std::set<Pixel> expected;
        for (int i = 0; i < c.count; ++i) expected.insert(c.pixel(i));
        // Comparing whole sets catches stray pixels as well as missing ones, including the end
        // pixel that must stay empty.
        EXPECT_EQ(r.Drawn(), expected);
        // The end record counts as a stitch, so one stitch gives 2.
        EXPECT_EQ(r.figures.StitchCount, 2);
    }
}

// Zigzags of every slope (runs along a row of 1 to over 100 pixels, both directions, up to
// the target's edges) at one pixel per 0.1 mm, against Bresenham's walk pixel by pixel.
TEST(RasterizeStitchFile, LinesOfEverySlopeMatchBresenhamPixelByPixel) {
    constexpr int Width = 200, Height = 100; // the design's box, in pixels
    // A fixed seed makes the zigzag the same on each run. The unsigned arithmetic wraps by
    // definition, and the shift drops the low bits, which repeat after short periods in a
    // generator of this form.
    std::uint32_t seed = 7;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % std::uint32_t(n));
    };
    // Picture positions (rows downwards): the box's corners first, so that the fit puts
    // position (x, y) on pixel (4 + x, 4 + y).
    std::vector<Pixel> points = {{0, 0}, {Width, Height}, {0, Height}, {Width, 0}};
    for (int i = 0; i < 400; ++i) {
        // This refers into the vector that push_back may reallocate below. It is last read while
        // the new point is being built, before the vector grows, and must not be used after that.
        const Pixel& from = points.back();
        // One move in three goes to a random column and the others run 1 to 200 pixels left or
        // right. Together with row changes of mostly -4 to 4 this gives long shallow lines, while
        // one move in five picks a random row and brings in steep ones.
        const int dx = i % 3 == 0 ? next(Width + 1) - from.first : (next(2) ? 1 : -1) * (1 + next(Width));
        const int dy = i % 5 == 0 ? next(Height + 1) - from.second : next(9) - 4;
        // Clamping keeps the points inside the box set by the first four, so the scale stays at
        // one. It can also produce a move of length zero, which draws nothing here because the
        // walk below runs zero times.
        points.push_back({std::clamp(from.first + dx, 0, Width), std::clamp(from.second + dy, 0, Height)});
    }
    std::vector<Rec> records;
    // Records hold moves, not positions, and their y points upwards while the points count rows
    // downwards. That is why the row difference is taken as previous minus current.
    for (std::size_t i = 1; i < points.size(); ++i)
        records.push_back(Stitch(points[i].first - points[i - 1].first, points[i - 1].second - points[i].second));
    records.push_back(EndRec);

    std::set<Pixel> expected;
    for (std::size_t i = 1; i < points.size(); ++i) {
        int x = 4 + points[i - 1].first, y = 4 + points[i - 1].second;
        const int ddx = std::abs(points[i].first - points[i - 1].first), ddy = std::abs(points[i].second - points[i - 1].second);
        const int sx = points[i].first < points[i - 1].first ? -1 : 1, sy = points[i].second < points[i - 1].second ? -1 : 1;
        // The comparison is strict, so a line with equal sides walks the vertical axis, as the
        // diagonal case of the test above states.
        const bool alongX = ddx > ddy;
        const int major = alongX ? ddx : ddy, minor = alongX ? ddy : ddx;
        // Starting at half the longer side centres the steps. For 5 across and 2 down the term
        // starts at 2 and goes 4, 6 (step, 1), 3, 5 (step, 0), 2, so the rows are 0, 0, 1, 1, 2
        // and the walk ends exactly on the next point.
        int e = major / 2;
        for (int k = 0; k < major; ++k) {
            expected.insert({x, y});
            e += minor;
            const bool step = e >= major;
            if (step) e -= major;
            // The longer axis advances with each pixel, the shorter one on a step alone. Both
            // moves come after the insert, so the start is written and the end is not.
            if (alongX || step) x += sx;
            if (!alongX || step) y += sy;
        }
    }
    const Raster r = Draw(records, Width + 8, Height + 8, DefaultColours());
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.Drawn(), expected);
}

// The calibrations turn units into pixels per axis, and one common scale then fits the result. At
// 10 and 20, a square of 100 units becomes 100 x 200 pixels. On the 108 x 408 canvas the target is
// 400 high, so 200 rows are spare and half of them go above, putting the top at 4 + 100 = 104.
TEST(RasterizeStitchFile, FitsAndCentresKeepingTheCalibratedAspect) {
    struct Case {
        double calX, calY;
        int width, height;
        int x0, y0, x1, y1; // the drawn box
    };
    const Case cases[] = {
        {10, 10, 108, 108, 4, 4, 104, 104},
        {10, 20, 108, 208, 4, 4, 104, 204},
        {10, 20, 108, 408, 4, 104, 104, 304}, // too tall: centred vertically
        {20, 10, 408, 108, 104, 4, 304, 104}, // too wide: centred horizontally
    };
    // The outline has to close. A line omits its end pixel, so each corner is drawn by the side
    // that starts there, and the last side ends on the corner the first one drew.
    const std::vector<Rec> square{Stitch(100, 0), Stitch(0, -100), Stitch(-100, 0), Stitch(0, 100), EndRec};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "calibration " << c.calX << "/" << c.calY << " canvas " << c.width << "x"
                                        << c.height);
        Raster r = Draw(square, c.width, c.height, DefaultColours(), c.calX, c.calY);
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.Drawn(), Rectangle(c.x0, c.y0, c.x1, c.y1));
    }

    // A flat design in a square canvas sits in the middle, at the scale of its width.
    Raster flat = Draw({Stitch(100, 0), Stitch(0, -20), Stitch(-100, 0), Stitch(0, 20), EndRec}, 108, 108,
                       DefaultColours());
    ASSERT_EQ(flat.error, 0);
    // The width of 100 fills the target and fixes the scale at one. The 20 rows leave 80 spare, 40
    // on each side, so the box runs from row 44 to 64.
    EXPECT_EQ(flat.Drawn(), Rectangle(4, 44, 104, 64));
    EXPECT_EQ(flat.figures.MinX, 0);
    EXPECT_EQ(flat.figures.MaxX, 100);
    EXPECT_EQ(flat.figures.MinY, 0);
    EXPECT_EQ(flat.figures.MaxY, 20); // rows grow downwards
    EXPECT_EQ(flat.figures.StitchCount, 5);
}

// The needle starts at (0, 0), goes to column 30 and row -20, then back to column -20. MaxY of 0
// comes from the start point alone, since both stitches end on row -20.
TEST(RasterizeStitchFile, ExtentsIncludeTheStartAndFollowPictureRows) {
    Raster r = Draw({Stitch(30, 20), Stitch(-50, 0), EndRec}, 100, 100, DefaultColours());
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.figures.MinX, -20);
    EXPECT_EQ(r.figures.MaxX, 30);
    EXPECT_EQ(r.figures.MinY, -20);
    EXPECT_EQ(r.figures.MaxY, 0);
}

TEST(RasterizeStitchFile, JumpsDrawNeitherSegmentAroundThem) {
    // Stitch right 40, move (kind under test) 30 right and 20 down, stitch right 30, back 30.
    auto design = [](std::uint8_t kind) {
        return std::vector<Rec>{Stitch(40, 0), Move(kind, 30, -20), Stitch(30, 0), Stitch(-30, 0), EndRec};
    };
    std::set<Pixel> withoutThread;
    // The first stitch covers columns 4 to 43. The stitch right after the jump is left out too: it
    // would have begun at column 74, while the stitch back covers 104 down to 75, so column 74
    // shows whether it was drawn.
    for (int i = 0; i < 40; ++i) withoutThread.insert({4 + i, 4});
    for (int i = 0; i < 30; ++i) withoutThread.insert({104 - i, 24});
    for (std::uint8_t kind : {0x81, 0x83, 0x85}) {
        SCOPED_TRACE(int(kind));
        Raster r = Draw(design(kind), 108, 28, DefaultColours());
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.Drawn(), withoutThread);
    }
    // Trims and unlisted kinds are drawn like stitches.
    for (std::uint8_t kind : {0x87, 0x82, 0x86}) {
        SCOPED_TRACE(int(kind));
        Raster r = Draw(design(kind), 108, 28, DefaultColours());
        ASSERT_EQ(r.error, 0);
        auto drawn = r.Drawn();
        // Here 40 pixels come from the first stitch and 30 from the move, whose longer axis is 30.
        // The two stitches on row 24 overlap and together cover columns 74 to 104, which is 31.
        EXPECT_EQ(drawn.size(), 40u + 30u + 31u);
        EXPECT_TRUE(drawn.count({44, 4}) && drawn.count({74, 24}));
    }
}

// Unlike a jump, the move of a colour change leaves thread. The first stitch fills columns 4 to 53
// and the change 54 to 83, both in entry 1. The next stitch fills 84 to 103 and the downward one
// 10 rows of column 104 in entry 2, making 110 pixels.
TEST(RasterizeStitchFile, ColourChangeMovesInTheColourBeforeIt) {
    ThreadPalette palette = DefaultColours();
    palette[1] = Red;
    palette[2] = Blue;
    Raster r = Draw({Stitch(50, 0), ColourChange(30, 0), Stitch(20, 0), Stitch(0, -10), EndRec}, 108, 18, palette);
    ASSERT_EQ(r.error, 0);
    for (int x = 4; x <= 83; ++x) EXPECT_EQ(r.At(x, 4), Red) << x;
    for (int x = 84; x <= 103; ++x) EXPECT_EQ(r.At(x, 4), Blue) << x;
    for (int y = 4; y <= 13; ++y) EXPECT_EQ(r.At(104, y), Blue) << y;
    EXPECT_EQ(r.Drawn().size(), 110u);
    // The second section has only 4 records: too short to count.
    EXPECT_EQ(r.figures.ThreadChanges, 1);
    EXPECT_EQ(r.figures.Colours, 1);
}

// Darkening takes nine tenths of each channel, but only when all three are above 230. So 231
// becomes 207.9 and rounds to 208, while one channel of 200, or one of exactly 230, leaves the
// whole colour as it is.
TEST(RasterizeStitchFile, NearWhiteThreadsAreDarkened) {
    struct Case {
        ColourRef thread, drawn;
    };
    const Case cases[] = {
        {MakeColour(255, 255, 255), MakeColour(230, 230, 230)},
        {MakeColour(231, 231, 231), MakeColour(208, 208, 208)},
        {MakeColour(235, 245, 250), MakeColour(212, 220, 225)}, // 211.5 and 220.5: halves to even
        {MakeColour(255, 255, 200), MakeColour(255, 255, 200)},
        {MakeColour(240, 230, 240), MakeColour(240, 230, 240)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.thread);
        ThreadPalette palette = DefaultColours();
        palette[1] = c.thread;
        // The background is black because a white thread left undarkened on white would vanish
        // from Drawn, and the test could not show which colour it had.
        Raster r = Draw({Stitch(100, -50), EndRec}, 108, 58, palette, 10, 10, Black);
        ASSERT_EQ(r.error, 0);
        auto drawn = r.Drawn();
        ASSERT_EQ(drawn.size(), 100u);
        for (const Pixel& p : drawn) ASSERT_EQ(r.At(p.first, p.second), c.drawn);
    }
}

// Designs for the counting rules, built from sections of short stitches.
struct Design {
    std::vector<Rec> records;
    Design& Stitches(int n) {
        // Pairs of moves go 3 right and 1 left, one row down each time, so a section of 20 covers
        // 20 columns and 20 rows. No stitch stands still, which gives the design an extent to fit.
        for (int i = 0; i < n; ++i) records.push_back(Stitch(i % 2 == 0 ? 3 : -1, -1));
        return *this;
    }
    Design& Add(Rec r) {
        records.push_back(r);
        return *this;
    }
    Design& Change() { return Add(ColourChange()); }
    // The kind byte carries the needle number, so needle 2 is 0x8A. A Prefix placed directly
    // before it adds 10, and Prefix followed by Needle(0) selects needle 10.
    Design& Needle(int n) { return Add(Move(std::uint8_t(0x88 + n), 0, 0)); }
    Design& Prefix() { return Add(Move(0x92, 0, 0)); }
    // Appends the end record to this design and returns a copy, so it belongs at the end of a
    // chain; a second call would add a second end record.
    std::vector<Rec> End() {
        records.push_back(EndRec);
        return records;
    }
};

// Neighbouring sections of equal colour merge into one thread change, while Colours counts
// different colours over the whole design. Red, blue, red is therefore 3 changes and 2 colours.
// Three sections of 20 give 60 stitches, 2 changes and 1 end record, 63 in all. The prefix case
// has 66 records and counts 64, because its two prefixes are left out.
TEST(RasterizeStitchFile, ThreadChangesColoursAndStitchCount) {
    struct Case {
        const char* name;
        std::vector<Rec> records;
        std::map<int, ColourRef> palette;
        int threadChanges, colours, stitches;
    };
    const Case cases[] = {
        {"one section", Design().Stitches(20).End(), {}, 1, 1, 21},
        {"red, red, blue", Design().Stitches(20).Change().Stitches(20).Change().Stitches(20).End(),
         {{1, Red}, {2, Red}, {3, Blue}}, 2, 2, 63},
        {"red, blue, red", Design().Stitches(20).Change().Stitches(20).Change().Stitches(20).End(),
         {{1, Red}, {2, Blue}, {3, Red}}, 3, 2, 63},
        // The trailing section counts only with 10 records or more (its colour change and
        // the end record included).
        {"trailing section of 9 records", Design().Stitches(20).Change().Stitches(7).End(), {}, 1, 1, 29},
        {"trailing section of 10 records", Design().Stitches(20).Change().Stitches(8).End(), {}, 2, 2, 30},
        {"forty sections of the default colours",
         [] {
             Design d;
             d.Stitches(10);
             for (int i = 1; i < 40; ++i) d.Change().Stitches(10);
             return d.End();
         }(),
         // Entries 37..40 repeat 1..4, and colours 14 and 30 are both C00000.
         {}, 40, 35, 40 * 10 + 39 + 1},
        {"needles: start in the last needle's colour",
         Design().Stitches(20).Needle(2).Stitches(20).Needle(3).Stitches(20).End(), {}, 2, 2, 63},
        {"needles of one colour", Design().Stitches(20).Needle(2).Stitches(20).Needle(3).Stitches(20).End(),
         {{2, Red}, {3, Red}}, 1, 1, 63},
        {"needle prefix: needles 10 and 12, prefixes not counted",
         Design().Needle(1).Stitches(20).Prefix().Needle(0).Stitches(20).Prefix().Needle(2).Stitches(20).End(), {}, 3,
         3, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadPalette palette = DefaultColours();
        // The case's entries replace defaults at their own index and the rest of the palette
        // stays, so an empty map means the default colours.
        for (const auto& [index, colour] : c.palette) palette[std::size_t(index)] = colour;
        Raster r = Draw(c.records, 200, 200, palette);
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.figures.ThreadChanges, c.threadChanges);
        EXPECT_EQ(r.figures.Colours, c.colours);
        EXPECT_EQ(r.figures.StitchCount, c.stitches);
    }
}

TEST(RasterizeStitchFile, NeedleModeDrawsInTheNeedleColours) {
    ThreadPalette palette = DefaultColours();
    palette[12] = Red;  // the last needle selected: the colour the drawing starts in
    palette[1] = Blue;
    // Right 50 in the starting colour, needle 1, right 50, then prefix + needle 2 = 12.
    Raster r = Draw({Stitch(50, 0), Move(0x89, 0, 0), Stitch(50, 0), Stitch(0, -10), Move(0x92, 0, 0),
                     Move(0x8A, 0, 0), EndRec},
                    108, 18, palette);
    // The first 50 columns come before any needle is selected and are red, the colour of the last
    // needle in the file. Drawing therefore depends on records that come later, and needle 1 turns
    // the line blue from column 54 on.
    ASSERT_EQ(r.error, 0);
    for (int x = 4; x <= 53; ++x) EXPECT_EQ(r.At(x, 4), Red) << x;
    for (int x = 54; x <= 103; ++x) EXPECT_EQ(r.At(x, 4), Blue) << x;
}

TEST(RasterizeStitchFile, ColourIndexWrapsAfter254) {
    ThreadPalette palette;
    // The entries all differ, so a wrong index shows as a wrong colour. The 40 in blue keeps them
    // clear of the near-white darkening, which lets the test compare with the palette directly.
    for (int n = 1; n <= 254; ++n) palette[std::size_t(n)] = MakeColour(std::uint8_t(n), std::uint8_t(255 - n), 40);
    // 255 sections along the top row, then a 256th going straight down.
    std::vector<Rec> records;
    for (int section = 0; section < 255; ++section) {
        if (section > 0) records.push_back(ColourChange());
        for (int i = 0; i < 10; ++i) records.push_back(Stitch(1, 0));
    }
    records.push_back(ColourChange());
    // The top row is 2550 units wide and this section goes 2540 down, so the fit is nearly square
    // and the last line gets close to 100 pixels of its own, away from the other sections.
    for (int i = 0; i < 20; ++i) records.push_back(Stitch(0, -127));
    records.push_back(EndRec);
    Raster r = Draw(records, 108, 108, palette);
    ASSERT_EQ(r.error, 0);
    // Index 254 is followed by 1, then 2: the last section is drawn in colour 2.
    int below = 0;
    for (const Pixel& p : r.Drawn())
        if (p.second > 10) {
            ++below;
            EXPECT_EQ(r.At(p.first, p.second), palette[2]);
        }
    // Without this the loop above would also pass on a canvas with nothing below the top row.
    EXPECT_GT(below, 80);
    EXPECT_EQ(r.figures.ThreadChanges, 256);
    EXPECT_EQ(r.figures.Colours, 256); // colour-change records + 1; no two entries alike
}

// With no movement the extent is zero and there is nothing to scale, so the run raises the flag
// and leaves the canvas empty. The thread change and colour figures still come back as 1, while
// the stitch count is 0.
TEST(RasterizeStitchFile, DesignWithoutMovementFails) {
    Raster r = Draw({{0xE0, 0, 0}, {0x80, 0, 0}, EndRec}, 50, 50, DefaultColours());
    EXPECT_EQ(r.error, 1);
    EXPECT_TRUE(r.Drawn().empty());
    EXPECT_EQ(r.figures.StitchCount, 0);
    EXPECT_EQ(r.figures.ThreadChanges, 1);
    EXPECT_EQ(r.figures.Colours, 1);
}

TEST(RasterizeStitchFile, MissingEndRecordIsSupplied) {
    // Takes the records directly instead of through End, which would add the end record. The
    // supplied record counts as well: 30 + 1 + 30 + 1 = 62 for both designs.
    const std::vector<Rec> body = Design().Stitches(30).Change().Stitches(30).records;
    std::vector<Rec> withEnd = body;
    withEnd.push_back(EndRec);
    Raster a = Draw(body, 120, 80, DefaultColours());
    Raster b = Draw(withEnd, 120, 80, DefaultColours());
    ASSERT_EQ(a.error, 0);
    ASSERT_EQ(b.error, 0);
    EXPECT_EQ(a.canvas, b.canvas);
    EXPECT_EQ(a.figures.StitchCount, b.figures.StitchCount);
    EXPECT_EQ(a.figures.StitchCount, 62);
    EXPECT_EQ(a.figures.ThreadChanges, b.figures.ThreadChanges);
    EXPECT_EQ(a.figures.Colours, b.figures.Colours);
    EXPECT_EQ(a.figures.MaxX, b.figures.MaxX);
}

TEST(RasterizeStitchFile, DoesNothingWhenFlagSetOrFileMissing) {
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "file missing" : "flag set");
        TempDir dir;
        const auto path = dir / "stitch.tmp";
        WriteBytes(path, StitchFileBytes({Stitch(50, 50), EndRec}));
        auto work = std::make_unique<WorkBuffer>();
        Canvas canvas(60, 60);
        // The fields start with different values, so a run that writes any of those checked below
        // gives itself away. A missing file leaves the flag at 0, which means callers cannot tell
        // it from a drawn design by the flag alone.
        DesignFigures figures{7, 1, 2, 3, 4, 5, 6};
        ErrorFlag error = missing ? 0 : 1;
        RasterizeStitchFile(missing ? dir / "missing.tmp" : path, {4, 4, 56, 56}, canvas, DefaultColours(), 10, 10,
                            *work, error, figures);
        EXPECT_EQ(error, missing ? 0 : 1);
        EXPECT_EQ(figures.StitchCount, 7);
        EXPECT_EQ(figures.MinX, 1);
        EXPECT_EQ(figures.Colours, 6);
        EXPECT_EQ(std::vector<CanvasPixel>(canvas.Pixels(), canvas.Pixels() + 60 * 60), std::vector<CanvasPixel>(60 * 60, 0));
        // One mark covers 64 pixels and the count is rounded up: 3600 pixels need 57 marks. A mark
        // set without drawing would fail here even though the pixel check passes.
        EXPECT_EQ(std::count(canvas.Marks(), canvas.Marks() + (60 * 60 + 63) / 64, 0), (60 * 60 + 63) / 64);
    }
}

} // namespace
} // namespace kavrol
