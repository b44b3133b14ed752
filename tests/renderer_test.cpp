// The image renderer: canvas sizing, box downscale into the picture, sharpening, the
// sunken frame, and refusing sizes it cannot draw.
#include "core/format_tables.h"
#include "engine/pipeline.h"
#include "preview/renderer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include <cmath>
#include <limits>
#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

constexpr ColourRef Black = MakeColour(0, 0, 0);
constexpr ColourRef FrameGrey = MakeColour(127, 127, 127);

// The bitmap stores blue first, so red is the third byte. Coordinates count from the frame's
// corner, and a picture pixel (x, y) is found at (x + 1, y + 1).
ColourRef PixelOf(const Bitmap24& b, int x, int y) {
    const std::uint8_t* p = b.At(x, y);
    return MakeColour(p[2], p[1], p[0]);
}

struct Rendered {
    ErrorFlag error = 0;
    Bitmap24 picture;
    DesignFigures figures;
};

// Draws one design through the whole renderer with a new work buffer and palette, so calls do not
// influence each other. Thread 1 is black, which keeps the outline distinct from the light
// backgrounds used here.
Rendered Render(const std::vector<Rec>& records, RenderSettings settings = {}, ColourRef background = White,
                bool withFile = true) {
    TempDir dir;
    const auto path = dir / "stitch.tmp";
    if (withFile) WriteBytes(path, StitchFileBytes(records));
    ThreadPalette palette;
    FillDefaultPalette(palette);
    palette[1] = Black;
    auto work = std::make_unique<WorkBuffer>();
    Rendered r;
    DrawDesignPicture(path, palette, background, *work, settings, r.picture, 3, r.figures, r.error);
    return r;
}

// A rectangle outline of w x h units, in stitches of at most 100 units.
std::vector<Rec> RectangleDesign(int w, int h) {
    // Goes right, down, left and up, ending where it started, so no corner is left open. A side of
    // 250 becomes stitches of 100, 100 and 50, and a side of 0 adds none. For 1000 x 500 that
    // makes 10 + 5 + 10 + 5 stitches and the end record, the 31 expected below.
    std::vector<Rec> records;
    auto side = [&](int length, int ux, int uy) {
        for (int done = 0; done < length;) {
            int step = std::min(100, length - done);
            records.push_back(Stitch(ux * step, uy * step));
            done += step;
        }
    };
    side(w, 1, 0);
    side(h, 0, -1);
    side(w, -1, 0);
    side(h, 0, 1);
    records.push_back(EndRec);
    return records;
}

// A side is the extent in millimetres, at ten units each, times the pixels per millimetre, plus
// 10. With 500 units that is 50 x 3.333 + 10 = 176.67, rounded to 177, and an extent of 0 still
// gives 10.
TEST(CanvasSide, ExtendedPrecisionSizing) {
    struct Case {
        std::int32_t extent;
        double pixelsPerMm;
        std::int64_t side;
    };
    const Case cases[] = {
        {1000, 200.0 / 60, 343}, // 343.33...
        {500, 200.0 / 60, 177},  // 176.66...
        {376, 200.0 / 64, 127},  // exactly 127.5 in extended precision: halves to even
        {0, 200.0 / 60, 10},
        {10000, 200.0 / 60, 3343},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extent << " at " << c.pixelsPerMm);
        EXPECT_EQ(CanvasSide(c.extent, c.pixelsPerMm), c.side);
    }
}

