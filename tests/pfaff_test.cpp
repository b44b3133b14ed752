// The Pfaff converters (.pcs little-endian, .pcm big-endian): fixed-point positions to
// 0.1 mm, the start position by hoop, colour records and the colour list, the record
// count, the move splitter and headers that lie.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

struct Converted {
    ErrorFlag error = 0;
    bool exists = false;
    std::uint8_t hoop = 255;
    std::string colours = "stale";
    Bytes file;
    std::vector<Rec> records;
};

enum class Kind { Pcs, Pcm };

Converted Convert(Kind kind, const Bytes& source, bool rejectIsError = false, ErrorFlag error = 0) {
    Converted c;
    c.error = error;
    ConverterOutput out = RunConverter(source, [&](const fs::path& in, const fs::path& output, WorkBuffer& work) {
        if (kind == Kind::Pcs) ConvertPcs(in, output, c.hoop, work, c.colours, rejectIsError, c.error);
        else ConvertPcm(in, output, c.hoop, work, c.colours, rejectIsError, c.error);
    });
    c.exists = out.Exists;
    c.file = out.File;
    c.records = out.Records;
    return c;
}

// One record: a position (x, y in 1/256 of 1/6 mm) or, with colour >= 0, a colour record.
struct Entry {
    std::int32_t x = 0, y = 0;
    int colour = -1;
};
Entry At(std::int32_t x, std::int32_t y) { return {x, y, -1}; }
// A position in 0.1 mm (153.6 file units each; the truncation is far below the rounding).
Entry AtTenths(int x, int y) { return {x * 768 / 5, y * 768 / 5, -1}; }
Entry Colour(int index) { return {0, 0, index}; }

void PutInt(Bytes& b, std::int64_t value, int width, bool bigEndian) {
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        b.push_back(std::uint8_t(std::uint64_t(value) >> shift));
    }
}

// A design file: hoop byte, n colour-table entries, the record count, the records. A .pcm
// colour record keeps its index in byte 3 (bytes 0..2 are filled with junk); a .pcs one in
// byte 0.
Bytes Design(Kind kind, std::uint8_t hoop, const std::vector<Entry>& entries, int count = -1, int tableEntries = 16) {
    const bool be = kind == Kind::Pcm;
    Bytes b{0x32, hoop};
    PutInt(b, tableEntries, 2, be);
    b.resize(b.size() + std::size_t(tableEntries) * (be ? 2 : 4), 0x11);
    int positions = 0;
    for (const Entry& e : entries) positions += e.colour < 0;
    PutInt(b, count < 0 ? positions : count, 2, be);
    for (const Entry& e : entries) {
        if (e.colour >= 0) {
            if (be) b.insert(b.end(), {0x7A, 0x7B, 0x7C, std::uint8_t(e.colour), 0, 0, 0, 0, 3});
            else b.insert(b.end(), {std::uint8_t(e.colour), 0x7B, 0x7C, 0x7D, 0, 0, 0, 0, 3});
            continue;
        }
        PutInt(b, e.x, 4, be);
        PutInt(b, e.y, 4, be);
        b.push_back(0);
    }
    return b;
}

const Rec ColourRec{0xE8, 0, 0};

TEST(ConvertPfaff, WorkedExamplesInBothByteOrders) {
    for (Kind kind : {Kind::Pcs, Kind::Pcm}) {
        SCOPED_TRACE(kind == Kind::Pcs ? "pcs" : "pcm");
        // Hoop 0 starts at (600, 575): x = 76800, y = 88320 is (500, 575), the move (-100, 0).
        Converted r = Convert(kind, Design(kind, 0, {At(76800, 88320)}));
        EXPECT_EQ(r.records, WithEnd({{0xE0, 0x00, 0x64}}));
        EXPECT_EQ(r.hoop, 0);
        EXPECT_EQ(r.colours, std::string(1, '\0')) << "a design without a first colour record gets colour 0";
        // Hoop 2 starts at (400, 400); y keeps its sign; a repeated position writes nothing.
        r = Convert(kind, Design(kind, 2, {AtTenths(410, 380), AtTenths(410, 380), AtTenths(-90, 380)}));
        EXPECT_EQ(r.hoop, 2);
        EXPECT_EQ(r.records, WithEnd({RefMove(0x80, 10, -20), RefMove(0x81, -127, 0), RefMove(0x81, -127, 0),
                                      RefMove(0x81, -127, 0), RefMove(0x80, -119, 0)}));
        // Colours: the first colour record names the first section, later ones change colour.
        r = Convert(kind,
                    Design(kind, 2, {Colour(4), AtTenths(401, 400), Colour(6), AtTenths(402, 400), Colour(20)}, 10));
        EXPECT_EQ(r.colours, std::string({4, 6, 20}));
        EXPECT_EQ(r.records, WithEnd({RefMove(0x80, 1, 0), ColourRec, RefMove(0x80, 1, 0), ColourRec}));
    }
}

