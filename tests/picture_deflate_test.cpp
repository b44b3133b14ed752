// The picture deflate encoder: every stream must inflate with zlib to exactly its input.
#include "cli/picture_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using kavrol::cli::DeflatePictureRows;

std::vector<std::uint8_t> Inflated(const std::vector<std::uint8_t>& stream, std::size_t expectedSize) {
    std::vector<std::uint8_t> out(expectedSize + 1);
    uLongf size = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(size);
    return out;
}

// Scan lines of width pixels (pixelBytes each) and height rows, each led by filter byte 0.
struct Lines {
    std::size_t RowBytes = 0, PixelBytes = 0;
    std::vector<std::uint8_t> Bytes;
};

Lines MakeLines(std::size_t width, std::size_t height, std::size_t pixelBytes, const std::string& kind) {
    Lines lines{width * pixelBytes, pixelBytes, {}};
    std::mt19937 random(7);
    for (std::size_t y = 0; y < height; ++y) {
        lines.Bytes.push_back(0);
        for (std::size_t x = 0; x < width * pixelBytes; ++x) {
            std::uint8_t v = 0;
            if (kind == "noise") v = std::uint8_t(random());
            else if (kind == "flat") v = 0xFF;
            else if (kind == "stripes") v = std::uint8_t((x / pixelBytes / 5) * 40); // repeats from row to row
            else if (kind == "mixed") v = (random() % 4 == 0) ? std::uint8_t(random()) : std::uint8_t(x % 7 * 30);
            lines.Bytes.push_back(v);
        }
    }
    return lines;
}

TEST(PictureDeflate, InflatesToItsInput) {
    struct Case {
        std::size_t Width, Height, PixelBytes;
        const char* Kind;
    };
    const Case cases[] = {
        {1, 1, 3, "flat"},          {1, 1, 4, "noise"},      {202, 102, 3, "flat"},     {202, 102, 3, "noise"},
        {202, 102, 3, "stripes"},   {256, 256, 4, "mixed"},  {300, 7, 3, "stripes"},    {97, 3, 4, "flat"},
        // The line above lies beyond the 32 KB window: only the pixel to the left is used.
        {11000, 3, 3, "stripes"},   {10922, 4, 3, "mixed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + "x" + std::to_string(c.PixelBytes) +
                     " " + c.Kind);
        const Lines lines = MakeLines(c.Width, c.Height, c.PixelBytes, c.Kind);
        std::vector<std::uint8_t> stream{0xAB}; // appended after what is there
        DeflatePictureRows(lines.Bytes.data(), lines.Bytes.size(), lines.RowBytes, lines.PixelBytes, stream);
        ASSERT_EQ(stream[0], 0xAB);
        stream.erase(stream.begin());
        EXPECT_EQ(Inflated(stream, lines.Bytes.size()), lines.Bytes);
        // Flat pictures, and rows that repeat the row above within reach, shrink to a small
        // part; noise grows by at most 1/8.
        const bool aboveInReach = lines.RowBytes + 1 <= 32768;
        if (std::string(c.Kind) == "flat" || (std::string(c.Kind) == "stripes" && aboveInReach)) {
            EXPECT_LT(stream.size(), lines.Bytes.size() / 8 + 16);
        }
        EXPECT_LE(stream.size(), lines.Bytes.size() + lines.Bytes.size() / 8 + 16);
    }
}

TEST(PictureDeflate, ChecksumsAgreeWithZlib) {
    std::vector<std::uint8_t> bytes(70000);
    std::mt19937 random(3);
    for (std::uint8_t& b : bytes) b = std::uint8_t(random());
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(5552), std::size_t(5553), bytes.size()}) {
        EXPECT_EQ(kavrol::cli::Adler32(bytes.data(), size), adler32(1, bytes.data(), uInt(size))) << size;
        EXPECT_EQ(kavrol::cli::Crc32(bytes.data(), size), crc32(0, bytes.data(), uInt(size))) << size;
    }
    // All 0xFF: the sums grow fastest, the modulus must be taken in time.
    std::vector<std::uint8_t> ones(100000, 0xFF);
    EXPECT_EQ(kavrol::cli::Adler32(ones.data(), ones.size()), adler32(1, ones.data(), uInt(ones.size())));
}

} // namespace