// 100 mm x 50 mm with the default calibration: canvas 343 x 177, sx = 199/343, sy = 99/177,
// s = sy, A = 192, B = 99, offX = 4, offY = 0. The outline lies on canvas columns 4 and 339
// and rows 5 and 172, which land in picture columns 6 and 194 and rows 3 and 96.
TEST(DrawDesignPicture, WorkedExampleOfTheDefaultSettings) {
    Rendered r = Render(RectangleDesign(1000, 500));
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.picture.Width, 202);
    ASSERT_EQ(r.picture.Height, 102);
    EXPECT_EQ(r.figures.MaxX - r.figures.MinX, 1000);
    EXPECT_EQ(r.figures.MaxY - r.figures.MinY, 500);
    EXPECT_EQ(r.figures.StitchCount, 31);

    // Row 50 crosses just the two upright sides and column 100 just the two level ones. Canvas
    // column 4 lands in (171 + 4 x 192) / 343 = 2, plus the offset 4 gives 6; row 172 lands in (88
    // + 172 x 99) / 177 = 96. Sharpening cannot widen the lines, because a white pixel beside a
    // dark one is clamped back to white.
    std::set<int> columns, rows;
    for (int x = 0; x < 200; ++x)
        if (PixelOf(r.picture, x + 1, 50 + 1) != White) columns.insert(x);
    for (int y = 0; y < 100; ++y)
        if (PixelOf(r.picture, 100 + 1, y + 1) != White) rows.insert(y);
    EXPECT_EQ(columns, (std::set<int>{6, 194}));
    EXPECT_EQ(rows, (std::set<int>{3, 96}));
}

TEST(DrawDesignPicture, SunkenFrame) {
    Rendered r = Render(RectangleDesign(1000, 500));
    ASSERT_EQ(r.error, 0);
    const int BW = r.picture.Width, BH = r.picture.Height;
    ASSERT_EQ(BW, 202);
    EXPECT_EQ(PixelOf(r.picture, 0, 0), FrameGrey);
    // The white edges own the two shared corners: the grey top row stops one pixel before the
    // right end and the grey left column one before the bottom.
    EXPECT_EQ(PixelOf(r.picture, 201, 0), White);
    EXPECT_EQ(PixelOf(r.picture, 0, 101), White);
    for (int y = 0; y <= BH - 2; ++y) EXPECT_EQ(PixelOf(r.picture, 0, y), FrameGrey) << y;
    for (int x = 0; x <= BW - 2; ++x) EXPECT_EQ(PixelOf(r.picture, x, 0), FrameGrey) << x;
    for (int x = 0; x <= BW - 2; ++x) EXPECT_EQ(PixelOf(r.picture, x, BH - 1), White) << x;
    for (int y = 0; y <= BH - 1; ++y) EXPECT_EQ(PixelOf(r.picture, BW - 1, y), White) << y;
}

