// The application's outline and compact (.kof) files: header check, picture size, pixel
// placement and palette, and their preview (picture without stitch figures).
#include "corpus_files.h"
#include "engine/pipeline.h"
#include "preview/outline_files.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

const std::string Outline = "Kavrol Outline Format v";
const std::string Compact = "Kavrol Compact Format v";

// Palette colour c is (c, 100 + c, 200 - c) unless a test paints it otherwise.
ColourRef PaletteColour(std::size_t c) { return MakeColour(std::uint8_t(c), std::uint8_t(100 + c), std::uint8_t(200 - c)); }

// A .kof file: header text, the three palette planes and the pixel bytes (column by column).
Bytes KofFile(const std::string& header, const Bytes& pixels) {
    Bytes file(531, 0);
    file[0] = std::uint8_t(header.size());
    std::copy(header.begin(), header.end(), file.begin() + 1);
    for (std::size_t c = 0; c < 49; ++c) {
        file[33 + c] = RedOf(PaletteColour(c));
        file[82 + c] = GreenOf(PaletteColour(c));
        file[131 + c] = BlueOf(PaletteColour(c));
    }
    Append(file, pixels);
    return file;
}

struct Drawn {
    ErrorFlag error = 0;
    std::vector<CanvasPixel> canvas;
    std::array<ColourRef, 255> colours{};
    DesignFigures figures;
};

Drawn Draw(const Bytes& file, std::int32_t side, ErrorFlag error = 0) {
    TempDir dir;
    WriteBytes(dir / "a.kof", file);
    auto work = std::make_unique<WorkBuffer>();
    Drawn d;
    d.error = error;
    d.canvas.assign(std::size_t(side) * std::size_t(side), 0);
    d.figures.StitchCount = 7;
    d.figures.MaxX = d.figures.Colours = 3;
    DrawKofPicture(dir / "a.kof", *work, d.canvas.data(), d.colours, d.error, side, side, d.figures);
    return d;
}

TEST(OutlineFiles, HeaderTextAndVersion) {
    struct Case {
        std::string header;
        bool accepted;
    };
    const Case cases[] = {
        {Outline + "2.0 and more text", true},
        {Outline + "2.0 ", true},
        {Outline + "12.5 x", true},
        {Compact + "2 x", true},
        {"My " + Outline + "2.0 x", false}, // the text in front stays before the version
        {Outline + "1.9 and more text", false},
        {Outline + "1.99999 x", false},
        {Outline + "2.0", false}, // no space after the version
        {Outline + " 2.0 x", false},
        {Outline + "2,0 x", false},
        {Outline + "2.0.1 x", false},
        {"Kavrol Outline Format 2.0 x", false},
        {"", false}, // length byte 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Drawn d = Draw(KofFile(c.header, Bytes(192 * 192, 1)), 192);
        EXPECT_EQ(d.error == 0, c.accepted);
        EXPECT_EQ(d.canvas[0] != 0, c.accepted);
        // The figures of an outline file come back also when its header is refused.
        EXPECT_EQ(d.figures.StitchCount, -1);
        EXPECT_EQ(d.figures.MaxX, 0);
        EXPECT_EQ(d.figures.Colours, 0);
    }
}

TEST(OutlineFiles, PixelsColumnByColumnInThePaletteColours) {
    Bytes pixels(32 * 32, 0);
    pixels[1] = 5;      // second byte: one pixel below the top-left one
    pixels[32] = 48;    // first byte of the second column
    pixels[33] = 49;    // beyond the palette: stays background
    pixels[1023] = 255; // the bottom-right pixel
    pixels[1022] = 7;
    Drawn d = Draw(KofFile(Compact + "2.0 ", pixels), 32);
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.canvas[0], 1);        // (0, 0): colour 0
    EXPECT_EQ(d.canvas[32], 6);       // (column 0, row 1): colour 5
    EXPECT_EQ(d.canvas[1], 49);       // (column 1, row 0): colour 48
    EXPECT_EQ(d.canvas[32 + 1], 0);   // (column 1, row 1): 49 is no colour
    EXPECT_EQ(d.canvas[1023], 0);
    EXPECT_EQ(d.canvas[30 * 32 + 31], 8); // (column 31, row 30): colour 7
    for (std::size_t c = 0; c < 49; ++c) EXPECT_EQ(d.colours[c + 1], PaletteColour(c)) << c;
    EXPECT_EQ(d.colours[50], 0u);
}

TEST(OutlineFiles, ShortFileKeepsTheBackground) {
    Drawn d = Draw(KofFile(Outline + "2.0 ", Bytes(192 + 5, 3)), 192);
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.canvas[1], 4);                // column 1, row 0
    EXPECT_EQ(d.canvas[4 * 192 + 1], 4); // column 1, row 4
    EXPECT_EQ(d.canvas[5 * 192 + 1], 0); // column 1, row 5: not in the file
    EXPECT_EQ(d.canvas[2], 0);
}

