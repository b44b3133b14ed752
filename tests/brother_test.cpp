// The Brother converter (.pes, .pec, .phc): the PEC stitch stream, the move writer's turn,
// scale and rounding, hoop classes, the landscape turn, multi-position hoops, the .phc
// part list, the object-block route and hostile headers.
#include "core/stitch_file.h"
#include "formats/brother_pec.h"
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

constexpr std::uint8_t Pes = 12, Pec = 13, Phc = 16;

void Put16(Bytes& b, std::size_t at, int v) {
    if (b.size() < at + 2) b.resize(at + 2, 0);
    b[at] = std::uint8_t(v & 0xFF);
    b[at + 1] = std::uint8_t((v >> 8) & 0xFF);
}
void Put32(Bytes& b, std::size_t at, std::int64_t v) {
    Put16(b, at, int(v & 0xFFFF));
    Put16(b, at + 2, int((v >> 16) & 0xFFFF));
}

// A PEC block: header with position byte, colours and design box, the stream, thumbnails.
Bytes PecBlock(const Bytes& stream, int width, int height, Bytes colours = {7}, int place = 0) {
    Bytes b(528, 0x20);
    b[36] = std::uint8_t(place);
    b[48] = std::uint8_t(colours.size() - 1);
    std::copy(colours.begin(), colours.end(), b.begin() + 49);
    b[514] = b[515] = b[516] = 0;
    Put16(b, 520, width);
    Put16(b, 522, height);
    Append(b, stream);
    b.resize(b.size() + (colours.size() + 1) * 228, 0);
    return b;
}

Bytes PecFile(const Bytes& block) { return Concat({{'#', 'P', 'E', 'C', '0', '0', '0', '1'}, block}); }

// A .pes file of version 0030 (or 0020) with the PEC blocks right behind a small header.
Bytes PesFile(const char* version, int hoopW, int hoopH, const std::vector<Bytes>& blocks, int partCount = 1) {
    Bytes b(64, 0);
    std::memcpy(b.data(), "#PES", 4);
    std::memcpy(b.data() + 4, version, 4);
    Put32(b, 8, 64);
    if (std::strcmp(version, "0020") == 0) {
        Put16(b, 12, hoopW);
        Put16(b, 14, hoopH);
    } else {
        Put16(b, 12, partCount);
        Put16(b, 16, hoopW);
        Put16(b, 18, hoopH);
    }
    for (const Bytes& block : blocks) Append(b, block);
    return b;
}

struct Converted {
    ErrorFlag error = 0;
    bool exists = false;
    std::uint8_t hoop = 255;
    std::string colours = "stale";
    std::vector<Rec> records;
};

// Without the reject option a design the finalizer refuses stays as written.
Converted Convert(const Bytes& source, std::uint8_t variant, bool rejectIsError = false) {
    TempDir dir;
    const auto in = dir / "design.bin", out = dir / "stitch.tmp";
    WriteBytes(in, source);
    auto work = std::make_unique<WorkBuffer>();
    Converted c;
    ConvertBrother(in, out, variant, c.hoop, *work, c.colours, rejectIsError, c.error);
    c.exists = fs::exists(out);
    if (c.exists) c.records = RecordsOf(ReadBytes(out));
    return c;
}

// The position reached after the first n records.
std::pair<int, int> PositionAfter(const std::vector<Rec>& records, std::size_t n) {
    int x = 0, y = 0;
    for (std::size_t i = 0; i < n && i < records.size(); ++i) {
        const std::uint8_t r[3] = {records[i].flags, records[i].v, records[i].h};
        x += RecordDx(r);
        y += RecordDy(r);
    }
    return {x, y};
}