// The downscale against the plain average of every canvas pixel of each picture pixel, on
// canvases whose cells are narrow (the usual menu picture), wider than one packed sum holds,
// and taller than the packed sums of a picture row may gather before they are unpacked.
TEST(BoxDownscale, EqualsThePlainAverageOfEachCell) {
    struct Case {
        const char* name;
        // W and H are the canvas size, m and l the size of the picture it is reduced to.
        std::int32_t W, H, m, l;
        ColourRef background;
        int markedInTen; // of every ten stretches, how many are drawn in
        bool allWhite;   // drawn pixels all white (on black: the largest sums there are)
    };
    const Case cases[] = {
        {"menu picture, cells of about 2 x 4", 423, 423, 200, 100, White, 7, false},
        {"cells 9000 columns wide", 18000, 3, 2, 3, Black, 10, true},
        {"cells of about 2 x 3000, unpacked between rows", 400, 9000, 200, 3, Black, 10, true},
        {"cells of 133 x 133, unpacked between rows", 400, 400, 4, 4, Black, 10, true},
        {"cells of 40 x 40 in mixed colours", 400, 400, 11, 11, MakeColour(10, 200, 90), 6, false},
        {"sparse drawing on a coloured background", 1001, 333, 64, 48, MakeColour(0, 128, 255), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding from the canvas size gives each case its own drawing and the same one on each
        // run.
        std::mt19937 random(unsigned(c.W * 7 + c.H));
        std::array<ColourRef, 255> colours{};
        // Canvas pixels that were never drawn hold 0, so entry 0 has to be the background for both
        // the function and the plain average.
        colours[0] = c.background;
        for (std::size_t i = 1; i < colours.size(); ++i)
            colours[i] = MakeColour(std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()));
        // Extremes, so that the sums run to their limits in both directions.
        colours[1] = MakeColour(0, 0, 0);
        colours[2] = MakeColour(255, 255, 255);

        Canvas canvas(c.W, c.H);
        const std::size_t count = canvas.PixelCount();
        for (std::size_t stretch = 0; stretch * Canvas::StretchPixels < count; ++stretch) {
            // The draw is 0 to 9, so a setting of 10 never skips a stretch and a setting of 1
            // keeps about one in ten. Skipped stretches stay unmarked and all zero, which is the
            // promise the marks make to the downscale.
            if (int(random() % 10) >= c.markedInTen) continue;
            canvas.Marks()[stretch] = 1;
            // Values run from 1 to 254, inside the table and never the background's 0. Two times
            // in three the value is 1 or 2, the black and white extremes. The zeros scattered in
            // below put background inside marked stretches too.
            const std::uint8_t value = std::uint8_t(random() % 3 == 0 ? 1 + random() % 254 : 1 + random() % 2);
            for (std::size_t i = stretch * Canvas::StretchPixels; i < count && i < (stretch + 1) * Canvas::StretchPixels; ++i)
                canvas.Pixels()[i] = c.allWhite ? 2 : random() % 5 == 0 ? 0 : value;
        }

        // One picture column and row fewer than the picture, as the renderer places a design.
        const std::int64_t A = std::min<std::int64_t>(c.m - 1, c.W), B = std::min<std::int64_t>(c.l - 1, c.H);
        // The position is rounded to the nearest cell, so it can reach A itself and fill A + 1
        // columns. For W = 400 and m = 4, A is 3 and column 399 lands in (200 + 1197) / 400 = 3,
        // the last one; with A = 4 it would land in 4, outside the picture. The minimum keeps a
        // small canvas from being enlarged.
        const Placement at{A, B, (c.m - A) / 2, (c.l - B) / 2};
        // Five spare bytes after each row make the stride differ from the row length, so code that
        // assumes packed rows would write in the wrong place. The 0xEE filling makes a write into
        // the padding visible.
        const std::size_t stride = std::size_t(c.m) * 3 + 5;
        std::vector<std::uint8_t> picture(stride * std::size_t(c.l), 0xEE);
        std::vector<PixelSpan> changed;
        BoxDownscale(canvas, colours, at, c.m, c.l, picture.data(), stride, changed);

        // Each picture pixel has four totals: blue, green, red and the number of canvas pixels. At
        // 64 bits they stay far from overflowing even for the cells 9000 columns wide.
        std::vector<std::uint64_t> sums(std::size_t(c.m) * std::size_t(c.l) * 4, 0);
        for (std::int64_t y = 0; y < c.H; ++y)
            for (std::int64_t x = 0; x < c.W; ++x) {
                const std::int64_t cx = at.offX + (c.W / 2 + x * A) / c.W, cy = at.offY + (c.H / 2 + y * B) / c.H;
                const ColourRef colour = colours[canvas.At(std::int32_t(x), std::int32_t(y))];
                std::uint64_t* sum = &sums[std::size_t(cy * c.m + cx) * 4];
                sum[0] += BlueOf(colour);
                sum[1] += GreenOf(colour);
                sum[2] += RedOf(colour);
                sum[3] += 1;
            }
        int wrong = 0;
        for (std::int32_t y = 0; y < c.l; ++y)
            for (std::int32_t x = 0; x < c.m; ++x) {
                const std::uint64_t* sum = &sums[std::size_t(y * c.m + x) * 4];
                const std::uint8_t* got = &picture[std::size_t(y) * stride + std::size_t(x) * 3];
                // The average is cut down, not rounded, so 127.9 gives 127. A picture pixel that
                // received no canvas pixel has a count of 0; it takes the background and avoids
                // the division.
                const std::uint8_t want[3] = {
                    std::uint8_t(sum[3] != 0 ? sum[0] / sum[3] : BlueOf(c.background)),
                    std::uint8_t(sum[3] != 0 ? sum[1] / sum[3] : GreenOf(c.background)),
                    std::uint8_t(sum[3] != 0 ? sum[2] / sum[3] : RedOf(c.background))};
                const PixelSpan span = changed[std::size_t(y)];
                // The span of a row must contain each pixel that differs from the background. It
                // may be wider than needed, so a background pixel inside or outside it is fine.
                const bool background = want[0] == BlueOf(c.background) && want[1] == GreenOf(c.background) &&
                                        want[2] == RedOf(c.background);
                // Mismatches are counted and checked once, which keeps a broken downscale from
                // printing a message per pixel.
                if (std::memcmp(got, want, 3) != 0 || (!background && (x < span.First || x > span.Last))) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        for (std::int32_t y = 0; y < c.l; ++y) // the stride's padding is left alone
            EXPECT_EQ(picture[std::size_t(y) * stride + std::size_t(c.m) * 3], 0xEE);
    }
}

// Even grey stays as it is: 2.2 x 128 - 0.3 x 512 = 128. A grey pixel next to a coloured one does
// change, though. With a neighbour of 0 it becomes 281.6 - 115.2 = 166.4, so 166. The spans hold
// the coloured pixels alone, so the sharpening has to reach one pixel beyond them sideways and
// into the rows above and below.
TEST(SharpenPicture, SpansOfChangedPixelsGiveTheSameResult) {
    // A grey picture with scattered coloured pixels; the spans hold them exactly.
    const std::int32_t width = 61, height = 41;
    std::vector<std::uint8_t> buffer(std::size_t(width * height) * 3, 128);
    std::vector<PixelSpan> changed{std::size_t(height), PixelSpan{}};
    std::uint32_t seed = 7;
    for (int i = 0; i < 12; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::int32_t x = std::int32_t((seed >> 8) % std::uint32_t(width));
        const std::int32_t y = std::int32_t((seed >> 20) % std::uint32_t(height));
        if (y % 5 == 2) continue; // some rows stay unchanged
        for (int k = 0; k < 3; ++k) buffer[std::size_t((y * width + x) * 3 + k)] = std::uint8_t(seed >> (k * 8));
        PixelSpan& span = changed[std::size_t(y)];
        // A default span has First after Last and means an unchanged row. The first pixel replaces
        // it, and later ones stretch it: 30 and then 10 give 10 to 30.
        span = span.First > span.Last ? PixelSpan{x, x} : PixelSpan{std::min(span.First, x), std::max(span.Last, x)};
    }
    std::vector<std::uint8_t> whole(buffer.size()), spans(buffer.size());
    SharpenPicture(buffer.data(), width, height, whole.data(), std::size_t(width) * 3);
    SharpenPicture(buffer.data(), width, height, spans.data(), std::size_t(width) * 3, &changed);
    EXPECT_EQ(whole, spans);
    // Guards against both calls doing nothing, which would also make them equal.
    EXPECT_NE(whole, buffer);
}

TEST(SharpenPicture, InPlaceInsideAFrameEqualsSharpeningACopy) {
    // In place, each row must still see its neighbours as they were before sharpening, the
    // rows at the top and bottom edge too, and the frame around stays untouched.
    for (const auto& [width, height] : {std::pair{61, 41}, {5, 1}, {1, 4}, {7, 2}}) {
        // The small sizes put rows and columns at two edges at once. In 5 x 1 the single row is
        // top and bottom together, and in 1 x 4 no pixel has a neighbour beside it.
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        std::vector<std::uint8_t> buffer(std::size_t(width * height) * 3);
        std::uint32_t seed = 11;
        for (std::uint8_t& b : buffer) {
            seed = seed * 1103515245u + 12345u;
            b = std::uint8_t(seed >> 16);
        }
        std::vector<std::uint8_t> expected(buffer.size());
        // The call with separate input and output is the reference, since it never overwrites a
        // pixel it still has to read.
        SharpenPicture(buffer.data(), width, height, expected.data(), std::size_t(width) * 3);
        for (const bool withSpans : {false, true}) {
            // These spans cover whole rows, so the result must equal the one without spans; the
            // loop runs both ways.
            const std::vector<PixelSpan> changed(std::size_t(height), PixelSpan{0, width - 1});
            Bitmap24 bitmap;
            bitmap.Resize(width + 2, height + 2, White);
            DrawSunkenFrame(bitmap);
            // The copy must be taken after the frame is drawn and before the picture is filled in,
            // so that it shows what the frame pixels have to remain.
            const Bitmap24 frameOnly = bitmap;
            for (int y = 0; y < height; ++y)
                std::memcpy(bitmap.At(1, y + 1), buffer.data() + std::size_t(y * width) * 3, std::size_t(width) * 3);
            // The stride is the full bitmap row including the two frame pixels, while width is the
            // inside alone. Passing the inside width as the stride would shift each following row
            // into the frame.
            SharpenPictureInPlace(bitmap.At(1, 1), width, height, std::size_t(width + 2) * 3,
                                  withSpans ? &changed : nullptr);
            for (int y = 0; y < height + 2; ++y)
                for (int x = 0; x < width + 2; ++x) {
                    const bool inside = x >= 1 && x <= width && y >= 1 && y <= height;
                    const std::uint8_t* want =
                        inside ? expected.data() + std::size_t((y - 1) * width + (x - 1)) * 3 : frameOnly.At(x, y);
                    ASSERT_EQ(std::memcmp(bitmap.At(x, y), want, 3), 0) << x << ", " << y;
                }
        }
    }
}

TEST(SharpenPicture, WritesRowsAtTheGivenStride) {
    // Sharpening into the inside of a framed bitmap gives what sharpening in place gives.
    std::vector<std::uint8_t> buffer(4 * 3 * 3);
    // The 36 bytes run from 1 to 246 without wrapping, so they all differ and a pixel written to
    // the wrong place is noticed.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::uint8_t(i * 7 + 1);
    Bitmap24 bitmap;
    bitmap.Resize(6, 5, White);
    DrawSunkenFrame(bitmap);
    // Output starts one pixel inside the 6 x 5 bitmap and advances 18 bytes per row, against 12 in
    // the packed input. The input is const data for this call, so buffer can be copied afterwards
    // for the in-place run.
    SharpenPicture(buffer.data(), 4, 3, bitmap.At(1, 1), 6 * 3);
    std::vector<std::uint8_t> inPlace = buffer;
    SharpenPicture(inPlace, 4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(bitmap.At(x + 1, y + 1)[k], inPlace[std::size_t((y * 4 + x) * 3 + k)]);
    EXPECT_EQ(PixelOf(bitmap, 0, 3), FrameGrey);
    EXPECT_EQ(PixelOf(bitmap, 4, 0), FrameGrey);
    EXPECT_EQ(PixelOf(bitmap, 0, 4), White);
    EXPECT_EQ(PixelOf(bitmap, 5, 0), White);
    EXPECT_EQ(PixelOf(bitmap, 5, 4), White);
}

// A small design is not enlarged: the 20 x 20 canvas lands 1:1 in the middle of the
// picture, and picture pixels that get no canvas pixel show the background colour.
TEST(DrawDesignPicture, SmallDesignIsCentredAtFullScale) {
    // No channel sits at 0 or 255, so sharpening shows beside the outline: red 10 with one black
    // neighbour becomes 22 - 9 = 13.
    const ColourRef background = MakeColour(10, 200, 30);
    Rendered r = Render(RectangleDesign(30, 30), {}, background);
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.picture.Width, 202);
    // Canvas outline (4,4)-(16,16), offset (90, 40).
    const int x0 = 94, y0 = 44, x1 = 106, y1 = 56;
    auto onOutline = [&](int x, int y) {
        return ((x == x0 || x == x1) && y >= y0 && y <= y1) || ((y == y0 || y == y1) && x >= x0 && x <= x1);
    };
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            const ColourRef c = PixelOf(r.picture, x + 1, y + 1);
            // The outline stays black because sharpening a 0 cannot raise it. Pixels directly
            // beside it are changed by the filter and are not checked; the rest must hold the
            // exact background.
            if (onOutline(x, y)) {
                EXPECT_EQ(c, Black) << x << "," << y;
            } else if (!onOutline(x - 1, y) && !onOutline(x + 1, y) && !onOutline(x, y - 1) && !onOutline(x, y + 1)) {
                EXPECT_EQ(c, background) << x << "," << y; // untouched by the sharpening
            }
        }
    }
}