TEST(OutlineFiles, NothingHappensWhenFlaggedOrMissing) {
    Drawn flagged = Draw(KofFile(Outline + "2.0 ", Bytes(192 * 192, 1)), 192, 1);
    EXPECT_EQ(flagged.canvas[0], 0);
    EXPECT_EQ(flagged.figures.StitchCount, 7);
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    std::vector<CanvasPixel> canvas(32 * 32, 0);
    std::array<ColourRef, 255> colours{};
    DesignFigures figures;
    ErrorFlag error = 0;
    DrawKofPicture(dir / "missing.kof", *work, canvas.data(), colours, error, 32, 32, figures);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(figures.StitchCount, 0);
}

TEST(OutlineFiles, PictureSizeFromTheHeaderText) {
    TempDir dir;
    auto sizeOf = [&dir](const Bytes& file) {
        WriteBytes(dir / "s.kof", file);
        const KofPictureSize size = ReadKofPictureSize(dir / "s.kof");
        return std::make_pair(size.Width, size.Height);
    };
    EXPECT_EQ(sizeOf(KofFile(Compact + "2.0 ", {})), std::make_pair(32, 32));
    EXPECT_EQ(sizeOf(KofFile(Compact + "1.0 ", {})), std::make_pair(32, 32)); // the size reads no version
    EXPECT_EQ(sizeOf(KofFile(Outline + "2.0 ", {})), std::make_pair(192, 192));
    EXPECT_EQ(sizeOf(KofFile("", {})), std::make_pair(192, 192));
    EXPECT_EQ(sizeOf({}), std::make_pair(192, 192));
    const KofPictureSize missing = ReadKofPictureSize(dir / "missing.kof");
    EXPECT_EQ(std::make_pair(missing.Width, missing.Height), std::make_pair(192, 192));
}

TEST(OutlineFiles, PreviewShowsThePictureWithoutFigures) {
    TempDir dir;
    // Palette colour 5 all over, whatever the calibration: the canvas is the file's picture.
    WriteBytes(dir / "outline.kof", KofFile(Outline + "2.0 ", Bytes(192 * 192, 5)));
    PreviewRequest r = PreviewDesign(dir / "outline.kof");
    ASSERT_EQ(r.ErrorFlag, 0);
    EXPECT_EQ(r.StitchCount, -1);
    EXPECT_EQ(r.MaxX - r.MinX, 0);
    EXPECT_EQ(r.Colours, 0);
    EXPECT_EQ(r.MachineFamily, "Kavrol Outline Format");
    ASSERT_EQ(r.Picture.Width, 202);
    ASSERT_EQ(r.Picture.Height, 102);
    // 192 x 192 into 200 x 100: a box of 99 x 99 from column 50 of the picture (51 of the
    // framed bitmap), background on either side.
    auto colourAt = [&r](int x, int y) {
        const std::uint8_t* p = r.Picture.At(x, y);
        return MakeColour(p[2], p[1], p[0]);
    };
    EXPECT_EQ(colourAt(100, 50), PaletteColour(5));
    EXPECT_EQ(colourAt(52, 50), PaletteColour(5));
    EXPECT_EQ(colourAt(20, 50), White);
    EXPECT_EQ(colourAt(180, 50), White);

    // A compact file is drawn from its 32 x 32 picture: not enlarged, centred.
    Bytes pixels(32 * 32, 9);
    WriteBytes(dir / "compact.kof", KofFile(Compact + "2.0 ", pixels));
    PreviewRequest c = PreviewDesign(dir / "compact.kof");
    ASSERT_EQ(c.ErrorFlag, 0);
    EXPECT_EQ(c.StitchCount, -1);
    EXPECT_EQ(colourAt(100, 50), PaletteColour(5)); // the first picture is untouched
    auto compactAt = [&c](int x, int y) {
        const std::uint8_t* p = c.Picture.At(x, y);
        return MakeColour(p[2], p[1], p[0]);
    };
    EXPECT_EQ(compactAt(1 + 84 + 16, 1 + 34 + 16), PaletteColour(9));
    EXPECT_EQ(compactAt(1 + 80, 1 + 50), White);

    // Handed over as bytes, the same file gives the same picture.
    PreviewRequest fromBytes;
    fromBytes.DesignPath = dir / "elsewhere" / "outline.kof";
    fromBytes.DesignBytes = ReadBytes(dir / "outline.kof");
    AssignTempPaths(fromBytes);
    ASSERT_TRUE(RunPreview(fromBytes));
    EXPECT_EQ(fromBytes.StitchCount, -1);
    EXPECT_EQ(fromBytes.Picture.Pixels, r.Picture.Pixels);

    // A refused header: the design cannot be displayed.
    WriteBytes(dir / "old.kof", KofFile(Outline + "1.5 ", Bytes(192 * 192, 5)));
    PreviewRequest old = PreviewDesign(dir / "old.kof");
    EXPECT_NE(old.ErrorFlag, 0);
    EXPECT_EQ(old.StitchCount, -1);
    EXPECT_TRUE(old.Picture.Empty());
}

} // namespace
} // namespace kavrol
