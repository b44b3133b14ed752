// The Melco converter (.exp, .stx): moves and escapes, marks pending together, the trim
// rule, the single-needle clean-up and the .stx data position.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

constexpr std::uint8_t Exp = 18, Stx = 17;

struct Converted {
    ErrorFlag error = 0;
    bool exists = false;
    std::vector<Rec> records;
};

// Without the reject option, so that every case shows the converter's own records.
Converted Convert(const Bytes& source, std::uint8_t variant = Exp, bool rejectIsError = false, ErrorFlag error = 0) {
    Converted c;
    c.error = error;
    ConverterOutput out = RunConverter(source, [&](const fs::path& in, const fs::path& output, WorkBuffer& work) {
        ConvertExp(in, output, variant, work, rejectIsError, c.error);
    });
    c.exists = out.Exists;
    c.records = out.Records;
    return c;
}

TEST(ConvertExp, MovesEscapesAndMarks) {
    struct Case {
        const char* name;
        Bytes source;
        std::vector<Rec> records;
    };
    const Case cases[] = {
        {"x right, y down", {0x0A, 0xF6}, {{0xC0, 0x0A, 0x0A}}},
        {"x left, y up", {0xF6, 0x0A}, {{0xA0, 0x0A, 0x0A}}},
        {"a zero-length stitch is written", {0x00, 0x00}, {{0xE0, 0x00, 0x00}}},
        {"y -128 is a move", {0x01, 0x80}, {{0xC0, 0x80, 0x01}}},
        {"colour change", {0x80, 0x01, 0x00, 0x00}, {{0xE8, 0x00, 0x00}}},
        {"jump escapes 02, 04, 06", {0x80, 0x02, 0x01, 0x01, 0x80, 0x04, 0x05, 0x05, 0x80, 0x06, 0x02, 0x02},
         {{0x81, 0x01, 0x01}, {0x81, 0x05, 0x05}, {0x81, 0x02, 0x02}}},
        {"trim on (7, 0)", {0x80, 0x80, 0x07, 0x00}, {TrimRec}},
        {"trim mark dropped on any other move", {0x80, 0x80, 0x05, 0x00, 0x07, 0x00},
         {{0xC0, 0x00, 0x05}, {0xC0, 0x00, 0x07}}},
        {"colour change and jump together", {0x80, 0x01, 0x80, 0x02, 0x03, 0x03}, {{0x89, 0x03, 0x03}}},
        {"a mark waits for the next move", {0x80, 0x02, 0x80, 0x00, 0x80, 0x33, 0x04, 0x04},
         {{0x81, 0x04, 0x04}}},
        {"escape at the very end, odd byte", {0x02, 0x02, 0x80, 0x01, 0x05}, {{0x80, 0x02, 0x02}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted r = Convert(c.source);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.records, WithEnd(c.records));
    }
}

TEST(ConvertExp, NeedleCodesOfOneNeedleBecomeColourChanges) {
    // Every needle escape, one kind per design: only the plain colour change is written for
    // the whole design; the sign bits stay.
    for (std::uint8_t q : {0x03, 0x05, 0x07, 0x09, 0x0B, 0x0D, 0x0F}) {
        SCOPED_TRACE(int(q));
        Converted r = Convert({0x01, 0x01, 0x80, q, 0x00, 0x00, 0x02, 0x02, 0x80, q, 0xFE, 0x01});
        EXPECT_EQ(r.records, WithEnd({{0x80, 1, 1}, {0xE8, 0, 0}, {0x80, 2, 2}, {0xA8, 1, 2}}));
    }
    // Mixed kinds keep their codes.
    EXPECT_EQ(Convert({0x80, 0x01, 0x00, 0x00, 0x80, 0x03, 0x00, 0x00}).records,
              WithEnd({{0xE8, 0, 0}, {0xE9, 0, 0}}));
    EXPECT_EQ(Convert({0x80, 0x03, 0x00, 0x00, 0x80, 0x05, 0x00, 0x00}).records,
              WithEnd({{0xE9, 0, 0}, {0xEA, 0, 0}}));
    // Across the output's block boundaries and the clean-up's 57600-byte chunks: 20000 moves.
    Bytes big;
    for (int i = 0; i < 20000; ++i) {
        if (i % 100 == 50) big.insert(big.end(), {0x80, 0x0F});
        big.insert(big.end(), {0x01, 0x01});
    }
    Converted r = Convert(big);
    ASSERT_EQ(r.records.size(), 20001u);
    int colourChanges = 0;
    for (const Rec& rec : r.records) {
        EXPECT_NE(rec.flags & 0x9F, 0x8F);
        if ((rec.flags & 0x9F) == 0x88) ++colourChanges;
    }
    EXPECT_EQ(colourChanges, 200);
}

TEST(ConvertExp, StxDataPosition) {
    auto stx = [](std::int32_t position, std::size_t size) {
        Bytes b(size, 0x00);
        for (int i = 0; i < 4; ++i) b[20 + std::size_t(i)] = std::uint8_t(std::uint32_t(position) >> (8 * i));
        return b;
    };
    Bytes at30 = stx(30, 30);
    Append(at30, {0x05, 0x06});
    EXPECT_EQ(Convert(at30, Stx).records, WithEnd({{0x80, 0x06, 0x05}}));
    // An odd position is fine.
    Bytes at31 = stx(31, 31);
    Append(at31, {0x05, 0x06, 0x01});
    EXPECT_EQ(Convert(at31, Stx).records, WithEnd({{0x80, 0x06, 0x05}}));
    // A negative position reads from byte 0: ten zero stitches, then the field itself.
    Converted negative = Convert(stx(-1, 24), Stx);
    ASSERT_EQ(negative.records.size(), 13u);
    EXPECT_EQ(negative.records[10], (Rec{0xE0, 0x01, 0x01})); // FF FF = (-1, -1)
    // Past the end, far past it: no data, only the end record.
    for (std::int32_t position : {24, 0x7FFFFFFF}) EXPECT_EQ(Convert(stx(position, 24), Stx).records, WithEnd({}));
    // Too short to hold the field: read from byte 0.
    EXPECT_EQ(Convert({0x01, 0x02}, Stx).records, WithEnd({{0x80, 0x02, 0x01}}));
    // An .exp file does not look at byte 20.
    EXPECT_EQ(Convert(stx(30, 24), Exp).records.size(), 13u);
}

TEST(ConvertExp, FailuresAndRejection) {
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    ConvertExp(dir / "missing.exp", dir / "out", Exp, *work, true, error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(dir / "out"));
    Converted set = Convert({0x01, 0x01, 0x02, 0x02}, Exp, true, 1);
    EXPECT_FALSE(set.exists);
    // An empty design is rejected and leaves nothing.
    Converted empty = Convert({}, Exp, true);
    EXPECT_EQ(empty.error, 1);
    EXPECT_FALSE(empty.exists);
    Converted ok = Convert({0x01, 0x01, 0x02, 0x02}, Exp, true);
    EXPECT_EQ(ok.error, 0);
    EXPECT_EQ(ok.records, WithEnd({{0x80, 1, 1}, {0x80, 2, 2}}));
}

} // namespace
} // namespace kavrol