TEST(ConvertPfaff, PositionsRoundHalvesToEvenInExtendedPrecision) {
    // x x 5 / 3 / 256: 384 -> 2.5 -> 2; 1152 -> 7.5 -> 8; -384 -> -2.5 -> -2; 460 -> 2.99 -> 3;
    // 76 -> 0.49 -> 0; 77 -> 0.501 -> 1.
    const std::pair<std::int32_t, int> cases[] = {{384, 2}, {1152, 8}, {-384, -2}, {460, 3}, {76, 0}, {77, 1}};
    for (auto [fixed, tenths] : cases) {
        SCOPED_TRACE(fixed);
        // On hoop 2 the needle starts at (400, 400); y = 61440 is 400 exactly.
        Converted r = Convert(Kind::Pcs, Design(Kind::Pcs, 2, {At(fixed, 61440)}));
        int sum = 0;
        for (const Rec& rec : r.records) {
            EXPECT_EQ(rec.v, 0);
            sum += (rec.flags & 0x20) ? -rec.h : rec.h;
        }
        EXPECT_EQ(sum, tenths - 400);
    }
}

TEST(ConvertPfaff, SplitterDropsLongAxesAndSplitsTheRest) {
    // (0, 300): two jumps of 127 and a stitch of 46, the jump bit from the splitting only.
    Converted r = Convert(Kind::Pcs, Design(Kind::Pcs, 2, {AtTenths(400, 700)}));
    EXPECT_EQ(r.records, WithEnd({{0xA1, 0x7F, 0x00}, {0xA1, 0x7F, 0x00}, {0xA0, 0x2E, 0x00}}));
    // (20000, 5): only the y part moves, but the needle goes to the new position.
    r = Convert(Kind::Pcs, Design(Kind::Pcs, 2, {AtTenths(20400, 405), AtTenths(20401, 405)}));
    EXPECT_EQ(r.records, WithEnd({RefMove(0x80, 0, 5), RefMove(0x80, 1, 0)}));
    // (-200, 100): 127 along x and 100 x 127 / 200 = 63.5 -> 64 (to even), then the rest.
    r = Convert(Kind::Pcm, Design(Kind::Pcm, 2, {AtTenths(200, 500)}));
    EXPECT_EQ(r.records, WithEnd({{0xA1, 64, 127}, {0xA0, 36, 73}}));
}

TEST(ConvertPfaff, RecordCountAndColourListLimits) {
    // R = 0: exactly one record is read.
    Converted r = Convert(Kind::Pcs, Design(Kind::Pcs, 2, {AtTenths(401, 400), AtTenths(402, 400)}, 0));
    EXPECT_EQ(r.records, WithEnd({RefMove(0x80, 1, 0)}));
    // R counts positions only: colour records do not use it up.
    r = Convert(Kind::Pcm,
                Design(Kind::Pcm, 2, {Colour(1), AtTenths(401, 400), Colour(2), AtTenths(402, 400), AtTenths(403, 400)}, 2));
    EXPECT_EQ(r.records, WithEnd({RefMove(0x80, 1, 0), ColourRec, RefMove(0x80, 1, 0)}));
    // More than 255 colour records: the list stops at 255, every change is still written.
    std::vector<Entry> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(Colour(i % 16));
        many.push_back(AtTenths(401 + i, 400));
    }
    r = Convert(Kind::Pcs, Design(Kind::Pcs, 2, many));
    EXPECT_EQ(r.colours.size(), 255u);
    int changes = 0;
    for (const Rec& rec : r.records) changes += rec == ColourRec;
    EXPECT_EQ(changes, 299);
}

TEST(ConvertPfaff, TableSizeMovesTheRecords) {
    // N = 0x0102: .pcm puts R at 4 + 2N = 520 and the records at 522; .pcs at 1036 and 1038.
    for (Kind kind : {Kind::Pcs, Kind::Pcm}) {
        Bytes b = Design(kind, 2, {AtTenths(401, 400)}, -1, 0x0102);
        EXPECT_EQ(b.size(), (kind == Kind::Pcm ? 522u : 1038u) + 9u);
        EXPECT_EQ(Convert(kind, b).records, WithEnd({RefMove(0x80, 1, 0)}));
    }
}

TEST(ConvertPfaff, FailuresAndHeadersThatLie) {
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    std::uint8_t hoop = 255;
    std::string colours = "kept";
    ConvertPcs(dir / "missing.pcs", dir / "out", hoop, *work, colours, true, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(hoop, 255);
    EXPECT_EQ(colours, "kept");
    EXPECT_FALSE(fs::exists(dir / "out"));
    Converted set = Convert(Kind::Pcm, Design(Kind::Pcm, 2, {AtTenths(500, 500)}), true, 1);
    EXPECT_FALSE(set.exists);
    EXPECT_EQ(set.colours, "stale");

    // A table far past the end, files shorter than the header: only the end record, which
    // the finalizer rejects.
    for (Kind kind : {Kind::Pcs, Kind::Pcm}) {
        Bytes huge = Design(kind, 2, {AtTenths(500, 500)});
        huge[2] = huge[3] = 0xFF;
        Converted r = Convert(kind, huge, false);
        EXPECT_EQ(r.records, WithEnd({}));
        for (std::size_t size : {0, 1, 3, 5, 14}) {
            Converted s = Convert(kind, Bytes(size, 0x03), true);
            EXPECT_EQ(s.error, 1);
            EXPECT_FALSE(s.exists);
        }
    }
}

} // namespace
} // namespace kavrol