TEST(ConvertBrother, PecStreamForms) {
    const Bytes stream{
        0x00, 0x00,             // first move: jump, from the box corner to its centre
        0x05, 0x7B,             // (+5, +5): 0x7B is -5, y is negated
        0x8F, 0xFF, 0xA0, 0x10, // long forms: x 0xFFF = -1; y 16 with nibble A marks a jump
        0x90, 0x05, 0x03,       // nibble 9: an ordinary stitch (5, -3)
        0xB0, 0x02, 0x01,       // nibble B: an ordinary stitch (2, -1)
        0xFE, 0xB0, 0x01,       // colour change, two skipped bytes
        0x02, 0x00,             // the move after a colour change is a jump
        0x80, 0xFF, 0x01,       // 0xFF as the second byte of a long form is data: (255, -1)
        0xFF};
    Converted c = Convert(PecFile(PecBlock(stream, 200, 100, {3, 9})), Pec);
    ASSERT_EQ(c.error, 0);
    const std::vector<Rec> expected{
        {0xA1, 50, 100}, {0x80, 5, 5},    {0xE1, 16, 1},   {0xC0, 3, 5},   {0xC0, 1, 2}, {0xE8, 0, 0},
        {0xC1, 0, 2},    {0xC1, 0, 127},  {0xC1, 1, 127},  {0xC0, 0, 1},   EndRec};
    EXPECT_EQ(c.records, expected);
    EXPECT_EQ(c.colours, std::string({3, 9}));
    EXPECT_EQ(c.hoop, 0);
}

TEST(ConvertBrother, StreamWithoutEndByteEndsWithTheFile) {
    Bytes file = PecFile(PecBlock({0x00, 0x00, 0x0A, 0x00}, 0, 0));
    file.resize(8 + 528 + 4); // no end byte, no thumbnails
    Converted c = Convert(file, Pec);
    EXPECT_EQ(c.records, (std::vector<Rec>{{0xE1, 0, 0}, {0xC0, 0, 10}, EndRec}));
}

TEST(ConvertBrother, PecHoopClassFromDesignSize) {
    struct Case {
        int w, h;
        std::uint8_t hoop;
    } cases[] = {{1000, 1000, 0}, {1200, 1500, 1}, {1500, 2000, 15}, {1700, 2000, 0}};
    for (const Case& k : cases) {
        Converted c = Convert(PecFile(PecBlock({0x00, 0x00, 0x0A, 0x00, 0xFF}, k.w, k.h)), Pec);
        EXPECT_EQ(c.hoop, k.hoop) << k.w << " x " << k.h;
    }
}

// Runs single moves through the move writer and returns the records written.
template <typename Setup>
std::vector<Rec> Moves(Setup setup, std::initializer_list<std::pair<int, int>> moves) {
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    {
        File out(dir / "out", File::Mode::Create);
        RecordWriter records(out, *work, error);
        brother::MoveWriter writer(records);
        setup(writer);
        for (auto [x, y] : moves) writer.Emit(x, y);
        records.Flush();
    }
    Bytes bytes(126, 0);
    Append(bytes, ReadBytes(dir / "out"));
    return RecordsOf(bytes);
}

TEST(ConvertBrother, MoveWriterSplitsTurnsScalesAndRounds) {
    auto plain = [](brother::MoveWriter&) {};
    EXPECT_EQ(Moves(plain, {{300, 0}}), (std::vector<Rec>{{0xC1, 0, 127}, {0xC1, 0, 127}, {0xC0, 0, 46}}));
    EXPECT_EQ(Moves([](brother::MoveWriter& w) { w.Jump = true; }, {{300, 0}, {1, 0}}),
              (std::vector<Rec>{{0xC1, 0, 127}, {0xC1, 0, 127}, {0xC1, 0, 46}, {0xC0, 0, 1}}))
        << "a jump marks every piece; the flag is cleared after the move";
    EXPECT_EQ(Moves([](brother::MoveWriter& w) { w.SetLandscape(true); }, {{10, 0}}),
              (std::vector<Rec>{{0xA0, 10, 0}}))
        << "quarter turn counter-clockwise";
    EXPECT_EQ(Moves([](brother::MoveWriter& w) { w.SetAngle(90); }, {{10, 0}}), (std::vector<Rec>{{0xE0, 10, 0}}))
        << "90 degrees turn clockwise";
    EXPECT_EQ(Moves([](brother::MoveWriter& w) { w.SetScale(0.5f, 1.0f); }, {{1, 0}, {1, 0}, {1, 0}}),
              (std::vector<Rec>{{0xE0, 0, 0}, {0xC0, 0, 1}, {0xE0, 0, 0}}))
        << "0.5 rounds to 0, 1.0 to 1, the remaining 0.5 to 0";
    // Turned by 30 degrees, each (10, 0) move is (8.66.., -5): the remainders carry over,
    // so ten moves land where one (100, 0) move lands.
    auto turned = [](brother::MoveWriter& w) { w.SetAngle(30); };
    auto sum = [](const std::vector<Rec>& records) { return PositionAfter(records, records.size()); };
    EXPECT_EQ(sum(Moves(turned, {{10, 0}, {10, 0}, {10, 0}, {10, 0}, {10, 0}, {10, 0}, {10, 0}, {10, 0}, {10, 0},
                                 {10, 0}})),
              sum(Moves(turned, {{100, 0}})));
}