TEST(DrawDesignPicture, PictureSizeFollowsTheSettings) {
    struct Case {
        std::int32_t width, height;
    };
    // The settings give the inside size and the frame adds one pixel on each side, hence the + 2.
    // MaxImageSide itself is still accepted, while one more is refused in a later test.
    for (const Case c : {Case{300, 150}, Case{1, 1}, Case{MaxImageSide, 7}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        RenderSettings settings;
        settings.ImageWidth = c.width;
        settings.ImageHeight = c.height;
        Rendered r = Render(RectangleDesign(400, 300), settings);
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.picture.Width, c.width + 2);
        EXPECT_EQ(r.picture.Height, c.height + 2);
    }
}

TEST(DrawDesignPicture, ExtentLimitOf10000Units) {
    // One hundred stitches of 100 units reach exactly 10000, which is still drawn.
    std::vector<Rec> records(100, Stitch(100, 0));
    records.push_back(EndRec);
    Rendered exact = Render(records);
    EXPECT_EQ(exact.error, 0);
    EXPECT_EQ(exact.picture.Width, 202);
    EXPECT_EQ(exact.figures.MaxX - exact.figures.MinX, 10000);

    // The extra stitch goes in front of the end record, because it has to be part of the design.
    // It makes the extent 10001, the first size refused, and the picture stays empty.
    records.insert(records.end() - 1, Stitch(1, 0));
    Rendered over = Render(records);
    EXPECT_EQ(over.error, 1);
    EXPECT_TRUE(over.picture.Empty());
}

