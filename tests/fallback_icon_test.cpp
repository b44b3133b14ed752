// The fallback picture and the format icons: icon lookup by extension, the framed white
// field with the icon composited like an icon drawn on a bitmap, the look of every icon,
// and the .ico files that carry the same pixels into the module's resources.

#include "core/format_tables.h"
#include "preview/fallback_icon.h"
#include "preview/ico_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kavrol::IconImage;

// Checks the fallback picture and its icons at three levels: the lookup from path to icon number,
// the icon's place on the picture, and the encoding of icons as .ico files. Pictures are compared
// with one composed here from the same drawn icon, so those tests cover placement, frame and
// clipping, not the icon's look. The look is checked separately by measuring the band, label and
// machine of each drawn icon. The encoded files are decoded by hand and compared pixel by pixel
// with the drawn icons, first in memory and then as written by the generator program.
constexpr std::uint8_t WhiteInk = 15, BlackInk = 0, TealInk = 6, SilverInk = 7;
constexpr kavrol::ColourRef Grey127 = kavrol::MakeColour(127, 127, 127);

kavrol::ColourRef PixelAt(const kavrol::Bitmap24& b, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = b.At(x, y);
    // Pixels are stored blue, green, red, so the red byte is the third one.
    return kavrol::MakeColour(p[2], p[1], p[0]);
}

std::size_t Index(const IconImage& icon, std::int32_t x, std::int32_t y) {
    return std::size_t(y) * std::size_t(icon.Size) + std::size_t(x);
}
bool Opaque(const IconImage& icon, std::int32_t x, std::int32_t y) { return !icon.Transparent[Index(icon, x, y)]; }
std::uint8_t Ink(const IconImage& icon, std::int32_t x, std::int32_t y) { return icon.ColourIndex[Index(icon, x, y)]; }

TEST(FallbackIconNumber, FindsTheDisplayTableEntryOfTheExtension) {
    const struct {
        const char* Path;
        int Number;
    } cases[] = {
        {"broken.dst", 21},  {"DESIGN.PES", 4},     {"colours.kdr", 2}, {"x.10O", 23},      {"a.t01", 26},
        {"outline.kof", 32}, {"archive.zip", 0},    {"b.blk", 0},       {"noextension", 0}, {"a.dst.bak", 0},
        {"folder.dst/plain", 0}, {"dir/x.Emd", 31}, {".dst", 21},       {"x.ds", 0},
    };
    // Case is ignored and only the last extension of the file name counts, so "a.dst.bak" and
    // "folder.dst/plain" give 0. A bare ".dst" still counts as an extension, which
    // std::filesystem's own extension() would not report.
    for (const auto& c : cases) EXPECT_EQ(kavrol::FallbackIconNumber(c.Path), c.Number) << c.Path;
}

// What drawing the icon of `number` (0: the generic page) onto a white bitmap of the given
// size, framed or not, with the icon's top-left corner at (left, top), must give.
kavrol::Bitmap24 ExpectedPicture(int number, std::int32_t bw, std::int32_t bh, bool framed, std::int32_t left,
                                 std::int32_t top) {
    kavrol::Bitmap24 b;
    b.Resize(bw, bh, kavrol::White);
    auto set = [&](std::int32_t x, std::int32_t y, kavrol::ColourRef c) {
        std::uint8_t* p = b.At(x, y);
        p[0] = kavrol::BlueOf(c);
        p[1] = kavrol::GreenOf(c);
        p[2] = kavrol::RedOf(c);
    };
    // The frame is only a top row and a left column, each stopping one pixel short of the end. On
    // a 202 by 102 bitmap they reach x = 200 and y = 100, and the corners (201, 0) and (0, 101)
    // stay white.
    if (framed) {
        for (std::int32_t y = 0; y + 1 < bh; ++y) set(0, y, Grey127);
        for (std::int32_t x = 0; x + 1 < bw; ++x) set(x, 0, Grey127);
    }
    const IconImage icon = number ? kavrol::DrawFormatIcon(std::uint8_t(number), 32) : kavrol::DrawGenericPageIcon(32);
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 32; ++x) {
            // The icon stays 32 pixels whatever the bitmap's size, so a small bitmap gives a
            // negative offset and the icon is clipped on both sides.
            const std::int32_t px = left + x, py = top + y;
            if (px >= 0 && py >= 0 && px < bw && py < bh && Opaque(icon, x, y))
                set(px, py, kavrol::IconColours[Ink(icon, x, y)]);
        }
    return b;
}