TEST(ConvertBrother, PesHeaderVersionsGiveTheHoop) {
    const Bytes block = PecBlock({0x00, 0x00, 0x0A, 0x00, 0xFF}, 0, 0);
    EXPECT_EQ(Convert(PesFile("0020", 130, 180, {block}), Pes).hoop, 1);
    EXPECT_EQ(Convert(PesFile("0030", 160, 260, {block}), Pes).hoop, 15);
    EXPECT_EQ(Convert(PesFile("0025", 150, 150, {block}), Pes).hoop, 0) << "a hoop not in the table";
    Bytes v1 = PesFile("0001", 0, 0, {block});
    v1[12] = 14;
    EXPECT_EQ(Convert(v1, Pes).hoop, 14);
    // Later versions: five length-prefixed strings from 16, then the hoop: 2 bytes after them
    // up to 0050, 4 bytes in 0060 to 0080, 6 bytes from 0090 on. The fields in between hold
    // what would be a hoop of the wrong class (0 x 130) if read as one.
    struct Case {
        const char* version;
        std::size_t gap;
    };
    for (const Case& c : {Case{"0040", 2}, Case{"0050", 2}, Case{"0060", 4}, Case{"0070", 4}, Case{"0080", 4},
                          Case{"0090", 6}, Case{"0100", 6}, Case{"0111", 6}, Case{"00x6", 2}}) {
        SCOPED_TRACE(c.version);
        Bytes v(16, 0);
        std::memcpy(v.data(), "#PES", 4);
        std::memcpy(v.data() + 4, c.version, 4);
        for (const char* text : {"ab", "", "cde", "", "f"}) {
            v.push_back(std::uint8_t(std::strlen(text)));
            v.insert(v.end(), text, text + std::strlen(text));
        }
        for (std::size_t filler = 0; filler < c.gap; filler += 2) Put16(v, v.size(), filler == 0 ? 1 : 0);
        Put16(v, v.size(), 260);
        Put16(v, v.size(), 160);
        Put16(v, v.size(), 130);
        v.resize(100, 0);
        Put32(v, 8, 100);
        Append(v, block);
        EXPECT_EQ(Convert(v, Pes).hoop, 16);
    }
}

TEST(ConvertBrother, LandscapeHoopTurnsPesButNotPec) {
    const Bytes block = PecBlock({0x00, 0x00, 0x0A, 0x00, 0xFF}, 0, 0);
    Converted pes = Convert(PesFile("0020", 180, 130, {block}), Pes);
    EXPECT_EQ(pes.hoop, 14);
    EXPECT_EQ(pes.records, (std::vector<Rec>{{0xE1, 0, 0}, {0xA0, 10, 0}, EndRec}));
    Converted pec = Convert(PecFile(block), Pec);
    EXPECT_EQ(pec.records, (std::vector<Rec>{{0xE1, 0, 0}, {0xC0, 0, 10}, EndRec}));
}

// Two parts on a 130 x 300 hoop (D = 600) at positions 0 and 2.
std::vector<Rec> TwoParts(const Bytes& firstStream) {
    Converted c = Convert(PesFile("0030", 130, 300,
                                  {PecBlock(firstStream, 0, 0, {1}, 0),
                                   PecBlock({0x00, 0x00, 0x05, 0x00, 0xFF}, 0, 0, {2}, 2)},
                                  2),
                          Pes);
    EXPECT_EQ(c.hoop, 11);
    EXPECT_EQ(c.colours, std::string({1, 2}));
    return c.records;
}