TEST(DrawDesignPicture, RefusesSettingsItCannotDraw) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::int32_t width, height;
        double ppmX, ppmY;
    };
    const Case cases[] = {
        {0, 100, 10.0 / 3, 10.0 / 3},      {-5, 100, 10.0 / 3, 10.0 / 3},    {200, 0, 10.0 / 3, 10.0 / 3},
        {200, -1, 10.0 / 3, 10.0 / 3},     {MaxImageSide + 1, 100, 3, 3},    {200, MaxImageSide + 1, 3, 3},
        {200, 100, 0, 10.0 / 3},           {200, 100, 10.0 / 3, -10.0 / 3},  {200, 100, nan, 3},
        {200, 100, 3, inf},                {200, 100, -inf, 3},              {200, 100, 1e300, 1e300},
        {200, 100, 200.0, 200.0}, // calibration 1: a 1 m design would need 200010 x 200010 pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.ppmX << "/" << c.ppmY);
        // The design is exactly at the extent limit in both directions, so a refusal comes from
        // the settings and not from its size. At 200 pixels per millimetre its 1000 mm would need
        // 1000 x 200 + 10 = 200010 pixels a side. The value 1e300 is finite and positive, so it
        // has to be stopped by the size as well.
        Rendered r = Render(RectangleDesign(10000, 10000), {c.width, c.height, c.ppmX, c.ppmY});
        EXPECT_EQ(r.error, 1);
        EXPECT_TRUE(r.picture.Empty());
    }
}