TEST(DrawFallbackPicture, CentresTheIconOnAWhiteFramedField) {
    kavrol::Bitmap24 picture;
    // The frame adds two pixels each way, so the icon's corner is at (202 - 32) / 2 = 85 and (102
    // - 32) / 2 = 35.
    kavrol::DrawFallbackPicture("corrupt.dst", 200, 100, true, picture);
    ASSERT_EQ(picture.Width, 202);
    ASSERT_EQ(picture.Height, 102);
    EXPECT_EQ(PixelAt(picture, 0, 0), Grey127);
    EXPECT_EQ(PixelAt(picture, 0, 100), Grey127);
    EXPECT_EQ(PixelAt(picture, 200, 0), Grey127);
    EXPECT_EQ(PixelAt(picture, 201, 0), kavrol::White);
    EXPECT_EQ(PixelAt(picture, 0, 101), kavrol::White);
    EXPECT_EQ(PixelAt(picture, 201, 101), kavrol::White);

    // The icon's box starts at (85, 35): its first drawn row and column land there
    // (shifted by the icon's own transparent margin), nothing lies outside the box.
    const IconImage icon = kavrol::DrawFormatIcon(21, 32);
    // 32 is one past the last row or column, so the first opaque pixel always replaces it.
    std::int32_t iconTop = 32, iconLeft = 32;
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 32; ++x)
            if (Opaque(icon, x, y)) iconTop = std::min(iconTop, y), iconLeft = std::min(iconLeft, x);
    std::int32_t top = 999, left = 999;
    // Starting at 1 leaves out the frame's row and column, whose grey would otherwise count as
    // icon pixels.
    for (std::int32_t y = 1; y < 101; ++y)
        for (std::int32_t x = 1; x < 201; ++x) {
            const bool inBox = x >= 85 && x < 117 && y >= 35 && y < 67;
            // White icon pixels look the same as the field, so only the other colours can show
            // where the icon lies.
            if (PixelAt(picture, x, y) == kavrol::White) continue;
            EXPECT_TRUE(inBox) << x << "," << y;
            top = std::min(top, y), left = std::min(left, x);
        }
    EXPECT_EQ(top, 35 + iconTop);
    EXPECT_EQ(left, 85 + iconLeft);
    // The whole pixel buffer is compared as well, which covers the icon's white parts and the
    // edges that the scan leaves out.
    EXPECT_EQ(picture.Pixels, ExpectedPicture(21, 202, 102, true, 85, 35).Pixels);
}

TEST(DrawFallbackPicture, ClipsAndPlacesTheIconForAnySize) {
    // Offsets are (bitmap size - 32) / 2 cut towards zero: a 7-pixel side gives -12, not -13.
    const struct {
        const char* Path;
        int Number;
        std::int32_t Width, Height;
        bool Framed;
        std::int32_t Left, Top;
    } cases[] = {
        {"a.pes", 4, 200, 100, false, 84, 34},   {"a.kof", 32, 33, 32, false, 0, 0},
        {"a.kdr", 2, 5, 10, true, -12, -10},     {"a.hus", 24, 7, 7, false, -12, -12},
        {"a.t05", 28, 1, 1, false, -15, -15},    {"a.zip", 0, 64, 40, true, 17, 5},
        {"noext", 0, 31, 35, false, 0, 1},       {"a.vip", 30, 0, 0, true, -15, -15},
        {"a.dst", 21, 1000, 3, true, 485, -13},
    };
    // The framed 5 by 10 case becomes 7 by 12, so its offsets are -25 / 2 = -12 and -20 / 2 = -10.
    // The framed 0 by 0 case is still valid, because the frame alone makes a 2 by 2 bitmap.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        kavrol::Bitmap24 picture;
        kavrol::DrawFallbackPicture(c.Path, c.Width, c.Height, c.Framed, picture);
        const std::int32_t bw = c.Width + (c.Framed ? 2 : 0), bh = c.Height + (c.Framed ? 2 : 0);
        ASSERT_EQ(picture.Width, bw);
        ASSERT_EQ(picture.Height, bh);
        EXPECT_EQ(picture.Pixels, ExpectedPicture(c.Number, bw, bh, c.Framed, c.Left, c.Top).Pixels);
    }
}

