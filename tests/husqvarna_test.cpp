// Husqvarna Viking .hus and Pfaff .vip designs written by the test: header checks, the
// record of each stitch, names, colour numbers, .vip colour tables and hoop classes.
#include "core/format_tables.h"
#include "engine/pipeline.h"
#include "formats/block_decoder.h"
#include "formats/converters.h"
#include "formats/husqvarna.h"
#include "request_support.h"
#include "test_support.h"
#include "tools/lzh_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;
using tools::LzhWriter;

// Stores every byte as a literal in a single block, with no back-references, so the stream expands
// to exactly as many bytes as went in. Build relies on this: the expanded length of each stream
// equals the stitch count it writes at offset 4.
Bytes Compress(const Bytes& bytes) {
    LzhWriter writer;
    std::vector<LzhWriter::Token> tokens;
    for (std::uint8_t b : bytes) tokens.push_back(LzhWriter::Literal(b));
    writer.Block(tokens);
    return writer.Bytes();
}

// Overwrites four bytes, low byte first, and never grows the buffer, so at + 4 must lie within it.
// The cast to unsigned turns a negative value into its two's complement bytes: -2 becomes FE FF FF
// FF.
void Put32(Bytes& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}
// The two-byte form of Put32, under the same precondition. The extent -100 is stored as 9C FF.
void Put16(Bytes& b, std::size_t at, std::int16_t v) {
    b[at] = std::uint8_t(std::uint16_t(v));
    b[at + 1] = std::uint8_t(std::uint16_t(v) >> 8);
}

// One stitch as the three streams hold it: a command byte and a move relative to the previous
// position. Build narrows X and Y to a signed byte, so they must stay within -128 to 127 or they
// wrap.
struct Stitch {
    std::uint8_t Command;
    int X, Y;
};

// The header values are independent of the data they describe: Colours is not derived from
// ColourNumbers, nor the extents from Stitches, so a test can make them disagree. ColourNumbers is
// written only to a .hus file, the two Vip blocks only to a .vip file.
struct HusDesign {
    std::vector<Stitch> Stitches;
    std::int32_t Colours = 1;
    std::int16_t A1 = 100, B1 = 100, A2 = -100, B2 = -100;
    Bytes Name = {'h', 'e', 'a', 'r', 't'};
    std::vector<std::uint16_t> ColourNumbers = {3};
    Bytes VipColourTable; // the scrambled colour table at 46
    Bytes VipNameBlock;   // the count L and the units, after the colour table
    // Changes made to the finished file (to break it on purpose).
    std::function<void(Bytes&)> Edit;
};

// Lays the file out in order: a 42-byte header, for .vip four more bytes with the name position,
// then the colour data and last the command, x and y streams. Positions are filled in as each part
// is appended, because only then is the file size the start of that part.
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
    // At most ten bytes go to offsets 32 to 41. A shorter name is followed by the zeros already
    // there, a full one by no terminator.
    std::copy(d.Name.begin(), d.Name.begin() + std::min<std::size_t>(10, d.Name.size()), file.begin() + 32);
    if (vip) {
        file.resize(46, 0);
        Append(file, d.VipColourTable);
        // Must come after the colour table and before the name block, when the file size is the
        // block's position: 46 with an empty table. Without a block the position stays 0.
        Put32(file, 42, d.VipNameBlock.empty() ? 0 : std::int32_t(file.size()));
        Append(file, d.VipNameBlock);
    } else {
        for (std::uint16_t c : d.ColourNumbers) file.insert(file.end(), {std::uint8_t(c), std::uint8_t(c >> 8)});
    }
    for (int s = 0; s < 3; ++s) {
        // The three starts go to offsets 20, 24 and 28. A .hus design with one colour number has
        // its command stream at 42 + 2 = 44.
        Put32(file, 20 + 4 * std::size_t(s), std::int32_t(file.size()));
        Append(file, Compress(streams[s]));
    }
    // Runs last so that an edit can read the final stream positions and file size, and nothing
    // written later undoes it.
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

