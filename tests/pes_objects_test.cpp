// The .pes object-block route: segments of the "CSewSeg" blocks turned into moves, colour
// changes and the colour list; the block chain; hostile headers and counts; real designs
// against their Tajima twins.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace kavrol {
namespace {

using namespace kavrol::test;

// ---- Building .pes files ------------------------------------------------------------------

struct Segment {
    bool jump = false;
    std::uint16_t colour = 0;
    std::vector<std::array<int, 2>> points; // x to the right, y downwards
};

struct Block {
    float tx = 0, ty = 0;
    std::vector<Segment> segments;
};

void PutU16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v & 0xFF), std::uint8_t((v >> 8) & 0xFF)}); }

void PutF32(Bytes& b, std::size_t at, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) b.at(at + std::size_t(i)) = std::uint8_t(bits >> (8 * i));
}

// A block's groups from the kind of its first segment (the marker in front of it is the
// two bytes before the block) to its colour table: a count, then index and colour per
// colour of the block.
Bytes BlockBytes(const Block& block) {
    Bytes b;
    std::vector<std::uint16_t> colours;
    for (std::size_t i = 0; i < block.segments.size(); ++i) {
        const Segment& s = block.segments[i];
        if (i > 0) b.insert(b.end(), {0x03, 0x80});
        PutU16(b, s.jump ? 1 : 0);
        PutU16(b, s.colour);
        PutU16(b, unsigned(s.points.size()));
        for (const auto& p : s.points) {
            PutU16(b, unsigned(std::uint16_t(std::int16_t(p[0]))));
            PutU16(b, unsigned(std::uint16_t(std::int16_t(p[1]))));
        }
        if (colours.empty() || colours.back() != s.colour) colours.push_back(s.colour);
    }
    PutU16(b, unsigned(colours.size()));
    for (std::size_t i = 0; i < colours.size(); ++i) {
        PutU16(b, unsigned(i));
        PutU16(b, colours[i]);
    }
    return b;
}

constexpr std::size_t MarkerAt = 60;
constexpr std::size_t FirstBlockAt = MarkerAt + 7;

// A PES header with the PEC offset at 8 (the end of the file unless given), the first
// block's translation 41 and 37 bytes before the end of "CSewSeg", and every following
// block behind a 64-byte header (0x80 at its second and last byte, tx and ty at 34 and 38).
Bytes PesFile(const std::vector<Block>& blocks, std::optional<std::int32_t> pecOffset = std::nullopt) {
    Bytes f{'#', 'P', 'E', 'S', '0', '0', '0', '1'};
    f.resize(MarkerAt, 0);
    PutF32(f, FirstBlockAt - 41, blocks.at(0).tx);
    PutF32(f, FirstBlockAt - 37, blocks.at(0).ty);
    for (char c : std::string("CSewSeg")) f.push_back(std::uint8_t(c));
    Append(f, BlockBytes(blocks[0]));
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        Bytes header(64, 0);
        header[1] = 0x80;
        header[63] = 0x80;
        PutF32(header, 34, blocks[i].tx);
        PutF32(header, 38, blocks[i].ty);
        Append(f, header);
        Append(f, BlockBytes(blocks[i]));
    }
    f.insert(f.end(), 4, 0); // no further block header
    const std::int32_t e = pecOffset.value_or(std::int32_t(f.size()));
    for (int i = 0; i < 4; ++i) f[8 + std::size_t(i)] = std::uint8_t(std::uint32_t(e) >> (8 * i));
    return f;
}

// ---- Running the converter -----------------------------------------------------------------

struct Converted {
    ErrorFlag error = 0;
    bool exists = false;
    Bytes file;
    std::vector<Rec> records;
    std::string colours;
};

Converted ConvertIn(const TempDir& dir, const Bytes& source, bool rejectIsError = false, ErrorFlag error = 0) {
    const auto in = dir / "design.pes", out = dir / "stitch.tmp";
    fs::remove(out);
    WriteBytes(in, source);
    auto work = std::make_unique<WorkBuffer>();
    Converted c;
    c.error = error;
    c.colours = "stale";
    ConvertPesObjects(in, out, *work, c.colours, rejectIsError, c.error);
    c.exists = fs::exists(out);
    if (c.exists) {
        c.file = ReadBytes(out);
        c.records = RecordsOf(c.file);
    }
    return c;
}