TEST(ConvertBrother, MultiPositionHoopPlacesPartsAlongTheHoop) {
    // The second stream is the same in both cases; the first one ends 10 to the right of
    // its origin, or back on it. Either way the second part starts at (0, -600).
    for (const Bytes& first : {Bytes{0x00, 0x00, 0x0A, 0x00, 0xFF}, Bytes{0x00, 0x00, 0x0A, 0x00, 0x76, 0x00, 0xFF}}) {
        const std::vector<Rec> records = TwoParts(first);
        ASSERT_GE(records.size(), 8u);
        // The first part starts at (0, +600), reached by jumps.
        std::size_t i = 0;
        while (i < records.size() && records[i].flags != 0xE1) ++i; // the part's first move (0, 0)
        EXPECT_EQ(PositionAfter(records, i), std::make_pair(0, 600));
        auto change = std::find(records.begin(), records.end(), Rec{0xE8, 0, 0});
        ASSERT_NE(change, records.end()) << "a colour change between the parts";
        std::size_t c = std::size_t(change - records.begin());
        std::size_t second = c + 1;
        while (second < records.size() && CommandCode(records[second].flags) == CodeJump) ++second;
        // Jumps back to the first part's origin and along the hoop, then part two's first
        // move (0, 0), itself a jump, and its stitch of 5.
        EXPECT_EQ(PositionAfter(records, second), std::make_pair(0, -600));
        EXPECT_EQ(records[second], (Rec{0xC0, 0, 5}));
        EXPECT_EQ(records.back(), EndRec);
    }
}

// A .phc file: one part with its scale words, the colour list in the header.
Bytes PhcFile(int scaleX, int colourCount, const Bytes& stream) {
    Bytes b(100, 0);
    std::memcpy(b.data(), "#PHC0001", 8);
    Put32(b, 48, 56); // part list at 56 + 44
    b[52] = 2;        // 0 degrees
    Put16(b, 77, colourCount);
    b[79] = 5;
    Put16(b, 100, 1); // one part
    const std::size_t base = 100, a = 40, l = 80;
    Put32(b, base + 2, a);
    Put32(b, base + a + 4, l);
    Put16(b, base + a + 89, scaleX);
    Put16(b, base + a + 91, 800);
    const std::size_t h = base + a + 18 + l;
    b.resize(h + 14, 0); // c = 0, design box 0 x 0
    Append(b, {0x34, 0x12, 0xE0, 0x01, 0x00, 0x00, 0xB0, 0x01});
    Append(b, stream);
    return b;
}

TEST(ConvertBrother, PhcScaleRoundingAndColours) {
    Converted c = Convert(PhcFile(400, 1, {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0xFF}), Phc);
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.records,
              (std::vector<Rec>{{0xE1, 0, 0}, {0xE1, 0, 0}, {0xE0, 0, 0}, {0xC0, 0, 1}, {0xE0, 0, 0}, EndRec}));
    EXPECT_EQ(c.colours, std::string(1, 5));
    EXPECT_EQ(Convert(PhcFile(800, 0, {0xFF}), Phc).colours.size(), 1u) << "count 0 reads one colour";
    Bytes manyColours = PhcFile(800, 300, {0xFF});
    manyColours.resize(1000, 0);
    EXPECT_EQ(Convert(manyColours, Phc).colours.size(), 254u);
}

