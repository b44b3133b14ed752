// Husqvarna Viking .hus and Pfaff .vip designs written by the test: header checks, the
// record of each stitch, names, colour numbers and hoop classes.
#include "formats/block_decoder.h"
#include "formats/converters.h"
#include "formats/husqvarna.h"
#include "test_support.h"
#include "tools/lzh_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;
using tools::LzhWriter;

Bytes Compress(const Bytes& bytes) {
    LzhWriter writer;
    std::vector<LzhWriter::Token> tokens;
    for (std::uint8_t b : bytes) tokens.push_back(LzhWriter::Literal(b));
    writer.Block(tokens);
    return writer.Bytes();
}

void Put32(Bytes& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}
void Put16(Bytes& b, std::size_t at, std::int16_t v) {
    b[at] = std::uint8_t(std::uint16_t(v));
    b[at + 1] = std::uint8_t(std::uint16_t(v) >> 8);
}

struct Stitch {
    std::uint8_t Command;
    int X, Y;
};

struct HusDesign {
    std::vector<Stitch> Stitches;
    std::int32_t Colours = 1;
    std::int16_t A1 = 100, B1 = 100, A2 = -100, B2 = -100;
    Bytes Name = {'h', 'e', 'a', 'r', 't'};
    std::vector<std::uint16_t> ColourNumbers = {3};
    Bytes VipNameBlock; // the count L and the units
    // Changes made to the finished file (to break it on purpose).
    std::function<void(Bytes&)> Edit;
};

Bytes Build(const HusDesign& d, bool vip) {
    Bytes streams[3];
    for (const Stitch& s : d.Stitches) {
        streams[0].push_back(s.Command);
        streams[1].push_back(std::uint8_t(std::int8_t(s.X)));
        streams[2].push_back(std::uint8_t(std::int8_t(s.Y)));
    }
    Bytes file(42, 0);
    file[0] = 0x5D;
    file[1] = 0xFC;
    Put32(file, 4, std::int32_t(d.Stitches.size()));
    Put32(file, 8, d.Colours);
    Put16(file, 12, d.A1);
    Put16(file, 14, d.B1);
    Put16(file, 16, d.A2);
    Put16(file, 18, d.B2);
    std::copy(d.Name.begin(), d.Name.begin() + std::min<std::size_t>(10, d.Name.size()), file.begin() + 32);
    if (vip) {
        file.resize(46, 0);
        Put32(file, 42, d.VipNameBlock.empty() ? 0 : 46);
        Append(file, d.VipNameBlock);
    } else {
        for (std::uint16_t c : d.ColourNumbers) file.insert(file.end(), {std::uint8_t(c), std::uint8_t(c >> 8)});
    }
    for (int s = 0; s < 3; ++s) {
        Put32(file, 20 + 4 * std::size_t(s), std::int32_t(file.size()));
        Append(file, Compress(streams[s]));
    }
    if (d.Edit) d.Edit(file);
    return file;
}

struct Result {
    ErrorFlag Error = 0;
    std::string Label, Colours;
    std::uint8_t Hoop = 255;
    bool OutputExists = false;
    std::vector<Rec> Records;
};

Result Convert(const HusDesign& d, bool vip) {
    TempDir dir;
    const fs::path source = dir / (vip ? "design.vip" : "design.hus");
    const fs::path output = dir / "out.tmp";
    WriteBytes(source, Build(d, vip));
    auto work = std::make_unique<WorkBuffer>();
    Result r;
    r.Label = "old";
    r.Colours = "old";
    ConvertHusVip(source, output, vip ? VipVariant : HusVariant, r.Label, r.Error, true, r.Colours, *work, r.Hoop);
    r.OutputExists = fs::exists(output);
    if (r.OutputExists) r.Records = RecordsOf(ReadBytes(output));
    return r;
}

HusDesign SmallDesign() {
    HusDesign d;
    d.Stitches = {{0x80, 10, 10}, {0x80, 20, -5}, {0x80, -30, -5}};
    return d;
}