TEST(DrawFallbackPicture, RefusesSizesWithoutPixels) {
    // What counts is the size after the frame is added: a framed width of -2 comes to 0, and a
    // framed height of -3 to -1.
    for (const auto& [w, h, framed] : {std::tuple{-2, 5, true}, {5, -3, true}, {0, 7, false}, {-1, -1, false}}) {
        kavrol::Bitmap24 picture;
        // The picture starts with pixels in it, so finding it empty afterwards proves that the
        // call cleared it.
        picture.Resize(3, 3, kavrol::White);
        kavrol::DrawFallbackPicture("a.dst", w, h, framed, picture);
        EXPECT_TRUE(picture.Empty()) << w << "x" << h;
        EXPECT_TRUE(picture.Pixels.empty());
    }
}

// The band is the widest coloured stripe near the top: its colour is the commonest opaque
// colour other than white in the upper half of the icon.
int BandInk(const IconImage& icon) {
    // Black is counted too, so the band has to cover more of the upper half than the black outline
    // does.
    std::map<int, int> counts;
    for (std::int32_t y = 0; y < icon.Size / 2; ++y)
        for (std::int32_t x = 0; x < icon.Size; ++x)
            if (Opaque(icon, x, y) && Ink(icon, x, y) != WhiteInk) ++counts[Ink(icon, x, y)];
    int best = -1, bestCount = 0;
    // The map runs in ink order and the comparison is strict, so a tie goes to the lower ink
    // number. Without a coloured pixel the result stays -1, which the caller asserts against.
    for (auto [ink, n] : counts)
        if (n > bestCount) best = ink, bestCount = n;
    return best;
}

// White pixels with band colour on both sides in a row of the band (a row at least a
// quarter of which is band colour): the letters of the label.
std::vector<bool> LabelMask(const IconImage& icon, int bandInk) {
    std::vector<bool> mask(icon.ColourIndex.size(), false);
    for (std::int32_t y = 0; y < icon.Size; ++y) {
        std::int32_t first = -1, last = -1, count = 0;
        for (std::int32_t x = 0; x < icon.Size; ++x)
            if (Opaque(icon, x, y) && Ink(icon, x, y) == bandInk) {
                if (first < 0) first = x;
                last = x;
                ++count;
            }
        // The threshold is 4 pixels at size 16 and 8 at size 32; it drops rows where the band
        // colour appears only in passing.
        if (count < icon.Size / 4) continue;
        // Only the span between the outermost band pixels is searched, so the white page beside
        // the band is not taken for letters.
        for (std::int32_t x = first + 1; first >= 0 && x < last; ++x)
            if (Ink(icon, x, y) == WhiteInk) mask[Index(icon, x, y)] = true;
    }
    return mask;
}

// Teal below the band: the sewing machine.
bool HasTealBelowBand(const IconImage& icon) {
    // The search starts at row 10 for size 16 and row 20 for size 32.
    for (std::int32_t y = icon.Size * 5 / 8; y < icon.Size; ++y)
        for (std::int32_t x = 0; x < icon.Size; ++x)
            if (Opaque(icon, x, y) && Ink(icon, x, y) == TealInk) return true;
    return false;
}

TEST(FormatIcons, EveryIconHasItsBandLabelAndPicture) {
    for (std::int32_t size : {16, 32}) {
        // Both maps start afresh for each size, so an icon is compared only with others of its own
        // size.
        std::map<int, int> bandOf;
        std::map<std::vector<bool>, int> labels;
        for (int number = 2; number <= 32; ++number) {
            SCOPED_TRACE("icon " + std::to_string(number) + " at " + std::to_string(size));
            const IconImage icon = kavrol::DrawFormatIcon(std::uint8_t(number), size);
            ASSERT_EQ(icon.Size, size);
            ASSERT_EQ(icon.ColourIndex.size(), std::size_t(size * size));
            ASSERT_EQ(icon.Transparent.size(), std::size_t(size * size));
            std::set<int> inks;
            for (std::size_t i = 0; i < icon.ColourIndex.size(); ++i) {
                // An ink must fit the 16-entry palette and the four bits it gets in an .ico file.
                EXPECT_LE(icon.ColourIndex[i], 15);
                EXPECT_LE(icon.Transparent[i], 1);
                if (!icon.Transparent[i]) inks.insert(icon.ColourIndex[i]);
            }
            // The folded corner is cut away; the page's outline is black.
            EXPECT_FALSE(Opaque(icon, size - 1, 0));
            EXPECT_TRUE(inks.count(BlackInk) && inks.count(WhiteInk));

            if (number == kavrol::ColourFileIconNumber) {
                std::set<int> bars(inks);
                // Taking out the page's plain inks leaves the bars, which must show at least five
                // different colours.
                for (int plain : {BlackInk, WhiteInk, SilverInk}) bars.erase(plain);
                EXPECT_GE(bars.size(), 5u) << "colour bars";
                // This icon gets no entry in either map, so the next number has no neighbour to
                // differ from.
                continue;
            }
            const int band = BandInk(icon);
            ASSERT_GE(band, 0);
            bandOf[number] = band;
            // count() is asked first because operator[] would insert a band of 0 for a number that
            // has none.
            if (bandOf.count(number - 1)) {
                EXPECT_NE(band, bandOf[number - 1]) << "same band as its neighbour";
            }
            const std::vector<bool> label = LabelMask(icon, band);
            const auto letterPixels = std::count(label.begin(), label.end(), true);
            EXPECT_GE(letterPixels, size == 32 ? 30 : 15) << "white letters on the band";
            // emplace does not replace an existing key. With two equal masks it returns the
            // earlier entry, whose number then names the icon that reads the same.
            const auto [other, fresh] = labels.emplace(label, number);
            EXPECT_TRUE(fresh) << "reads like icon " << other->second;
            EXPECT_EQ(HasTealBelowBand(icon), number != 32) << "machine (or the outline symbol for KOF)";
        }
    }
}