TEST(ConvertBrother, PesWithoutUsablePecBlockTakesTheObjectRoute) {
    // A stream that would preview, behind an empty-block mark or an unusable pointer: the
    // object blocks are read instead, and there are none here.
    Bytes marked = PesFile("0020", 130, 180, {PecBlock({0x00, 0x00, 0x0A, 0x0A, 0xFF}, 0, 0)});
    marked[64 + 514] = 0x0D;
    Bytes negative = PesFile("0020", 130, 180, {PecBlock({0x00, 0x00, 0x0A, 0x0A, 0xFF}, 0, 0)});
    Put32(negative, 8, -5);
    Bytes beyond = negative;
    Put32(beyond, 8, std::int64_t(beyond.size()));
    for (const Bytes& file : {marked, negative, beyond}) {
        Converted c = Convert(file, Pes, true);
        EXPECT_EQ(c.error, 1);
        EXPECT_FALSE(c.exists);
        EXPECT_EQ(c.hoop, 1) << "the hoop of the PES header stays";
    }
    Bytes usable = PesFile("0020", 130, 180, {PecBlock({0x00, 0x00, 0x0A, 0x0A, 0xFF}, 0, 0)});
    EXPECT_EQ(Convert(usable, Pes, true).error, 0);
}

TEST(ConvertBrother, MissingSourceOrSetFlagTouchesNothing) {
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    std::uint8_t hoop = 255;
    std::string colours = "x";
    ErrorFlag error = 0;
    ConvertBrother(dir / "missing.pes", dir / "out", Pes, hoop, *work, colours, true, error);
    EXPECT_EQ(hoop, 255);
    EXPECT_EQ(colours, "x");
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(dir / "out"));
    WriteBytes(dir / "d.pec", PecFile(PecBlock({0x00, 0x00, 0x0A, 0x00, 0xFF}, 0, 0)));
    error = 1;
    ConvertBrother(dir / "d.pec", dir / "out", Pec, hoop, *work, colours, true, error);
    EXPECT_EQ(hoop, 255);
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(ConvertBrother, HostileHeadersEndCleanly) {
    Bytes longStream{0x00, 0x00};
    for (int i = 0; i < 50000; ++i) Append(longStream, {0x87, 0xFF, 0x87, 0xFF}); // (+2047, -2047)
    Bytes manyParts = PesFile("0030", 130, 300, {PecBlock({0x00, 0x00, 0x01, 0x00, 0xFF}, 0, 0)}, 65535);
    Bytes hugeOffset = manyParts;
    Put32(hugeOffset, 8, 0x7FFFFFFF);
    Bytes longStrings(40, 0xFF);
    std::memcpy(longStrings.data(), "#PES0090", 8);
    Put32(longStrings, 8, 20);
    Bytes phcNegative = PhcFile(800, 1, {0x00, 0x00, 0xFF});
    Put32(phcNegative, 48, -1000);
    Bytes phcHugeA = PhcFile(800, 1, {0x00, 0x00, 0xFF});
    Put32(phcHugeA, 102, 0x7FFFFFF0);
    Bytes phcNoMarkers = PhcFile(800, 1, {});
    phcNoMarkers.resize(phcNoMarkers.size() - 8);
    Bytes phcBigScale = PhcFile(32767, 1, longStream);
    struct Case {
        const char* name;
        Bytes file;
        std::uint8_t variant;
        bool rejected = false;
    } cases[] = {
        {"truncated .pec", Bytes{'#', 'P', 'E', 'C', 1, 2, 3, 4, 5, 6}, Pec},
        {"empty .pes", Bytes{}, Pes},
        {"part count 65535", manyParts, Pes},
        {"huge PEC offset", hugeOffset, Pes},
        {"strings past the end", longStrings, Pes},
        {"negative part list", phcNegative, Phc},
        {"huge part offset", phcHugeA, Phc},
        {"no stream markers", phcNoMarkers, Phc},
        {"moves far beyond any hoop", PecFile(PecBlock(longStream, 0, 0)), Pec, true},
        {"scaled moves far beyond any hoop", phcBigScale, Phc, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Converted rejected = Convert(k.file, k.variant, true);
        EXPECT_TRUE(rejected.error == 0 ? rejected.exists : !rejected.exists);
        if (k.rejected) {
            EXPECT_EQ(rejected.error, 1);
        }
        Converted kept = Convert(k.file, k.variant, false);
        // A design that leaves the size limit is not written out to its end.
        EXPECT_LT(kept.records.size(), 2000u);
    }
}

} // namespace
} // namespace kavrol
