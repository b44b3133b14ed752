// The Compucon .xxx converter: pairs, commands and long moves, the end offset of the
// header, pairs at odd offsets across chunks, colour numbers and the hoop size class.
#include "core/stitch_file.h"
#include "corpus_files.h"
#include "formats/converters.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

struct Converted : ConvertedFile {
    std::string colours;
    std::uint8_t hoop = 255;
};

// A file whose stitch data (from 256) is data, with the end offset stored at 252 pointing
// at 7F 7F placed right after it, unless endOffset is given.
Bytes XxxFile(const Bytes& data, std::int64_t endOffset = -1) {
    Bytes file(256, 0);
    Append(file, data);
    std::int64_t end = endOffset;
    if (end < 0) {
        end = std::int64_t(file.size());
        Append(file, {0x7F, 0x7F});
    }
    for (int i = 0; i < 4; ++i) file[252 + std::size_t(i)] = std::uint8_t(std::uint32_t(end) >> (8 * i));
    return file;
}

// Without the reject option the finalizer leaves a refused design as the converter wrote it.
Converted Convert(const Bytes& source, bool rejectIsError = false, ErrorFlag error = 0) {
    Converted c;
    static_cast<ConvertedFile&>(c) =
        ConvertBytes(source, "design.xxx", error, [&](const fs::path& in, const fs::path& out, ErrorFlag& flag) {
            auto work = std::make_unique<WorkBuffer>();
            ConvertXxx(in, out, c.hoop, *work, c.colours, rejectIsError, flag);
        });
    return c;
}

std::vector<Rec> Repeat(int n, Rec r) { return std::vector<Rec>(std::size_t(n), r); }