TEST(FormatIcons, GenericPageIsAPlainPage) {
    for (std::int32_t size : {16, 32}) {
        const IconImage icon = kavrol::DrawGenericPageIcon(size);
        ASSERT_EQ(icon.Size, size);
        std::set<int> inks;
        for (std::size_t i = 0; i < icon.ColourIndex.size(); ++i)
            if (!icon.Transparent[i]) inks.insert(icon.ColourIndex[i]);
        // The set must match exactly, so a stray coloured pixel fails as surely as a missing ink.
        EXPECT_EQ(inks, (std::set<int>{BlackInk, SilverInk, WhiteInk})) << size;
        EXPECT_FALSE(Opaque(icon, size - 1, 0));
    }
}

// Values are little-endian, so the bytes 28 00 give 40. at() throws past the end, which turns a
// file that is too short into a test failure instead of a stray read.
std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) { return U16(b, at) | (U16(b, at + 2) << 16); }

// Reads an .ico the way the resource compiler and the icon loader do and checks it holds
// exactly the given images: 4-bit colour bits bottom-up with the 16 standard colours, and
// an AND mask set exactly where the image is transparent (whose colour bits are 0, so the
// background shows unchanged).
void ExpectIcoHolds(const std::vector<std::uint8_t>& file, const std::vector<IconImage>& images) {
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next icon.
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(U16(file, 0), 0u);
    // Type 1 marks an icon file; a cursor file has 2.
    EXPECT_EQ(U16(file, 2), 1u);
    ASSERT_EQ(U16(file, 4), images.size());
    // Image data must follow the directory without a gap: for two images the first starts at 6 +
    // 16 * 2 = 38.
    std::size_t expectedOffset = 6 + 16 * images.size();
    for (std::size_t k = 0; k < images.size(); ++k) {
        const IconImage& image = images[k];
        const std::size_t n = std::size_t(image.Size);
        const std::size_t e = 6 + 16 * k;
        EXPECT_EQ(file.at(e), n);
        EXPECT_EQ(file.at(e + 1), n);
        EXPECT_EQ(file.at(e + 2), 16);
        EXPECT_EQ(U16(file, e + 4), 1u);
        EXPECT_EQ(U16(file, e + 6), 4u);
        const std::size_t bytes = U32(file, e + 8), offset = U32(file, e + 12);
        EXPECT_EQ(offset, expectedOffset);
        // Rows are padded to four bytes. Size 16 needs 8 bytes of colour and 4 of mask per row,
        // size 32 needs 16 and 4.
        const std::size_t colourRow = (n * 4 + 31) / 32 * 4, maskRow = (n + 31) / 32 * 4;
        // Header, palette and rows come to 104 + 12 * 16 = 296 bytes at size 16 and 104 + 20 * 32
        // = 744 at size 32. This check and the next one must hold before the unchecked indexing
        // below.
        ASSERT_EQ(bytes, 40 + 64 + (colourRow + maskRow) * n);
        ASSERT_LE(offset + bytes, file.size());
        expectedOffset += bytes;

        EXPECT_EQ(U32(file, offset), 40u);
        EXPECT_EQ(U32(file, offset + 4), n);
        // The header's height covers the colour rows and the mask rows together, hence twice the
        // icon's size.
        EXPECT_EQ(U32(file, offset + 8), 2 * n);
        EXPECT_EQ(U16(file, offset + 12), 1u);
        EXPECT_EQ(U16(file, offset + 14), 4u);
        EXPECT_EQ(U32(file, offset + 16), 0u);
        for (std::size_t i = 0; i < 16; ++i) {
            const std::size_t p = offset + 40 + 4 * i;
            // Palette entries are stored blue, green, red and a reserved zero byte.
            EXPECT_EQ(kavrol::MakeColour(file[p + 2], file[p + 1], file[p]), kavrol::IconColours[i]) << i;
            EXPECT_EQ(file[p + 3], 0);
        }
        const std::size_t colourBits = offset + 40 + 64, maskBits = colourBits + colourRow * n;
        int mismatches = 0;
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < n; ++x) {
                // The file's first row is the bottom one, so y = 0 is found in row n - 1.
                const std::size_t row = n - 1 - y;
                const std::uint8_t byte = file[colourBits + row * colourRow + x / 2];
                // Two pixels share a byte, and the left one is in the high four bits.
                const int ink = x % 2 == 0 ? byte >> 4 : byte & 15;
                // The mask holds eight pixels to a byte with the leftmost in the top bit, so x = 0
                // is shifted down by 7.
                const int masked = (file[maskBits + row * maskRow + x / 8] >> (7 - x % 8)) & 1;
                const std::size_t i = y * n + x;
                const int wantMask = image.Transparent[i];
                const int wantInk = wantMask ? 0 : image.ColourIndex[i];
                // Mismatches are counted and reported once per image, as a wrong row order would
                // otherwise print hundreds of failures.
                mismatches += masked != wantMask || ink != wantInk;
            }
        EXPECT_EQ(mismatches, 0) << "image " << k << " (" << n << " px)";
    }
    // Nothing may follow the last image; a pair of sizes 16 and 32 ends at 38 + 296 + 744 = 1078
    // bytes.
    EXPECT_EQ(expectedOffset, file.size());
}

