// Thumbnails: the design fitted into the requested size, drawn at that size, transparent
// where no thread lies, and failures that leave nothing behind.
#include "engine/pipeline.h"
#include "preview/thumbnail.h"
#include "request_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kavrol {
namespace {

using namespace kavrol::test;

// Tajima records of a rectangle, width x height in 0.1 mm, sewn (or only jumped) in steps
// of at most 10 mm from its lower left corner.
Bytes DstRectangle(int width, int height, bool jumpsOnly = false) {
    Bytes records;
    auto side = [&](int length, int dx, int dy) {
        for (int done = 0; done < length; done += 100) {
            const int step = std::min(100, length - done);
            Append(records, jumpsOnly ? DstJump(dx * step, dy * step) : DstStitch(dx * step, dy * step));
        }
    };
    side(width, 1, 0);
    side(height, 0, 1);
    side(width, -1, 0);
    side(height, 0, -1);
    return records;
}

Bytes TajimaDesign(const Bytes& records) {
    Bytes file(512, 0x20);
    Append(file, records);
    Append(file, DstEnd);
    return file;
}

struct Pixel {
    int b, g, r, a;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "BGRA(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}
Pixel At(const ThumbnailPicture& picture, int x, int y) {
    const std::uint8_t* p = picture.At(x, y);
    return {p[0], p[1], p[2], p[3]};
}

constexpr Pixel Transparent{0, 0, 0, 0};
constexpr Pixel OpaqueBlue{255, 0, 0, 255}; // palette entry 1

ThumbnailPicture ThumbnailOf(const Bytes& design, std::int32_t size) {
    TempDir dir;
    WriteBytes(dir / "design.dst", design);
    PreviewRequest request = RequestIn(dir, dir / "design.dst");
    ThumbnailPicture picture;
    EXPECT_TRUE(RunThumbnail(request, size, picture));
    EXPECT_EQ(NamesWithPrefix(dir.Path(), ""), std::set<std::string>{"design.dst"});
    return picture;
}

// A 40 mm x 30 mm outline at every size a file manager or Explorer asks for: the longer side
// is the size, the lines lie on the picture's edges, and inside it is transparent.
TEST(RunThumbnail, FitsTheDesignIntoTheRequestedSize) {
    const Bytes design = TajimaDesign(DstRectangle(400, 300));
    for (std::int32_t size : {16, 32, 96, 128, 256, 1024, 2560}) {
        SCOPED_TRACE(size);
        const ThumbnailPicture picture = ThumbnailOf(design, size);
        ASSERT_EQ(picture.Width, size);
        ASSERT_EQ(picture.Height, (size * 3 + 2) / 4);
        ASSERT_EQ(picture.Pixels.size(), std::size_t(picture.Width) * std::size_t(picture.Height) * 4);
        const int midX = picture.Width / 2, midY = picture.Height / 2;
        EXPECT_EQ(At(picture, midX, midY), Transparent);
        for (auto [x, y] : {std::pair{0, midY}, {picture.Width - 1, midY}, {midX, 0}, {midX, picture.Height - 1}}) {
            const Pixel edge = At(picture, x, y);
            EXPECT_GT(edge.a, 0) << x << "," << y;
            EXPECT_EQ(edge, (Pixel{255, 0, 0, edge.a})) << x << "," << y; // straight alpha: the thread's colour
        }
    }
}

// Drawn from the stitches at the requested size, not enlarged from a smaller picture: at
// 1024 pixels a stitch line is one pixel wide and fully opaque; at 16 pixels the 40 mm
// design is drawn eight times finer and a line covers an eighth of a pixel.
TEST(RunThumbnail, DrawsAtTheRequestedSize) {
    const Bytes design = TajimaDesign(DstRectangle(400, 300));
    const ThumbnailPicture large = ThumbnailOf(design, 1024);
    ASSERT_EQ(large.Height, 768);
    EXPECT_EQ(ThumbnailSupersampling(400, 1024), 1);
    for (int x = 0; x < large.Width; ++x) {
        const bool edge = x == 0 || x == large.Width - 1;
        EXPECT_EQ(At(large, x, 384), edge ? OpaqueBlue : Transparent) << x;
    }
    EXPECT_EQ(At(large, 0, 0), OpaqueBlue);
    EXPECT_EQ(At(large, 1023, 767), OpaqueBlue);

    const ThumbnailPicture small = ThumbnailOf(design, 16);
    ASSERT_EQ(ThumbnailSupersampling(400, 16), 8);
    EXPECT_EQ(At(small, 0, 6), (Pixel{255, 0, 0, 32})); // 8 of 64 canvas pixels
    EXPECT_EQ(At(small, 0, 0), (Pixel{255, 0, 0, 60})); // 15 of 64: the corner
}

TEST(ThumbnailSupersampling, AboutOneCanvasPixelPerThreadWidth) {
    struct Case {
        std::int64_t extent;
        std::int32_t size, factor;
    };
    const Case cases[] = {
        {400, 16, 8},    {400, 32, 4},   {400, 96, 1},   {1000, 96, 3}, {1000, 256, 1},
        {10000, 256, 8}, {10000, 2560, 1}, {1, 16, 1},  {0, 16, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailSupersampling(c.extent, c.size), c.factor) << c.extent << " at " << c.size;
}

// The shorter side keeps the proportions; a straight line is one pixel high, and so is a
// design a little higher than a line (drawn on a canvas two pixels high); a tall design
// gets the size as its height; centring leaves equal room on both sides of a narrow design.
TEST(RunThumbnail, KeepsTheDesignsProportions) {
    struct Case {
        int width, height;
        std::int32_t size, pictureWidth, pictureHeight;
    };
    const Case cases[] = {
        {400, 300, 256, 256, 192}, {300, 400, 256, 192, 256}, {1000, 0, 64, 64, 1},
        {0, 1000, 64, 1, 64},      {1000, 10, 100, 100, 2},   {1000, 1000, 33, 33, 33},
        {400, 20, 256, 256, 14},   {1000, 1, 256, 256, 1},    {1, 1000, 256, 1, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.size);
        Bytes records;
        if (c.width > 0 && c.height > 0) records = DstRectangle(c.width, c.height);
        for (int done = 0; done < c.width + c.height && !(c.width > 0 && c.height > 0); done += 100)
            Append(records, DstStitch(c.width > 0 ? 100 : 0, c.height > 0 ? 100 : 0));
        const ThumbnailPicture picture = ThumbnailOf(TajimaDesign(records), c.size);
        EXPECT_EQ(picture.Width, c.pictureWidth);
        EXPECT_EQ(picture.Height, c.pictureHeight);
        // The design reaches both ends of its longer side.
        const bool wide = c.width >= c.height;
        int first = 0, last = 0;
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x) {
                first += At(picture, x, y).a > 0 && (wide ? x : y) == 0;
                last += At(picture, x, y).a > 0 && (wide ? x == picture.Width - 1 : y == picture.Height - 1);
            }
        EXPECT_GT(first, 0);
        EXPECT_GT(last, 0);
    }
}

// Each thread in its own colour; the colour change itself adds nothing to the picture.
TEST(RunThumbnail, StitchesInTheirThreadColours) {
    Bytes records;
    for (int i = 0; i < 10; ++i) Append(records, DstStitch(100, 0));
    Append(records, DstColour());
    for (int i = 0; i < 10; ++i) Append(records, DstStitch(0, 100));
    const ThumbnailPicture picture = ThumbnailOf(TajimaDesign(records), 100);
    ASSERT_EQ(picture.Width, 100);
    ASSERT_EQ(picture.Height, 100);
    TempDir dir;
    WriteBytes(dir / "design.dst", TajimaDesign(records));
    PreviewRequest request = RequestIn(dir, dir / "design.dst");
    ThumbnailPicture again;
    ASSERT_TRUE(RunThumbnail(request, 100, again));
    EXPECT_EQ(again.Pixels, picture.Pixels); // the same picture every time
    EXPECT_EQ(request.StitchCount, 22);
    EXPECT_EQ(request.Colours, 2);
    const ColourRef first = request.ThreadPalette[1], second = request.ThreadPalette[2];
    ASSERT_NE(first, second);
    // The first thread runs along the bottom row to the right, the second up the right side;
    // the 100 mm design is drawn three times finer, so a line covers 3 of 9 canvas pixels.
    ASSERT_EQ(ThumbnailSupersampling(1000, 100), 3);
    const Pixel bottom = At(picture, 50, 99), right = At(picture, 99, 50);
    EXPECT_EQ(bottom, (Pixel{BlueOf(first), GreenOf(first), RedOf(first), 85}));
    EXPECT_EQ(right, (Pixel{BlueOf(second), GreenOf(second), RedOf(second), 85}));
    EXPECT_EQ(At(picture, 0, 0), Transparent);
}

TEST(PremultiplyAlpha, ScalesEveryColourChannelByAlpha) {
    ThumbnailPicture picture;
    picture.Width = 5;
    picture.Height = 1;
    picture.Pixels = {255, 0, 0, 255, 200, 100, 50, 0, 255, 128, 1, 128, 10, 20, 30, 1, 254, 255, 3, 254};
    PremultiplyAlpha(picture);
    EXPECT_EQ(picture.Pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0, 128, 64, 1, 128, 0, 0, 0, 1,
                                                         253, 254, 3, 254}));
}