TEST(HusVip, EachStitchBecomesOneRecord) {
    HusDesign d;
    d.Stitches = {{0x80, 5, 7},  {0x81, -128, 0}, {0x84, 0, -2},   {0x90, 3, 0},
                  {0x80, 0, 0},  {0x80, 127, -128}, {0x00, -1, 1}};
    for (bool vip : {false, true}) {
        SCOPED_TRACE(vip ? "vip" : "hus");
        const Result r = Convert(d, vip);
        ASSERT_EQ(r.Error, 0);
        const std::vector<Rec> expected = {
            {0x80, 7, 5},   // stitch up and right: no sign bits
            {0xE1, 0, 128}, // jump; -128 keeps its magnitude, a zero move gets its sign bit
            {0xE8, 2, 0},   // 0x84 is a colour change
            {0xC1, 0, 3},   // any other command is a jump
            {0xE0, 0, 0},   // no move: both sign bits
            {0xC0, 128, 127},
            {0xA1, 1, 1},
            {0x98, 0, 0},
        };
        EXPECT_EQ(r.Records, expected);
    }
}

TEST(HusVip, HeadersThatLieAreRejectedWithoutOutput) {
    struct Case {
        const char* Name;
        std::function<void(HusDesign&)> Change;
    };
    const std::vector<Case> cases = {
        {"as many colours as stitches", [](HusDesign& d) { d.Colours = 3; }},
        {"extent pair on one side", [](HusDesign& d) { d.A1 = 5, d.A2 = 3; }},
        {"extents more than 1 m apart", [](HusDesign& d) { d.B1 = 6000, d.B2 = -4001; }},
        {"no stitches", [](HusDesign& d) { d.Edit = [](Bytes& f) { Put32(f, 4, 0); }; }},
        {"two billion stitches", [](HusDesign& d) { d.Edit = [](Bytes& f) { Put32(f, 4, 2000000000); }; }},
        {"more stitches than the decoder expands",
         [](HusDesign& d) { d.Edit = [](Bytes& f) { Put32(f, 4, MaxExpandedLength + 1); }; }},
        {"more stitches than the streams hold", [](HusDesign& d) { d.Edit = [](Bytes& f) { Put32(f, 4, 4); }; }},
        {"command stream at 0", [](HusDesign& d) { d.Edit = [](Bytes& f) { Put32(f, 20, 0); }; }},
        {"x stream before the command stream",
         [](HusDesign& d) { d.Edit = [](Bytes& f) { Put32(f, 24, LittleEndian(f, 20, 4)); }; }},
        {"y stream before the x stream",
         [](HusDesign& d) { d.Edit = [](Bytes& f) { Put32(f, 28, LittleEndian(f, 24, 4)); }; }},
        {"y stream at the end of the file",
         [](HusDesign& d) { d.Edit = [](Bytes& f) { Put32(f, 28, std::int32_t(f.size())); }; }},
        {"header cut short", [](HusDesign& d) { d.Edit = [](Bytes& f) { f.resize(41); }; }},
        {"a broken stream", [](HusDesign& d) { d.Edit = [](Bytes& f) { f[std::size_t(LittleEndian(f, 24, 4)) + 2] ^= 0xFF; }; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        HusDesign d = SmallDesign();
        c.Change(d);
        const Result r = Convert(d, false);
        EXPECT_EQ(r.Error, 1);
        EXPECT_FALSE(r.OutputExists);
    }
    // A zero extent has no side: accepted.
    HusDesign zero = SmallDesign();
    zero.A1 = 0;
    zero.A2 = 3;
    EXPECT_EQ(Convert(zero, false).Error, 0);
}

TEST(HusVip, HusNameAndColourNumbers) {
    HusDesign d = SmallDesign();
    d.Name = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
    d.ColourNumbers = {0x0104, 7};
    d.Colours = 2;
    Result r = Convert(d, false);
    ASSERT_EQ(r.Error, 0);
    EXPECT_EQ(r.Label, "ABCDEFGHIJ"); // ten characters, no NUL
    EXPECT_EQ(r.Colours, std::string("\x04\x07"));

    d.Name = {'S', 't', 'a', 'r', 0, 'x'};
    EXPECT_EQ(Convert(d, false).Label, "Star");

    // More colours than the list holds: the first 255.
    d.Colours = 300;
    d.ColourNumbers.clear();
    for (int c = 0; c < 300; ++c) d.ColourNumbers.push_back(std::uint16_t(c % 29));
    d.Stitches.resize(301, Stitch{0x80, 1, 1});
    r = Convert(d, false);
    ASSERT_EQ(r.Error, 0);
    ASSERT_EQ(r.Colours.size(), 255u);
    EXPECT_EQ(std::uint8_t(r.Colours[254]), 254 % 29);
}

Bytes VipNameBlock(std::int32_t count, const std::string& text) {
    Bytes block(4, 0);
    Put32(block, 0, count);
    for (char c : text) block.insert(block.end(), {std::uint8_t(c), 0x00});
    return block;
}

TEST(HusVip, VipNameBlock) {
    struct Case {
        std::int32_t Count;
        std::string Units, Label;
    };
    const std::vector<Case> cases = {
        {5, "Rosebud", "Rose"},  // L - 1 units
        {1, "Rose", ""},         // too short to hold a name
        {300, "Rose", ""},       // too long to be one
        {8, "Ro\x01se", "Ro"},   // stops at the first unprintable character
        {8, "Ro\x7Fse", "Ro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Units);
        HusDesign d = SmallDesign();
        d.VipNameBlock = VipNameBlock(c.Count, c.Units);
        const Result r = Convert(d, true);
        ASSERT_EQ(r.Error, 0);
        EXPECT_EQ(r.Label, c.Label);
        EXPECT_TRUE(r.Colours.empty());
    }
    // A position outside the file gives no name.
    HusDesign outside = SmallDesign();
    outside.VipNameBlock = VipNameBlock(5, "Rose");
    outside.Edit = [](Bytes& f) { Put32(f, 42, std::int32_t(f.size())); };
    EXPECT_EQ(Convert(outside, true).Label, "");
}

TEST(HusVip, HoopClasses) {
    struct Case {
        std::int32_t W, H;
        std::uint8_t Hus, Vip;
    };
    const std::vector<Case> cases = {
        {800, 800, 255, 2},     {1000, 1000, 255, 3},  {1001, 1000, 247, 3},  {800, 1200, 247, 183},
        {1710, 1010, 248, 182}, {1011, 1710, 253, 183}, {2410, 1510, 252, 182}, {1510, 3610, 246, 183},
        {3610, 1510, 245, 182}, {1200, 1150, 253, 3},  {1201, 1150, 253, 183}, {4000, 4000, 246, 183},
        {4000, 3999, 245, 182}, {2250, 1400, 252, 182}, {1400, 2250, 253, 183}, {0, 0, 255, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << " x " << c.H);
        EXPECT_EQ(HusVipHoopCode(HusVariant, c.W, c.H), c.Hus);
        EXPECT_EQ(HusVipHoopCode(VipVariant, c.W, c.H), c.Vip);
    }
}

TEST(HusVip, HoopClassOfADesignCentredOnItsStart) {
    // 80 x 120 mm around the start point.
    HusDesign d;
    for (int i = 0; i < 4; ++i) d.Stitches.push_back({0x80, 100, 100});
    for (int i = 0; i < 2; ++i) d.Stitches.push_back({0x80, 0, 100});
    for (int i = 0; i < 8; ++i) d.Stitches.push_back({0x80, -100, -100});
    for (int i = 0; i < 4; ++i) d.Stitches.push_back({0x80, 0, -100});
    EXPECT_EQ(Convert(d, false).Hoop, 247);
    EXPECT_EQ(Convert(d, true).Hoop, 183);
}

} // namespace
} // namespace kavrol