TEST(DrawDesignPicture, MissingFileOrNoMovement) {
    // A missing file raises no error and leaves the picture empty, while a design that never moves
    // sets the flag. Code that uses the picture has to check Empty as well as the error.
    Rendered missing = Render({}, {}, White, /*withFile=*/false);
    EXPECT_EQ(missing.error, 0);
    EXPECT_TRUE(missing.picture.Empty());
    EXPECT_EQ(missing.figures.StitchCount, 0);

    Rendered still = Render({Stitch(0, 0), Stitch(0, 0), EndRec});
    EXPECT_EQ(still.error, 1);
    EXPECT_TRUE(still.picture.Empty());
}

// ---- Sharpening ------------------------------------------------------------------------------

std::vector<std::uint8_t> Grey(std::initializer_list<int> values) {
    std::vector<std::uint8_t> buffer;
    // Each value is written three times, once per channel, so the channels of a grey pixel are
    // filtered alike.
    for (int v : values) buffer.insert(buffer.end(), 3, std::uint8_t(v));
    return buffer;
}

// Every byte of a random picture (about one in ten an exact half) against the filter
// computed byte by byte in extended precision, with neighbours outside repeating the pixel.
TEST(SharpenPicture, RandomPictureEqualsTheFilterByteByByte) {
    const std::int32_t width = 37, height = 6;
    const std::size_t stride = std::size_t(width) * 3;
    std::mt19937 random(7);
    std::vector<std::uint8_t> in(stride * height);
    for (std::uint8_t& v : in) v = std::uint8_t(random());
    // The sharpening overwrites its buffer, so the input is kept apart as the source for the
    // expected values.
    std::vector<std::uint8_t> out = in;
    SharpenPicture(out, width, height);
    int wrong = 0, halves = 0;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::size_t at = 0; at < stride; ++at) {
            const auto value = [&](std::int32_t row, std::ptrdiff_t byte) { return int(in[std::size_t(row) * stride + std::size_t(byte)]); };
            const int c = value(y, std::ptrdiff_t(at));
            // A neighbour beside the pixel is 3 bytes away, in the same channel. Where there is
            // none the pixel's own value stands in, so a corner byte counts itself twice.
            const int s = (y > 0 ? value(y - 1, std::ptrdiff_t(at)) : c) + (y + 1 < height ? value(y + 1, std::ptrdiff_t(at)) : c) +
                          (at >= 3 ? value(y, std::ptrdiff_t(at) - 3) : c) + (at + 3 < stride ? value(y, std::ptrdiff_t(at) + 3) : c);
            // Here 22c - 3s is ten times the filter's result, so a remainder of 5 marks an exact
            // half: c = 100 and s = 395 give 1015. The remainder keeps the sign of the number,
            // which is why -5 is tested too.
            halves += (22 * c - 3 * s) % 10 == 5 || (22 * c - 3 * s) % 10 == -5;
            // The long double constants are not exactly 2.2 and 0.3, and their tiny error can
            // decide which way a half goes. Computing in double could give other bytes.
            const long long rounded = std::llrint(2.2L * c - 0.3L * s);
            wrong += out[std::size_t(y) * stride + at] != std::uint8_t(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
        }
    // Makes sure the random picture really tests the halves: of its 666 bytes about one in ten
    // should be one.
    EXPECT_GT(halves, 40);
    EXPECT_EQ(wrong, 0);
}