Converted Convert(const Bytes& source, bool rejectIsError = false, ErrorFlag error = 0) {
    TempDir dir;
    return ConvertIn(dir, source, rejectIsError, error);
}

// The records of the reference writer: sign bits also for zero magnitudes.
Rec Out(std::uint8_t code, int dx, int dy) {
    return Rec{std::uint8_t(code | (dy <= 0 ? 0x40 : 0) | (dx <= 0 ? 0x20 : 0)), std::uint8_t(dy < 0 ? -dy : dy),
               std::uint8_t(dx < 0 ? -dx : dx)};
}
Rec S(int dx, int dy) { return Out(0x80, dx, dy); }
Rec J(int dx, int dy) { return Out(0x81, dx, dy); }
const Rec Colour{0xE8, 0, 0};

std::string ColourBytes(std::initializer_list<int> colours) {
    std::string s;
    for (int c : colours) s.push_back(char(c));
    return s;
}

const Segment FirstSegment{false, 5, {{0, 0}, {10, 0}, {10, 10}, {20, 10}}};

// ---- Segments and moves --------------------------------------------------------------------

TEST(ConvertPesObjects, SegmentCases) {
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::vector<Rec> expected;
        std::string colours;
    };
    const Case cases[] = {
        // The first coordinate is the start; the second is a stitch like every other (it
        // must not be dropped as the repeat of an earlier segment's end: there is none).
        {"the first segment keeps its second coordinate",
         {{0, 0, {FirstSegment}}},
         {S(10, 0), S(0, -10), S(10, 0), EndRec},
         ColourBytes({5})},
        {"a doubled first point of the design is a stitch in place, as in every later segment",
         {{0, 0, {{false, 5, {{0, 0}, {0, 0}, {10, 0}}}, {false, 5, {{10, 0}, {10, 0}, {20, 0}}}}}},
         {Rec{0xE0, 0, 0}, S(10, 0), Rec{0xE0, 0, 0}, S(10, 0), EndRec},
         ColourBytes({5})},
        {"a jump segment and a new colour: the jump goes to the first point of the next segment",
         {{0, 0, {FirstSegment, {true, 5, {{20, 10}, {50, 50}}}, {false, 7, {{50, 50}, {60, 50}}}}}},
         {S(10, 0), S(0, -10), S(10, 0), Colour, J(30, -40), S(10, 0), EndRec},
         ColourBytes({5, 7})},
        {"the jump segment's own points are not written, only where it leads",
         {{0, 0, {FirstSegment, {true, 5, {{20, 10}, {90, 90}, {50, 50}}}, {false, 5, {{50, 50}, {60, 50}}}}}},
         {S(10, 0), S(0, -10), S(10, 0), J(30, -40), S(10, 0), EndRec},
         ColourBytes({5})},
        {"a following segment of the same colour: its repeated first point is skipped, no change",
         {{0, 0, {FirstSegment, {false, 5, {{20, 10}, {30, 10}}}}}},
         {S(10, 0), S(0, -10), S(10, 0), S(10, 0), EndRec},
         ColourBytes({5})},
        {"a segment that starts elsewhere moves there first",
         {{0, 0, {FirstSegment, {false, 9, {{40, 10}, {50, 10}}}}}},
         {S(10, 0), S(0, -10), S(10, 0), Colour, S(20, 0), S(10, 0), EndRec},
         ColourBytes({5, 9})},
        {"a jump in front of the first stitches does not make the design start at its origin",
         {{0, 0, {{true, 3, {{-2000, -2000}, {0, 0}}}, {false, 3, {{0, 0}, {10, 0}, {10, 10}}}}}},
         {S(10, 0), S(0, -10), EndRec},
         ColourBytes({3})},
        {"a long move is split; all parts but the last are jumps",
         {{0, 0, {{false, 1, {{0, 0}, {300, 0}}}}}},
         {J(127, 0), J(127, 0), S(46, 0), EndRec},
         ColourBytes({1})},
        {"a zero move of a stitch segment is one record",
         {{0, 0, {{false, 1, {{0, 0}, {10, 0}, {10, 0}}}}}},
         {S(10, 0), Rec{0xE0, 0, 0}, EndRec},
         ColourBytes({1})},
        {"colour numbers above 255 go into the list by their low byte",
         {{0, 0, {{false, 0x0104, {{0, 0}, {10, 0}}}, {false, 0x0205, {{10, 0}, {20, 0}}}}}},
         {S(10, 0), Colour, S(10, 0), EndRec},
         ColourBytes({4, 5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted r = Convert(PesFile(c.blocks));
        EXPECT_EQ(r.error, 0);
        ASSERT_TRUE(r.exists);
        EXPECT_EQ(r.records, c.expected);
        EXPECT_EQ(r.colours, c.colours);
    }
}

// The translation of a block is rounded halves to even before it is added; it shows in the
// move from the end of one block to the start of the next.
TEST(ConvertPesObjects, BlockTranslationRoundsHalvesToEven) {
    struct Case {
        float tx, ty;
        int dx, dy;
    };
    const Case cases[] = {{2.5f, 0, 2, 0}, {3.5f, 0, 4, 0}, {-2.5f, 0, -2, 0}, {0.5f, 1.5f, 0, -2}, {0, -3.5f, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tx " << c.tx << " ty " << c.ty);
        const Block first{0, 0, {{false, 1, {{0, 0}, {10, 0}}}}};
        const Block second{c.tx, c.ty, {{false, 1, {{10, 0}, {20, 0}}}}};
        Converted r = Convert(PesFile({first, second}));
        ASSERT_TRUE(r.exists);
        EXPECT_EQ(r.records, (std::vector<Rec>{S(10, 0), S(c.dx, c.dy), S(10, 0), EndRec}));
    }
}

// ---- The block chain -----------------------------------------------------------------------

TEST(ConvertPesObjects, BlockChain) {
    const Block a{0, 0, {{false, 1, {{0, 0}, {10, 0}}}}};
    const Block b{0, 0, {{false, 2, {{10, 0}, {10, 10}}}, {false, 3, {{10, 10}, {20, 10}}}}};
    const Block c{0, 0, {{false, 3, {{20, 10}, {20, 20}}}}};
    const std::vector<Rec> all{S(10, 0), Colour, S(0, -10), Colour, S(10, 0), S(0, -10), EndRec};

    // Every block whose first colour differs from the block before: each block's colour
    // table has one entry per colour of its own, which the reader must step over exactly.
    Converted r = Convert(PesFile({a, b, c}));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.records, all);
    EXPECT_EQ(r.colours, ColourBytes({1, 2, 3}));

    // No block is looked for beyond the PEC offset.
    const Bytes whole = PesFile({a, b, c});
    const std::size_t secondHeader = FirstBlockAt + BlockBytes(a).size();
    for (std::int32_t e : {std::int32_t(secondHeader), std::int32_t(secondHeader + 63), -1,
                           std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(e);
        r = Convert(PesFile({a, b, c}, e));
        EXPECT_EQ(r.records, (std::vector<Rec>{S(10, 0), EndRec}));
    }
    r = Convert(PesFile({a, b, c}, std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(r.records, all);

    // A missing 0x80 at either end of a block header ends the design after the block before.
    for (std::size_t at : {secondHeader + 1, secondHeader + 63}) {
        Bytes broken = whole;
        broken[at] = 0x00;
        r = Convert(broken);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.records, (std::vector<Rec>{S(10, 0), EndRec}));
        EXPECT_EQ(r.colours, ColourBytes({1}));
    }
}

// A segment longer than one 28800-byte chunk runs on across the chunk boundaries.
TEST(ConvertPesObjects, SegmentAcrossChunks) {
    Segment zigzag{false, 1, {}};
    const int points = 20000; // 80 KB of coordinates
    for (int i = 0; i < points; ++i) zigzag.points.push_back({i % 2 ? 30 : 0, i / 2});
    Converted r = Convert(PesFile({{0, 0, {zigzag}}}));
    EXPECT_EQ(r.error, 0);
    ASSERT_EQ(r.records.size(), std::size_t(points)); // points - 1 moves and the end record
    int x = 0, y = 0;
    for (std::size_t i = 0; i + 1 < r.records.size(); ++i) {
        const Rec& rec = r.records[i];
        ASSERT_EQ(rec.flags & 0x9F, 0x80) << i;
        x += (rec.flags & 0x20) ? -rec.h : rec.h;
        y += (rec.flags & 0x40) ? -rec.v : rec.v;
    }
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, -(points - 1) / 2);
}

// ---- Contract and failures -----------------------------------------------------------------

TEST(ConvertPesObjects, NothingHappensWhenTheFlagIsSetOrTheSourceIsMissing) {
    Converted r = Convert(PesFile({{0, 0, {FirstSegment}}}), true, 1);
    EXPECT_EQ(r.error, 1);
    EXPECT_FALSE(r.exists);
    EXPECT_EQ(r.colours, "stale");

    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    std::string colours = "stale";
    ConvertPesObjects(dir / "missing.pes", dir / "out.tmp", *work, colours, true, error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(dir / "out.tmp"));
    EXPECT_EQ(colours, "stale");
}

TEST(ConvertPesObjects, WithoutTheMarkerNoDesignComesOut) {
    Bytes noMarker = PesFile({{0, 0, {FirstSegment}}});
    noMarker[MarkerAt + 6] = 'x'; // "CSewSex"
    for (bool reject : {true, false}) {
        SCOPED_TRACE(reject);
        TempDir dir;
        const auto in = dir / "design.pes", out = dir / "stitch.tmp";
        WriteBytes(in, noMarker);
        // A finished stitch file of another design under the output name must not pass as
        // this one.
        WriteBytes(out, StitchFileBytes({S(10, 0), S(0, 10), EndRec}));
        auto work = std::make_unique<WorkBuffer>();
        ErrorFlag error = 0;
        std::string colours;
        ConvertPesObjects(in, out, *work, colours, reject, error);
        EXPECT_EQ(error, reject ? 1 : 0);
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(ConvertPesObjects, FinalizedOrRejected) {
    Converted r = Convert(PesFile({{0, 0, {FirstSegment}}}), true);
    EXPECT_EQ(r.error, 0);
    ASSERT_TRUE(r.exists);
    // The finalizer wrote the header: the record count, the end record included.
    EXPECT_EQ(LittleEndian(r.file, 12, 4), 4);
    // Too wide for the size limit: rejected, flagged and deleted.
    r = Convert(PesFile({{0, 0, {{false, 1, {{0, 0}, {10001, 0}}}}}}), true);
    EXPECT_EQ(r.error, 1);
    EXPECT_FALSE(r.exists);
    // A translation that is not a number makes the design unreadable.
    r = Convert(PesFile({{std::numeric_limits<float>::quiet_NaN(), 0, {FirstSegment}}}), true);
    EXPECT_EQ(r.error, 1);
    EXPECT_FALSE(r.exists);
    r = Convert(PesFile({{0, std::numeric_limits<float>::infinity(), {FirstSegment}}}), true);
    EXPECT_EQ(r.error, 1);
    EXPECT_FALSE(r.exists);
}

// Every cut and every damaged byte of a small design ends in the error flag without an
// output, or in a finalized design; nothing is read outside the file (sanitizer builds).
TEST(ConvertPesObjects, DamagedFilesEndCleanly) {
    const Bytes good = PesFile({{0, 0, {FirstSegment, {true, 5, {{20, 10}, {50, 50}}}, {false, 7, {{50, 50}, {60, 50}}}}},
                                {1.5f, -2.5f, {{false, 7, {{60, 50}, {70, 60}}}, {false, 8, {{70, 60}, {80, 60}}}}}});
    TempDir dir;
    auto check = [&dir](const Bytes& source) {
        Converted r = ConvertIn(dir, source, true);
        EXPECT_EQ(r.error != 0, !r.exists);
        if (r.exists) {
            ASSERT_GE(r.records.size(), 2u);
            EXPECT_EQ(r.records.back(), EndRec);
        }
    };
    for (std::size_t size = 0; size <= good.size(); ++size) {
        SCOPED_TRACE(testing::Message() << "cut at " << size);
        check(Bytes(good.begin(), good.begin() + std::ptrdiff_t(size)));
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (std::uint8_t value : {0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(value));
            Bytes damaged = good;
            damaged[at] = value;
            check(damaged);
        }
    }
}

TEST(ConvertPesObjects, HostileCountsAndOffsets) {
    // A coordinate count far beyond the file: the block ends with the file.
    Bytes longCount = PesFile({{0, 0, {FirstSegment}}}, std::numeric_limits<std::int32_t>::max());
    longCount[FirstBlockAt + 4] = 0xFF;
    longCount[FirstBlockAt + 5] = 0xFF;
    Converted r = Convert(longCount, true);
    EXPECT_EQ(r.error, 0);
    ASSERT_GE(r.records.size(), 4u);
    EXPECT_EQ(std::vector<Rec>(r.records.begin(), r.records.begin() + 3),
              (std::vector<Rec>{S(10, 0), S(0, -10), S(10, 0)}));
    EXPECT_EQ(r.records.back(), EndRec);

    // The marker at the very start: the first translation would lie before the file.
    Bytes atStart{'C', 'S', 'e', 'w', 'S', 'e', 'g'};
    Append(atStart, BlockBytes({0, 0, {FirstSegment}}));
    r = Convert(atStart, true);
    EXPECT_EQ(r.error != 0, !r.exists);

    // Points far apart over 100 KB: the design is too large after its first moves, and
    // nothing more is written (the moves of the whole file would make some 35 MB).
    Segment wild{false, 1, {}};
    for (int i = 0; i < 25000; ++i) wild.points.push_back({i % 2 ? 32767 : -28000, i % 2 ? 32767 : -28000});
    r = Convert(PesFile({{0, 0, {wild}}}), false);
    EXPECT_EQ(r.error, 0);
    ASSERT_TRUE(r.exists);
    EXPECT_EQ(LittleEndian(r.file, 12, 4), 0); // rejected: the header stays zero
    EXPECT_LT(r.records.size(), 1000u);
    r = Convert(PesFile({{0, 0, {wild}}}), true);
    EXPECT_EQ(r.error, 1);
    EXPECT_FALSE(r.exists);

    // About 100 KB of minimal blocks, each with a colour of its own: the chain is walked to
    // its end, one colour per block.
    std::vector<Block> blocks;
    for (int i = 0; i < 1200; ++i)
        blocks.push_back({0, 0, {{false, std::uint16_t(1 + i % 2), {{i % 50, 0}, {i % 50 + 1, 0}}}}});
    const Bytes many = PesFile(blocks);
    ASSERT_GT(many.size(), 100000u);
    r = Convert(many, true);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.colours.size(), blocks.size());
}

// ---- Real designs --------------------------------------------------------------------------

struct Size {
    int width = -1, height = -1;
    bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.width << "x" << s.height; }

template <class Converter> Size Measure(Converter convert) {
    TempDir dir;
    const auto out = dir / "stitch.tmp";
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    convert(out, *work, error);
    ScanResult scan;
    ScanStitchFile(out, error, *work, scan);
    if (error != 0) return {};
    return {scan.Extents.MaxX - scan.Extents.MinX, scan.Extents.MaxY - scan.Extents.MinY};
}

// The object blocks of these .pes files describe the whole design (one block per colour in
// Brother's own files, one block for all in others): they come out as large as the same
// design saved as .dst.
TEST(ConvertPesObjects, CorpusDesignsHaveTheSizeOfTheirTajimaTwins) {
    const fs::path corpus = KAVROL_CORPUS_DIR;
    const std::pair<const char*, const char*> twins[] = {
        {"pes/epysamples__random1.pes", "dst/epysamples__random1.dst"},
        {"pes/epysamples__random1-brother-v1.pes", "dst/epysamples__random1.dst"},
        {"pes/epysamples__random2-brother-v1.pes", "dst/epysamples__random2.dst"},
        {"pes/epysamples__random2-brother-v6.pes", "dst/epysamples__random2.dst"},
        {"pes/epysamples__random3-brother-v4.pes", "dst/epysamples__random3.dst"},
        {"pes/epysamples__scene-brother-v2.pes", "dst/epysamples__scene.dst"},
        {"pes/epysamples__spiralbox-brother-v5.pes", "dst/epysamples__spiralbox.dst"},
        {"pes/emm__geometric_objects.pes", "dst/emm__geometric_objects.dst"},
    };
    int compared = 0;
    for (const auto& twin : twins) {
        // Named paths rather than a structured binding: clang 14 cannot capture those in a lambda.
        const fs::path pes = corpus / twin.first, dst = corpus / twin.second;
        if (!fs::exists(pes) || !fs::exists(dst)) continue;
        SCOPED_TRACE(twin.first);
        std::string colours, label;
        const Size objects = Measure([&](const fs::path& out, WorkBuffer& work, ErrorFlag& error) {
            ConvertPesObjects(pes, out, work, colours, true, error);
        });
        const Size tajima = Measure([&](const fs::path& out, WorkBuffer& work, ErrorFlag& error) {
            ConvertDst(dst, out, 0, work, true, error, label);
        });
        EXPECT_NE(tajima, Size{});
        EXPECT_EQ(objects, tajima);
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no corpus at " << corpus;
}

} // namespace
} // namespace kavrol