// Nothing to draw, a size out of range, or a design that is not there: false, an empty
// picture, and no temporary file left. A design of jumps only has extents but covers no
// pixel: it gets no thumbnail either, so that the file keeps its own icon; nor does an
// outline file, whose bytes are a picture and no stitches.
TEST(RunThumbnail, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t size;
        bool write;
    };
    const Bytes good = TajimaDesign(DstRectangle(400, 300));
    // An outline file: header text, three palette planes of light colours (bytes from 128
    // on, which read as stitch records would be stitches), then 192 x 192 pixels of
    // palette colour 1.
    const std::string header = "Kavrol Outline Format v2.0 ";
    Bytes outline(531, 0);
    outline[0] = std::uint8_t(header.size());
    std::copy(header.begin(), header.end(), outline.begin() + 1);
    for (std::size_t at = 33; at < 33 + 3 * 49; ++at) outline[at] = std::uint8_t(128 + at % 97);
    Append(outline, Bytes(192 * 192, 1));
    const Case cases[] = {
        {"design.dst", good, MinThumbnailSize - 1, true},
        {"design.dst", good, MaxThumbnailSize + 1, true},
        {"design.dst", good, 0, true},
        {"design.dst", Bytes(600, 0), 96, true},
        {"design.dst", TajimaDesign({}), 96, true},
        {"design.dst", TajimaDesign(DstRectangle(400, 300, true)), 32, true},
        {"design.dst", TajimaDesign(DstRectangle(400, 300, true)), 256, true},
        {"design.kdr", good, 96, true},
        {"design.zip", good, 96, true},
        {"design.kof", outline, 96, true},
        {"gone.dst", good, 96, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.size);
        TempDir dir;
        if (c.write) WriteBytes(dir / c.name, c.bytes);
        PreviewRequest request = RequestIn(dir, dir / c.name);
        ThumbnailPicture picture;
        picture.Width = 3; // whatever was there before goes
        EXPECT_FALSE(RunThumbnail(request, c.size, picture));
        EXPECT_EQ(request.ErrorFlag, 1);
        EXPECT_TRUE(picture.Empty());
        EXPECT_TRUE(picture.Pixels.empty());
        const std::set<std::string> expected = c.write ? std::set<std::string>{c.name} : std::set<std::string>{};
        EXPECT_EQ(NamesWithPrefix(dir.Path(), ""), expected);
    }
}