TEST(SharpenPicture, KernelEdgesAndRounding) {
    struct Case {
        const char* name;
        int width, height;
        // An empty out means that just the centre pixel is compared, as in the last case.
        std::vector<std::uint8_t> in, out;
    };
    // The white dot gives 2.2 x 255 = 561 and is clamped to 255, while its neighbours fall below 0
    // and stay black. In the vertical case the top pixel is 2.2 x 50 - 0.3 x (50 + 50 + 50 + 100)
    // = 35 and the middle one 220 - 0.3 x 300 = 130.
    const Case cases[] = {
        {"uniform picture unchanged", 3, 2, Grey({77, 77, 77, 77, 77, 77}), Grey({77, 77, 77, 77, 77, 77})},
        {"white dot on black", 3, 3, Grey({0, 0, 0, 0, 255, 0, 0, 0, 0}), Grey({0, 0, 0, 0, 255, 0, 0, 0, 0})},
        // Neighbours outside the picture are the pixel itself: 2.2 x 100 - 0.3 x 300 = 130.
        {"edges repeat the pixel", 2, 1, Grey({0, 100}), Grey({0, 130})},
        {"vertical edges", 1, 3, Grey({50, 100, 50}), Grey({35, 130, 35})},
        // 2.2 x 100 - 0.3 x 395 = 101.5 exactly; the extended-precision constants put it
        // just below the half.
        {"half decided by extended precision", 3, 3, Grey({100, 99, 100, 99, 100, 98, 100, 99, 100}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> buffer = c.in;
        SharpenPicture(buffer, c.width, c.height);
        if (c.out.empty()) {
            // Pixel 4 is the centre of the 3 x 3 picture and starts at byte 12; its first and last
            // channels are compared.
            EXPECT_EQ(buffer[4 * 3], 101);
            EXPECT_EQ(buffer[4 * 3 + 2], 101);
        } else {
            EXPECT_EQ(buffer, c.out);
        }
    }

    // Each byte is filtered on its own.
    std::vector<std::uint8_t> mixed{0, 255, 100, 255, 0, 100};
    // The two pixels have opposite first and second channels and an equal third. The 0 falls below
    // zero and the 255 rises above the limit, so both are clamped to where they were, and 100
    // gives 220 - 120 = 100. Mixing channels would disturb these values.
    SharpenPicture(mixed, 2, 1);
    EXPECT_EQ(mixed, (std::vector<std::uint8_t>{0, 255, 100, 255, 0, 100}));
}

} // namespace
} // namespace kavrol
