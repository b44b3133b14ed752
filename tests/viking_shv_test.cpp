// Viking Designer 1 .shv designs written by the test: the skipped image, colour blocks,
// short and long moves, label and hoop class.
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

struct ShvBlock {
    std::uint32_t Pairs;
    std::uint8_t Colour;
};

struct ShvDesign {
    std::string Label = "Star";
    std::uint8_t A = 10, B = 5;
    std::int16_t W = 0, H = 0; // the image size when A = B = 0xFF
    std::vector<ShvBlock> Blocks;
    Bytes Pairs;
};

Bytes Build(const ShvDesign& d) {
    Bytes file(86, 0x20);
    file.push_back(std::uint8_t(d.Label.size()));
    file.insert(file.end(), d.Label.begin(), d.Label.end());
    file.push_back(d.A);
    file.push_back(d.B);
    std::size_t image;
    if (d.A == 0xFF && d.B == 0xFF) {
        file.insert(file.end(), {0, std::uint8_t(d.W >> 8), std::uint8_t(d.W), std::uint8_t(d.H >> 8), std::uint8_t(d.H)});
        file.insert(file.end(), 8, 0);
        // W x H/2 rounded up; the tests give W and H the same sign (a negative H/2 is
        // rounded up by the truncating division).
        const int half = d.H >= 0 ? (d.H + 1) / 2 : d.H / 2;
        image = std::size_t(d.W * half);
    } else {
        file.insert(file.end(), 4, 0);
        image = std::size_t(d.A) * std::size_t((d.B + 1) / 2);
    }
    // Image bytes that would read as a large colour count and as stitches if not skipped.
    file.insert(file.end(), image, 0x7E);
    file.push_back(std::uint8_t(d.Blocks.size()));
    file.insert(file.end(), 18, 0);
    for (const ShvBlock& b : d.Blocks) {
        file.insert(file.end(), {std::uint8_t(b.Pairs >> 24), std::uint8_t(b.Pairs >> 16), std::uint8_t(b.Pairs >> 8),
                                 std::uint8_t(b.Pairs), b.Colour});
        file.insert(file.end(), 9, 0);
    }
    Append(file, d.Pairs);
    return file;
}

struct Result {
    ErrorFlag Error = 0;
    std::string Label, Colours;
    std::uint8_t Hoop = 0;
    std::vector<Rec> Records;
};

Result Convert(const ShvDesign& d) {
    TempDir dir;
    const fs::path source = dir / "design.shv";
    const fs::path output = dir / "out.tmp";
    WriteBytes(source, Build(d));
    auto work = std::make_unique<WorkBuffer>();
    Result r;
    r.Colours = "old";
    ConvertShv(source, output, r.Hoop, *work, r.Colours, true, r.Error, r.Label);
    if (fs::exists(output)) r.Records = RecordsOf(ReadBytes(output));
    return r;
}

// A design of one colour block holding all its pairs.
ShvDesign OneBlock(const Bytes& pairs) {
    ShvDesign d;
    d.Pairs = pairs;
    d.Blocks = {{std::uint32_t(pairs.size() / 2), 0}};
    return d;
}