TEST(IcoFile, HoldsExactlyTheDrawnPixels) {
    for (int number = 2; number <= 32; ++number) {
        SCOPED_TRACE(number);
        // The order matters, because the directory entries are compared with this list one by one.
        const std::vector<IconImage> images = {kavrol::DrawFormatIcon(std::uint8_t(number), 16),
                                               kavrol::DrawFormatIcon(std::uint8_t(number), 32)};
        ExpectIcoHolds(kavrol::EncodeIcoFile(images), images);
    }
}

TEST(IcoFile, GeneratorWritesEveryIconAndTheResourceScript) {
    const fs::path generator = fs::path(KAVROL_BINARY_DIR) / "bin" / "kavrol_icongen";
    ASSERT_TRUE(fs::exists(generator)) << "build the target kavrol_icongen first: " << generator;
    // The space in the folder name tests quoting along the way, and neither folder level exists
    // when the generator starts.
    const fs::path out = fs::temp_directory_path() / ("kavrol-icons-" + std::to_string(::getpid())) / "out dir";
    std::error_code ignored;
    // Anything left under the same process id is cleared first, so the files read below come from
    // this run.
    fs::remove_all(out.parent_path(), ignored);
    const std::string command = "\"" + generator.string() + "\" \"" + out.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream scriptFile(out / "icons.rc");
    std::vector<std::string> resources;
    // Blank lines and comment lines are left out, so each remaining line should be one resource.
    for (std::string line; std::getline(scriptFile, line);)
        if (!line.empty() && line.rfind("//", 0) != 0) resources.push_back(line);
    // Numbers 2 to 32 make 31 resources; the check also guards the indexing by number - 2 below.
    ASSERT_EQ(resources.size(), 31u);
    for (int number = 2; number <= 32; ++number) {
        SCOPED_TRACE(number);
        // "ICO_032" takes seven characters and the closing zero, which fills the buffer exactly.
        char name[8];
        std::snprintf(name, sizeof name, "ICO_%03d", number);
        const fs::path ico = out / (std::string(name) + ".ico");
        // The script must list the icons in number order and name each file by its full output
        // path with forward slashes.
        EXPECT_EQ(resources[std::size_t(number - 2)], std::string(name) + " ICON \"" + ico.generic_string() + "\"");
        std::ifstream in(ico, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ExpectIcoHolds(bytes, {kavrol::DrawFormatIcon(std::uint8_t(number), 16),
                               kavrol::DrawFormatIcon(std::uint8_t(number), 32)});
    }
    fs::remove_all(out.parent_path(), ignored);
}

} // namespace