// Calls the converter directly, without the rest of the preview. Label and Colours start as "old",
// so a test that expects them empty also proves the converter cleared them. The records are read
// while the temporary folder is still in scope.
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

// Three stitches that end where they started. The count matters to the rejection cases: three
// colours are already too many, and a header that claims four stitches asks for one more than the
// streams hold.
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
        // The second number is the size of the y move, the third that of the x move. Bit 0x40
        // marks a y that is not positive, 0x20 an x that is not positive; the low bits are 1 for a
        // jump and 8 for a colour change. So (-1, 1) with command 0x00 gives 80 + 20 + 1 = A1,
        // then 1, 1. The eighth record belongs to no stitch and closes the list.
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
    // Each case breaks one thing, either in the fields before Build or in the finished bytes
    // through Edit. Extents are in tenths of a millimetre: 6000 and -4001 are 10001 apart, one
    // over the metre. Giving a stream the start of the one before it leaves that earlier stream
    // empty.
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
        // A fresh design for each case keeps one change from causing the rejection of the next.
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
    // Numbers take two bytes in the file but one in the list: 0x0104 comes out as 4.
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
    // The colour count must stay below the stitch count, so 300 colours need at least 301
    // stitches.
    d.Stitches.resize(301, Stitch{0x80, 1, 1});
    r = Convert(d, false);
    ASSERT_EQ(r.Error, 0);
    ASSERT_EQ(r.Colours.size(), 255u);
    // The list is cut at its end, not at its start: its last entry is still colour 254, whose
    // number is 254 % 29 = 22.
    EXPECT_EQ(std::uint8_t(r.Colours[254]), 254 % 29);
}

// Writes the count, then each character as a two-byte unit with a zero high byte. The count is
// passed separately from the text so that it can disagree with the text's length.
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
    // A hex escape takes in all hex digits that follow it. The letter after \x01 and \x7F must
    // therefore not be one of a to f, or it would become part of the escape.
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
    // The file size is the first position past the end, the nearest one that must be refused. It
    // replaces the valid position Build wrote.
    outside.Edit = [](Bytes& f) { Put32(f, 42, std::int32_t(f.size())); };
    EXPECT_EQ(Convert(outside, true).Label, "");
}

// The table .vip writers chain the colour bytes with: stored byte i = stored byte i - 1
// XOR table byte i XOR plain byte i, from the first byte of the first colour.
const char* const VipWriterTable =
    "2E82E46F38A9DCC67BB628ACFDAA8A4E" "762EF0E4251B8A684E92B9B495F03EEF" "F74024183931BBE153A81FB13A07FBCB"
    "E60081500E40E12C73500D91D60A5DD6" "8BB862AE4700535AB780AA28F75D705E" "2C0B98E3A0986047899B82FB40C9B400"
    "0E686A1E0985C05381D19889AFE8854F" "E3698903A12E8FCFED919F581ED6843C" "0927BDF4C390C0511B2B63BCB93D404D"
    "626FE08CF55D08FD3D5036D7C9C943E4" "2DCB95B6F40DEAC2FD663F5EBD69062A" "0319472BDF38EA4F804995B2D6F99A75"
    "F4D89B1DB0A469DBA921796FD8DE33FE" "9F04E59A6B9B7383627CB96676F25BC9" "5EFC74AA6CF1CD93CEE98053033B974B"
    "3976C2C156CB70FD3B3E5257815D568D" "5190D476D7D516026DF24DE10E964FA1" "3AA0605964041AE467B6ED3F7420551F"
    "FB23929153C865AB9D51D673DE01B180" "B7C0D6801C2E3C8363EEBC3325E20E7A" "67DE3F7114499C92930D269A0EDAED6F"
    "A4890C1BF0A1DFE19E3C0478E4AB6DFF" "9CAFCAC788179CE5B7336DDCED8F6C18" "1D7106B1C5E2CF137781C5B70A140A6B"
    "4026A088D1626AB35012B99BB5839B37";