TEST(Shv, PairsBecomeRecords) {
    struct Case {
        const char* Name;
        Bytes Pairs;
        std::vector<Rec> Records;
    };
    const std::vector<Case> cases = {
        {"short moves point y the other way",
         {0x0A, 0x0A, 0x0A, 0xF6},
         {{0xC0, 0x0A, 0x0A}, {0x80, 0x0A, 0x0A}, EndRec}},
        {"long mode: x +300 cut into two jumps and a stitch",
         {0x0A, 0x0A, 0x80, 0x01, 0x01, 0x2C, 0x00, 0x00},
         {{0xC0, 0x0A, 0x0A}, {0xC1, 0x00, 0x7F}, {0xC1, 0x00, 0x7F}, {0xC0, 0x00, 0x2E}, EndRec}},
        {"long mode ends with 80 02; 80 03 does nothing; a zero move writes nothing",
         {0x80, 0x01, 0xFF, 0x38, 0x00, 0xC8, 0x80, 0x02, 0x80, 0x03, 0x00, 0x00, 0x05, 0x00},
         // (-200, -200): the y part is cut as well, both parts rounded.
         {{0xE1, 0x7F, 0x7F}, {0xE0, 0x49, 0x49}, {0xC0, 0x00, 0x05}, EndRec}},
        {"long values beyond 1 m are no move",
         {0x05, 0x05, 0x80, 0x01, 0x27, 0x11, 0x00, 0x05},
         {{0xC0, 0x05, 0x05}, {0xE0, 0x05, 0x00}, EndRec}},
        {"a lone byte at the end is no pair", {0x05, 0x05, 0x06, 0x06, 0x07}, {{0xC0, 5, 5}, {0xC0, 6, 6}, EndRec}},
        {"uneven cut: the other axis follows in proportion (127 * 100 / 300, then 127 * 58 / 173)",
         {0x80, 0x01, 0x01, 0x2C, 0xFF, 0x9C},
         {{0x81, 0x2A, 0x7F}, {0x81, 0x2B, 0x7F}, {0x80, 0x0F, 0x2E}, EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ShvDesign d = OneBlock(c.Pairs);
        const Result r = Convert(d);
        ASSERT_EQ(r.Error, 0);
        EXPECT_EQ(r.Records, c.Records);
        EXPECT_EQ(r.Label, "Star");
    }
}

TEST(Shv, ColourBlocksCountEveryPair) {
    ShvDesign d;
    d.Blocks = {{3, 33}, {2, 13}};
    d.Pairs = {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04, 0x05, 0x05};
    Result r = Convert(d);
    ASSERT_EQ(r.Error, 0);
    EXPECT_EQ(r.Records, (std::vector<Rec>{{0xC0, 1, 1}, {0xC0, 2, 2}, {0xC0, 3, 3}, {0xE8, 0, 0}, {0xC0, 4, 4},
                                           {0xC0, 5, 5}, EndRec}));
    // Colour code 33 is palette entry 13; code 13 is not in the table and stands for itself.
    EXPECT_EQ(r.Colours, std::string("\x0D\x0D"));

    // A zero move and the long-mode pairs count as pairs too.
    d.Blocks = {{2, 0}, {4, 37}, {1, 50}};
    d.Pairs = {0x01, 0x01, 0x00, 0x00, 0x80, 0x01, 0x00, 0x02, 0x00, 0x02, 0x80, 0x02, 0x03, 0x03};
    r = Convert(d);
    ASSERT_EQ(r.Error, 0);
    EXPECT_EQ(r.Records,
              (std::vector<Rec>{{0xC0, 1, 1}, {0xE8, 0, 0}, {0xC0, 2, 2}, {0xE8, 0, 0}, {0xC0, 3, 3}, EndRec}));
    EXPECT_EQ(r.Colours, std::string("\x00\x13\x32", 3));

    // A first block of no pairs: a colour change comes first.
    d.Blocks = {{0, 1}, {2, 2}};
    d.Pairs = {0x01, 0x01, 0x02, 0x02};
    r = Convert(d);
    ASSERT_EQ(r.Error, 0);
    EXPECT_EQ(r.Records, (std::vector<Rec>{{0xE8, 0, 0}, {0xC0, 1, 1}, {0xC0, 2, 2}, EndRec}));

    // Pairs beyond the last block stay in its colour: the table is not read past its end.
    d.Blocks = {{1, 1}, {1, 2}};
    d.Pairs = {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04};
    r = Convert(d);
    ASSERT_EQ(r.Error, 0);
    EXPECT_EQ(r.Records,
              (std::vector<Rec>{{0xC0, 1, 1}, {0xE8, 0, 0}, {0xC0, 2, 2}, {0xC0, 3, 3}, {0xC0, 4, 4}, EndRec}));
    EXPECT_EQ(r.Colours, std::string("\x01\x02"));
}

TEST(Shv, ImageIsSkippedInBothForms) {
    struct Case {
        const char* Name;
        std::uint8_t A, B;
        std::int16_t W, H;
        std::string Label;
        std::size_t ColourCountAt;
    };
    const std::vector<Case> cases = {
        {"A = 10, B = 5: 89 + 4 + 4 + 10 x 3", 10, 5, 0, 0, "Star", 127},
        {"W = 300, H = 7: 94 + 14 + 8 + 300 x 4", 0xFF, 0xFF, 300, 7, "A longer label", 1316},
        // -4 / 2 rounded up is -2; rounding (H + 1) / 2 towards zero would give -1.
        {"W = -10, H = -4: 94 + 4 + 8 + -10 x -2", 0xFF, 0xFF, -10, -4, "Star", 126},
        {"W = -7, H = -2: 94 + 4 + 8 + -7 x -1", 0xFF, 0xFF, -7, -2, "Star", 113},
        {"W = -9, H = -3: 94 + 4 + 8 + -9 x -1", 0xFF, 0xFF, -9, -3, "Star", 115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ShvDesign d = OneBlock({0x01, 0x01, 0x02, 0x02});
        d.A = c.A;
        d.B = c.B;
        d.W = c.W;
        d.H = c.H;
        d.Label = c.Label;
        const Bytes file = Build(d);
        ASSERT_GT(file.size(), c.ColourCountAt);
        ASSERT_EQ(file[c.ColourCountAt], 1);
        const Result r = Convert(d);
        ASSERT_EQ(r.Error, 0);
        EXPECT_EQ(r.Records, (std::vector<Rec>{{0xC0, 1, 1}, {0xC0, 2, 2}, EndRec}));
        EXPECT_EQ(r.Label, d.Label);
    }
}

TEST(Shv, HoopClassAndBrokenFiles) {
    // 80 x 120 mm around the start point, in long moves.
    ShvDesign d = OneBlock({0x80, 0x01, 0x01, 0x90, 0xFD, 0xA8, 0xFC, 0xE0, 0x04, 0xB0, 0x01, 0x90, 0xFD, 0xA8});
    Result r = Convert(d);
    ASSERT_EQ(r.Error, 0);
    EXPECT_EQ(r.Hoop, 247);

    // No stitches at all, and a file that ends inside its header: nothing to show.
    for (const Bytes& file : {Build(OneBlock({})), Bytes(50, 0)}) {
        TempDir dir;
        WriteBytes(dir / "d.shv", file);
        auto work = std::make_unique<WorkBuffer>();
        ErrorFlag error = 0;
        std::string label, colours;
        std::uint8_t hoop = 255;
        ConvertShv(dir / "d.shv", dir / "out.tmp", hoop, *work, colours, true, error, label);
        EXPECT_EQ(error, 1);
        EXPECT_FALSE(fs::exists(dir / "out.tmp"));
    }
}

} // namespace
} // namespace kavrol