// Whether there is a thumbnail is decided by what the drawing covered at the size asked
// for: the one thread segment of this design, 0.1 mm after a 100 mm jump, stays inside one
// canvas pixel at 32 and 256 pixels (a canvas pixel is about 0.4 mm) and covers a few at
// 2560 (0.04 mm). The menu picture of a design without stitches is still shown: its
// figures are what it offers.
TEST(RunThumbnail, NothingCoveredAtTheSizeAskedForGivesNoThumbnail) {
    Bytes records;
    for (int i = 0; i < 10; ++i) Append(records, DstJump(100, 0));
    Append(records, DstStitch(1, 0)); // where the thread starts after the jump
    Append(records, DstStitch(1, 0));
    const Bytes shortStitch = TajimaDesign(records);
    TempDir dir;
    WriteBytes(dir / "design.dst", shortStitch);
    for (std::int32_t size : {32, 256}) {
        SCOPED_TRACE(size);
        PreviewRequest request = RequestIn(dir, dir / "design.dst");
        ThumbnailPicture picture;
        EXPECT_FALSE(RunThumbnail(request, size, picture));
        EXPECT_TRUE(picture.Pixels.empty());
        EXPECT_EQ(request.MaxX - request.MinX, 1002); // drawn, and found to cover nothing
    }
    const ThumbnailPicture fine = ThumbnailOf(shortStitch, 2560);
    int covered = 0;
    for (int y = 0; y < fine.Height; ++y)
        for (int x = 0; x < fine.Width; ++x) covered += At(fine, x, y).a > 0;
    EXPECT_GT(covered, 0);
    EXPECT_LT(covered, 5);

    WriteBytes(dir / "jumps.dst", TajimaDesign(DstRectangle(400, 300, true)));
    PreviewRequest menu = RequestIn(dir, dir / "jumps.dst");
    EXPECT_TRUE(RunPreview(menu));
    EXPECT_EQ(menu.MaxX - menu.MinX, 400);
    EXPECT_EQ(menu.Picture.Width, menu.ImageWidth + 2);
}