// Takes at most 100 colours: they need 400 table bytes, which is all VipWriterTable has. Each
// stored byte depends on the one before, so the fourth byte of a colour must be chained too,
// although its value is not used.
Bytes VipColourTable(const std::vector<ColourRef>& colours) {
    Bytes table;
    std::uint8_t stored = 0;
    for (std::size_t i = 0; i < colours.size() * 4; ++i) {
        const ColourRef c = colours[i / 4];
        // Red, green, blue and a fourth byte that readers pass over.
        const std::uint8_t plain = i % 4 == 3 ? std::uint8_t(i) : std::uint8_t(c >> (8 * (i % 4)));
        // Table byte i is the pair of hex digits at 2 * i, so byte 5 is read from characters 10
        // and 11.
        const std::uint8_t key = std::uint8_t(std::stoi(std::string(VipWriterTable + 2 * i, 2), nullptr, 16));
        stored ^= key ^ plain;
        table.push_back(stored);
    }
    return table;
}

TEST(HusVip, VipColoursOfAHundredThreads) {
    // 100 sections in 100 different colours, the most a .vip colour table holds (the last
    // one long enough to count as a colour of its own).
    std::vector<ColourRef> colours;
    HusDesign d;
    for (unsigned k = 1; k <= 100; ++k) {
        // Red runs from 2 to 200 without wrapping, which keeps all 100 colours different; blue
        // does wrap, for example 7 * 37 = 259 becomes 3.
        colours.push_back(MakeColour(std::uint8_t(2 * k), std::uint8_t(255 - k), std::uint8_t(k * 37)));
        if (k > 1) d.Stitches.push_back({0x84, 0, 0});
        for (int s = 0; s < (k < 100 ? 2 : 12); ++s) d.Stitches.push_back({0x80, 3 * (s % 2), 3 * (1 - s % 2)});
    }
    d.Colours = 100;
    d.VipColourTable = VipColourTable(colours);
    d.VipNameBlock = VipNameBlock(5, "Rose");
    TempDir dir;
    WriteBytes(dir / "design.vip", Build(d, true));
    // This test runs the whole preview, because the palette and the used entries are results of
    // the request, not of Convert.
    PreviewRequest request = RequestIn(dir, dir / "design.vip");
    RunPreview(request);
    ASSERT_EQ(request.ErrorFlag, 0);
    EXPECT_EQ(request.DesignLabel, "Rose");
    for (unsigned k = 1; k <= 100; ++k) {
        EXPECT_EQ(request.ThreadPalette[k], colours[k - 1]) << "colour " << k;
        EXPECT_TRUE(request.UsedColourEntries[k]) << "colour " << k;
    }
    EXPECT_EQ(request.Colours, 100);
    // Entry 101 lies past the file's table and keeps its default, here DefaultPalette[100 % 36],
    // which is entry 28.
    EXPECT_EQ(request.ThreadPalette[101], DefaultPalette[(101 - 1) % 36]);
    EXPECT_EQ(request.BackgroundColour, White);
}

TEST(HusVip, HoopClasses) {
    struct Case {
        std::int32_t W, H;
        std::uint8_t Hus, Vip;
    };
    // Many rows sit on either side of a limit: 1000 against 1001 wide changes the .hus code, 1200
    // against 1201 the .vip code. Swapping the sides of a large design changes both codes, and
    // 4000 x 4000 gets the same codes as the tall 1510 x 3610.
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
    // The moves reach (400, 600) and then (-400, -600), so the design measures 800 x 1200 and must
    // get the codes of that row in HoopClasses. The header still claims 200 x 200, so the size has
    // to come from the stitches.
    for (int i = 0; i < 4; ++i) d.Stitches.push_back({0x80, 100, 100});
    for (int i = 0; i < 2; ++i) d.Stitches.push_back({0x80, 0, 100});
    for (int i = 0; i < 8; ++i) d.Stitches.push_back({0x80, -100, -100});
    for (int i = 0; i < 4; ++i) d.Stitches.push_back({0x80, 0, -100});
    EXPECT_EQ(Convert(d, false).Hoop, 247);
    EXPECT_EQ(Convert(d, true).Hoop, 183);
}

} // namespace
} // namespace kavrol