TEST(Compucon, PairsCommandsAndLongMoves) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<Rec> expected;
    };
    std::vector<Rec> shortSteps = Repeat(7, Rec{0xC1, 0, 38});
    shortSteps.push_back({0xC1, 0, 34});
    shortSteps.push_back(EndRec);
    const Case cases[] = {
        {"stitch", {0x0A, 0xF6}, {{0xC0, 0x0A, 0x0A}, EndRec}},
        {"long stitch becomes jumps", {0x80, 0x00}, {{0xE1, 0x00, 0x7F}, {0xE1, 0x00, 0x01}, EndRec}},
        {"jump mark", {0x7F, 0x01, 0x10, 0x10}, {{0x81, 0x10, 0x10}, EndRec}},
        {"trim mark", {0x7F, 0x03, 0x00, 0x00}, {TrimRec, EndRec}},
        {"a marked pair is always a move", {0x7F, 0x01, 0x7F, 0x08}, {{0x81, 0x08, 0x7F}, EndRec}},
        {"cut trim is written as jumps", {0x7F, 0x03, 0x00, 0x80}, {{0xE1, 0x7F, 0}, {0xE1, 0x01, 0}, EndRec}},
        {"long move", {0x7D, 0x2C, 0x01, 0x00, 0x00}, {{0xC1, 0, 0x7F}, {0xC1, 0, 0x7F}, {0xC1, 0, 0x2E}, EndRec}},
        {"long move in short steps", {0x7E, 0x2C, 0x01, 0x00, 0x00}, shortSteps},
        {"short steps only for the 7E move",
         {0x7E, 0x00, 0x00, 0x00, 0x00, 0x7D, 0x64, 0x00, 0x00, 0x00},
         {{0xE0, 0, 0}, {0xC0, 0, 100}, EndRec}},
        {"pairs go on after the fifth byte",
         {0x7D, 0x03, 0x00, 0xFE, 0xFF, 0x01, 0x02},
         {{0xC0, 2, 3}, {0x80, 2, 1}, EndRec}},
        {"unknown commands are ignored",
         {0x7F, 0x02, 0x7F, 0x12, 0x7F, 0x1A, 0x7F, 0x7E, 0x01, 0x01},
         {{0x80, 1, 1}, EndRec}},
        {"a long move cut by the end of the file", {0x01, 0x01, 0x7D, 0x05, 0x05}, {{0x80, 1, 1}, EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No end mark: the file's end stops the stream, and the end record comes once.
        Converted out = Convert(XxxFile(c.data, 100000));
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(out.records, c.expected);
    }
}

TEST(Compucon, ColourNumbers) {
    Bytes data;
    for (int i = 0; i < 20; ++i) Append(data, {0x7F, 0x08, 0x01, 0x01});
    Append(data, {0x7F, 0x0B, 0x01, 0x01, 0x7F, 0x0F, 0x7F, 0x09, 0x7F, 0x10, 0x7F, 0x11, 0x7F, 0x08});
    Converted out = Convert(XxxFile(data));
    std::string expected;
    for (int n = 1; n <= 20; ++n) expected += char(n);
    expected += char(1);
    expected += "\x03\x07\x01\x08\x09\x0A";
    EXPECT_EQ(out.colours, expected);
    std::vector<Rec> records;
    for (int i = 0; i < 20; ++i) records.insert(records.end(), {{0xE8, 0, 0}, {0x80, 1, 1}});
    records.insert(records.end(), {{0xE8, 0, 0}, {0x80, 1, 1}});
    for (int i = 0; i < 5; ++i) records.push_back({0xE8, 0, 0});
    records.push_back(EndRec);
    EXPECT_EQ(out.records, records);
}

TEST(Compucon, EndOffset) {
    // E = 260 with 7F 7F there: exactly two pairs.
    Bytes data = {0x01, 0x01, 0x02, 0x02, 0x7F, 0x7F, 0x03, 0x03};
    EXPECT_EQ(Convert(XxxFile(data, 260)).records, (std::vector<Rec>{{0x80, 1, 1}, {0x80, 2, 2}, EndRec}));
    // Other bytes at 260: the end moves on to 516.
    Bytes longer(300, 0x01);
    longer[4] = 0x05;
    const std::vector<Rec> upTo516 = Convert(XxxFile(longer, 260)).records;
    EXPECT_EQ(upTo516.size(), 130u + 1);
    // A single byte at the very end counts as no end mark.
    Bytes tail = {0x01, 0x01, 0x02, 0x02, 0x7F};
    EXPECT_EQ(Convert(XxxFile(tail, 260)).records.size(), 2u + 1);
}

TEST(Compucon, StitchesEndAtTheirEndMark) {
    // 7F 18 ends the stitches, as writers lay it out: followed by two bytes and 7F 7F, the
    // header's offset at the 7F 7F; or followed by zero bytes to the end of the file, the
    // offset at the 7F 18 (so that it moves on past the end of the file).
    const Bytes stitches = {0x01, 0x01, 0x7F, 0x08, 0x00, 0x00, 0x02, 0x02};
    const std::vector<Rec> expected{{0x80, 1, 1}, {0xE8, 0, 0}, {0xE0, 0, 0}, {0x80, 2, 2}, EndRec};
    const Converted beforeEndMark = Convert(XxxFile(Concat({stitches, {0x7F, 0x18, 0x00, 0x00}})));
    EXPECT_EQ(beforeEndMark.records, expected);
    EXPECT_EQ(beforeEndMark.colours, "\x01\x02");
    const Converted zerosAfter =
        Convert(XxxFile(Concat({stitches, {0x7F, 0x18}, Bytes(94, 0x00)}), 256 + std::int64_t(stitches.size())));
    EXPECT_EQ(zerosAfter.records, expected);
    EXPECT_EQ(zerosAfter.colours, "\x01\x02");
    // After a jump mark the pair is a move like any other.
    EXPECT_EQ(Convert(XxxFile({0x7F, 0x01, 0x7F, 0x18, 0x01, 0x01})).records,
              (std::vector<Rec>{{0x81, 0x18, 0x7F}, {0x80, 1, 1}, EndRec}));
}

TEST(Compucon, EmptyEndOffsetEndsAtTheEndMark) {
    // Some writers leave the end offset 0. The stream then ends at its 7F 7F pair: not at
    // one that a jump mark makes a move, and at odd offsets after a long move.
    const Bytes data = {0x01, 0x01, 0x7F, 0x01, 0x7F, 0x7F, 0x02, 0x02, 0x7D, 0x01,
                        0x00, 0x00, 0x00, 0x7F, 0x7F, 0x03, 0x03};
    const std::vector<Rec> expected{{0x80, 1, 1}, {0x81, 127, 127}, {0x80, 2, 2}, {0xC0, 0, 1}, EndRec};
    EXPECT_EQ(Convert(XxxFile(data, 0)).records, expected);
    EXPECT_EQ(Convert(XxxFile(data, -5 & 0xFFFFFFFF)).records, expected);
    // So does an offset past the end of the file (a writer that put stitch bytes there).
    EXPECT_EQ(Convert(XxxFile(data, 0x6B0E017F)).records, expected);
    // Without any end mark the stream runs to the end of the file.
    EXPECT_EQ(Convert(XxxFile({0x01, 0x01, 0x7D, 0x01, 0x00, 0x00, 0x00, 0x02}, 0)).records,
              (std::vector<Rec>{{0x80, 1, 1}, {0xC0, 0, 1}, EndRec}));
}

TEST(Compucon, LongMovesAcrossChunkBorders) {
    // Chunks of 28800 bytes from 256. A first long move puts the pairs at odd offsets; a
    // second one starts 3 bytes before the end of the first chunk, so the next chunk starts
    // at it, at an odd offset. Stitches go to and fro, so that the design stays small.
    Bytes data = {0x7D, 0x01, 0x00, 0x00, 0x00};
    for (int i = 0; i < 14396; ++i) Append(data, {std::uint8_t(i % 2 ? 0xFF : 0x01), 0x00});
    ASSERT_EQ(data.size(), 28797u);
    Append(data, {0x7D, 0x10, 0x00, 0x00, 0x00});
    for (int i = 0; i < 14400; ++i) Append(data, {0x00, std::uint8_t(i % 2 ? 0xFF : 0x01)});
    Converted out = Convert(XxxFile(data), true);
    ASSERT_EQ(out.error, 0);
    std::vector<Rec> expected{{0xC0, 0, 1}};
    for (int i = 0; i < 14396; ++i) expected.push_back(i % 2 ? Rec{0xE0, 0, 1} : Rec{0xC0, 0, 1});
    expected.push_back({0xC0, 0, 16});
    for (int i = 0; i < 14400; ++i) expected.push_back(i % 2 ? Rec{0xE0, 1, 0} : Rec{0xA0, 1, 0});
    expected.push_back(EndRec);
    ASSERT_EQ(out.records.size(), expected.size());
    EXPECT_EQ(out.records, expected);
}

TEST(Compucon, HoopCodeFromTheExtents) {
    struct Case {
        const char* name;
        int left, right, down, up; // 0.1 mm
        std::uint8_t hoop;
    };
    const Case cases[] = {
        {"small", 100, 270, 10, 10, 150},
        {"30 mm left, 20 mm right", 300, 200, 100, 100, 151},
        {"tall", 10, 10, 1300, 100, 153},
        {"portrait", 10, 10, 1100, 100, 152},
        {"wide", 2000, 100, 10, 10, 154},
        {"nothing fits", 3000, 100, 1100, 10, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data;
        auto move = [&data](int x, int y) {
            Append(data, {0x7D, std::uint8_t(x), std::uint8_t(std::uint16_t(x) >> 8), std::uint8_t(y),
                          std::uint8_t(std::uint16_t(y) >> 8)});
        };
        move(-c.left, 0);
        move(c.left + c.right, 0);
        move(-c.right, -c.down);
        move(0, c.down + c.up);
        Converted out = Convert(XxxFile(data), true);
        ASSERT_EQ(out.error, 0);
        EXPECT_EQ(out.hoop, c.hoop);
    }
}

TEST(Compucon, NothingHappensWhenFlaggedOrMissing) {
    Converted flagged = Convert(XxxFile({0x01, 0x01}), true, 1);
    EXPECT_FALSE(flagged.exists);
    EXPECT_EQ(flagged.hoop, 255);
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    std::string colours;
    std::uint8_t hoop = 255;
    ConvertXxx(dir / "missing.xxx", dir / "out.tmp", hoop, *work, colours, true, error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(dir / "out.tmp"));
}

} // namespace
} // namespace kavrol