// An I/O error is caught in the one place, and nothing is left behind.
TEST(RunThumbnail, CatchesIoErrorsAndLeavesNothingBehind) {
    TempDir dir;
    // A design whose reading fails: the process's own memory at address 3 cannot be read.
    fs::create_symlink("/proc/self/mem", dir / "design.dst");
    TempDir scratch;
    PreviewRequest request = RequestIn(scratch, dir / "design.dst");
    ThumbnailPicture picture;
    EXPECT_THROW(RenderThumbnail(request, 96, picture), IoError);
    request = RequestIn(dir, dir / "design.dst");
    EXPECT_FALSE(RunThumbnail(request, 96, picture));
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(NamesWithPrefix(dir.Path(), ""), std::set<std::string>{"design.dst"});
}

// A large design, read from the in-memory stitch file, covers the picture from its first row
// to its last.
TEST(RunThumbnail, LargeDesignsCoverThePicture) {
    Bytes records;
    // Back and forth along a 40 mm line, 0.1 mm further down after every pass: the last of
    // the records cover the bottom of the picture.
    const int passes = 1500, stepsPerPass = 200; // 300000 stitches
    for (int pass = 0; pass < passes; ++pass) {
        for (int i = 0; i < stepsPerPass; ++i) Append(records, DstStitch(pass % 2 == 0 ? 2 : -2, 0));
        Append(records, DstStitch(0, -1));
    }
    const ThumbnailPicture whole = ThumbnailOf(TajimaDesign(records), 256);
    ASSERT_EQ(whole.Height, 256); // 150 mm high, about 40 mm wide
    ASSERT_GT(whole.Width, 60);
    ASSERT_LT(whole.Width, 80);
    // Every canvas row is covered by about three passes: the middle of the picture is
    // opaque blue from the top to the bottom.
    for (int y = 8; y < whole.Height - 8; ++y)
        for (int x = whole.Width / 4; x < whole.Width * 3 / 4; ++x)
            ASSERT_EQ(At(whole, x, y), OpaqueBlue) << x << "," << y;
}

// Thumbnails need no temp folder: the temporary stitch files live in memory, and a design
// handed over as bytes is drawn the same as from its file.
TEST(RunThumbnail, NeedsNoTempFolderAndTakesDesignBytes) {
    TempDir dir;
    const Bytes design = TajimaDesign(DstRectangle(400, 300));
    WriteBytes(dir / "design.dst", design);
    PreviewRequest fromFile;
    fromFile.DesignPath = dir / "design.dst";
    fromFile.StitchTempPath = dir / "no-such-folder" / "stitch-9.tmp";
    fromFile.SecondTempPath = dir / "no-such-folder" / "second-8.tmp";
    fromFile.SpareTempPath = dir / "no-such-folder" / "spare-10.tmp";
    ThumbnailPicture fileThumbnail, bytesThumbnail;
    ASSERT_TRUE(RunThumbnail(fromFile, 96, fileThumbnail));

    PreviewRequest fromBytes;
    fromBytes.DesignPath = "unseen/design.dst";
    fromBytes.DesignBytes = design;
    ASSERT_TRUE(RunThumbnail(fromBytes, 96, bytesThumbnail));
    EXPECT_EQ(bytesThumbnail.Width, 96);
    EXPECT_EQ(bytesThumbnail.Pixels, fileThumbnail.Pixels);
    EXPECT_EQ(NamesWithPrefix(dir.Path(), ""), std::set<std::string>{"design.dst"});
}

} // namespace
} // namespace kavrol
