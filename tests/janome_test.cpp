// The Janome converter (.jef, .sew, .emd): the control pairs of each kind, the jump that
// folds the next pair into the one after it, the split of long moves, the .sew start
// correction, the two-pass .emd centring, the hoop classes and headers that lie.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

constexpr std::uint8_t Sew = 14, Jef = 15, Emd = 21;

struct Converted {
    ErrorFlag error = 0;
    bool exists = false;
    std::uint8_t hoop = 0;
    Bytes file;
    std::vector<Rec> records;
};

// Without the reject option a design the finalizer refuses stays as written, so every
// case shows the converter's own records.
Converted Convert(const Bytes& source, std::uint8_t variant, std::uint8_t hoopIn = 255, bool rejectIsError = false,
                  ErrorFlag error = 0) {
    Converted c;
    c.error = error;
    c.hoop = hoopIn;
    ConverterOutput out = RunConverter(source, [&](const fs::path& in, const fs::path& output, WorkBuffer& work) {
        ConvertJanome(in, output, variant, c.hoop, work, rejectIsError, c.error);
    });
    c.exists = out.Exists;
    c.file = out.File;
    c.records = out.Records;
    return c;
}

void Put32(Bytes& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}

// A .jef file: the pairs at 120, with a hoop field.
Bytes JefFile(const Bytes& pairs, std::int32_t hoop = 0) {
    Bytes b(120, 0);
    Put32(b, 0, 120);
    Put32(b, 32, hoop);
    Append(b, pairs);
    return b;
}
Bytes SewFile(const Bytes& pairs) { return Concat({Bytes(7544, 0), pairs}); }
Bytes EmdFile(const Bytes& pairs) { return Concat({Bytes(48, 0), pairs}); }

const Rec ZeroStitch{0xE0, 0, 0};
const Rec ColourRec{0xE8, 0, 0};

TEST(ConvertJanome, PairsAndControlsByKind) {
    struct Case {
        const char* name;
        std::uint8_t variant;
        Bytes pairs;
        std::vector<Rec> records;
    };
    const Case cases[] = {
        {"y up as stored, the end pair ends", Jef, {0x0A, 0x05, 0x80, 0x10, 0x33, 0x33}, {{0x80, 0x05, 0x0A}, EndRec}},
        {"negative pair", Jef, {0xF6, 0xFB}, {{0xE0, 0x05, 0x0A}, EndRec}},
        {"zero pair writes nothing", Jef, {0x00, 0x00, 0x05, 0x00}, {RefMove(0x80, 5, 0), EndRec}},
        {"jump folds the next pair into the one after", Jef, {0x80, 0x02, 0x64, 0x00, 0x0A, 0x00, 0x01, 0x01},
         {{0xC1, 0x00, 0x6E}, ZeroStitch, Stitch(1, 1), EndRec}},
        {"a long jump: every piece a jump", Jef, {0x80, 0x02, 0x7F, 0x00, 0x7F, 0x00},
         {RefMove(0x81, 127, 0), RefMove(0x81, 127, 0), ZeroStitch, EndRec}},
        {"colour change, pending move stays", Jef, {0x80, 0x02, 0x05, 0x05, 0x80, 0x01, 0x05, 0x05},
         {ColourRec, Jump(10, 10), ZeroStitch, EndRec}},
        {"emd codes are nothing to a jef", Jef, {0x80, 0x2A, 0x80, 0x80, 0x80, 0x90, 0x01, 0x02},
         {Stitch(1, 2), EndRec}},
        {"emd ignores the jef codes", Emd, {0x80, 0x01, 0x80, 0x02, 0x80, 0x10, 0x80, 0x2A}, {ColourRec, EndRec}},
        {"emd merge holds a pair back without the jump mark", Emd, {0x80, 0x7D, 0x03, 0x00, 0x04, 0x00},
         {RefMove(0x80, 3, 0), EndRec}}, // centred: 0..7 shifted by -4 (3.5 to even)
        {"emd end codes", Emd, {0x80, 0xFD, 0x05, 0x00}, {EndRec}},
        {"emd end code 90", Emd, {0x80, 0x90, 0x05, 0x00}, {EndRec}},
        {"a file without an end pair, odd byte left over", Jef, {0x01, 0x01, 0x02}, {Stitch(1, 1), EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.variant == Emd) {
            Converted r = Convert(EmdFile(c.pairs), Emd);
            EXPECT_EQ(r.error, 0);
            EXPECT_EQ(r.records, c.records);
            continue;
        }
        Converted r = Convert(JefFile(c.pairs), Jef);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.records, c.records);
    }
}

TEST(ConvertJanome, JefHeaderOffsetAndHoop) {
    // Hoop field -> class: 0 101, 1 100, 2 102, 3 112, anything else 102.
    const std::pair<std::int32_t, int> hoops[] = {{0, 101}, {1, 100}, {2, 102}, {3, 112}, {7, 102}, {-1, 102}};
    for (auto [field, code] : hoops) EXPECT_EQ(Convert(JefFile({0x01, 0x01}, field), Jef).hoop, code) << field;

    // The pairs start where byte 0 says; a negative position reads from byte 0, so the
    // header's own bytes are pairs then.
    Bytes moved = JefFile({});
    Put32(moved, 0, 200);
    moved.resize(200, 0);
    Append(moved, {0x02, 0x03, 0x80, 0x10});
    EXPECT_EQ(Convert(moved, Jef).records, (std::vector<Rec>{Stitch(2, 3), EndRec}));

    Bytes negative(8, 0);
    Put32(negative, 0, -5);
    negative[4] = 0x07; // pairs FB FF, FF FF, 07 00, 00 00
    Converted r = Convert(negative, Jef);
    EXPECT_EQ(r.records, (std::vector<Rec>{{0xE0, 1, 5}, {0xE0, 1, 1}, RefMove(0x80, 7, 0), EndRec}));
}

TEST(ConvertJanome, SewStartCorrectionAndHoop) {
    // Hoop byte 255 on entry: the first move is shifted by (-175, +99) and split with the
    // other axis in proportion (99 x 127 / 175 = 71.8 -> 72).
    Converted r = Convert(SewFile({0x00, 0x00, 0x01, 0x00, 0x80, 0x10}), Sew, 255);
    EXPECT_EQ(r.records, (std::vector<Rec>{{0xA1, 0x48, 0x7F}, {0xA0, 0x1B, 0x30}, RefMove(0x80, 1, 0), EndRec}));
    EXPECT_EQ(r.hoop, 109);
    // A hoop already known (107, 108) keeps the design where it is and is kept as 107.
    for (std::uint8_t known : {107, 108}) {
        Converted k = Convert(SewFile({0x05, 0x00, 0x01, 0x00}), Sew, known);
        EXPECT_EQ(k.records, (std::vector<Rec>{RefMove(0x80, 5, 0), RefMove(0x80, 1, 0), EndRec}));
        EXPECT_EQ(k.hoop, 107);
    }
    // The correction goes to the first displacement, also when a jump holds it back.
    Converted j = Convert(SewFile({0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}), Sew, 255);
    EXPECT_EQ(j.records, (std::vector<Rec>{{0xA1, 0x48, 0x7F}, {0xA1, 0x1B, 0x30}, ZeroStitch, RefMove(0x80, 2, 0), EndRec}));
}

TEST(ConvertJanome, EmdIsCentredInASecondPass) {
    // x from -100 to +300 and y from 0 to 50 (the start point included): the second pass
    // shifts the first move by (-100, -25), so the design spans -200..200 and -25..25.
    Bytes pairs;
    auto pair = [&](int x, int y) { pairs.insert(pairs.end(), {std::uint8_t(std::int8_t(x)), std::uint8_t(std::int8_t(y))}); };
    pair(-100, 0);
    for (int i = 0; i < 4; ++i) pair(100, 0);
    pair(0, 50);
    Converted r = Convert(EmdFile(pairs), Emd);
    ASSERT_EQ(r.error, 0);
    ASSERT_FALSE(r.records.empty());
    // (-200, -25): 127 along x with 25 x 127 / 200 = 15.9 -> 16, then the rest.
    EXPECT_EQ(r.records.front(), (Rec{0xE1, 16, 127}));
    EXPECT_EQ(r.records[1], (Rec{0xE0, 9, 73}));
    // The header the finalizer wrote holds the track reflected through the origin.
    EXPECT_EQ(LittleEndian(r.file, 0, 2), -200);
    EXPECT_EQ(LittleEndian(r.file, 2, 2), -25);
    EXPECT_EQ(LittleEndian(r.file, 4, 2), 200);
    EXPECT_EQ(LittleEndian(r.file, 6, 2), 25);
    EXPECT_EQ(r.hoop, 160); // 400 x 50 from the centre

    // A centre at a half rounds to even: x from 0 to 5 shifts by -2 (2.5 -> 2).
    Converted half = Convert(EmdFile({0x05, 0x00, 0x80, 0x90}), Emd);
    EXPECT_EQ(half.records, (std::vector<Rec>{RefMove(0x80, 3, 0), EndRec}));
}

TEST(ConvertJanome, EmdHoopClasses) {
    // A design of one move from the origin: ex = 2 x its distance along x, ey along y.
    struct Case {
        int x, y, code;
    };
    const Case cases[] = {{200, 200, 160},   {548, 10, 160},    {550, 10, 161},    {1138, 1138, 161}, {1200, 2000, 162},
                          {2000, 1200, 163}, {2400, 4000, 164}, {4000, 2400, 165}, {4600, 100, 164}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
        Bytes pairs;
        int x = c.x, y = c.y;
        while (x > 0 || y > 0) {
            const int px = std::min(x, 100), py = std::min(y, 100);
            pairs.insert(pairs.end(), {std::uint8_t(px), std::uint8_t(py)});
            x -= px, y -= py;
        }
        // The first pass measures 0..x: the centred design reaches x / 2 either way.
        Converted r = Convert(EmdFile(pairs), Emd);
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.hoop, c.code);
    }
}

TEST(ConvertJanome, FailuresAndRejection) {
    // Error flag set, or no source: nothing is created.
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    std::uint8_t hoop = 255;
    ErrorFlag error = 0;
    ConvertJanome(dir / "missing.jef", dir / "out", Jef, hoop, *work, true, error);
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_EQ(error, 0);
    Converted set = Convert(JefFile({0x01, 0x01}), Jef, 255, true, 1);
    EXPECT_FALSE(set.exists);
    EXPECT_EQ(set.error, 1);

    // Nothing to stitch: with the reject option the flag is set and no output is left (an
    // .emd gets no second pass).
    for (std::uint8_t variant : {Jef, Emd}) {
        Converted empty = Convert(variant == Jef ? JefFile({0x80, 0x10}) : EmdFile({}), variant, 255, true);
        EXPECT_EQ(empty.error, 1);
        EXPECT_FALSE(empty.exists);
    }
}

TEST(ConvertJanome, HeadersThatLieEndCleanly) {
    // Pair positions past the end, far past it, negative; files shorter than the header.
    for (std::int32_t position : {121, 0x7FFFFFFF, std::int32_t(0x80000000)}) {
        Bytes b = JefFile({0x01, 0x01});
        Put32(b, 0, position);
        Converted r = Convert(b, Jef);
        EXPECT_EQ(r.error, 0);
        EXPECT_FALSE(r.records.empty());
        EXPECT_EQ(r.records.back(), EndRec);
    }
    for (std::uint8_t variant : {Sew, Jef, Emd}) {
        for (std::size_t size : {0, 1, 3, 40}) {
            Converted r = Convert(Bytes(size, 0x80), variant, 255, true);
            EXPECT_FALSE(r.exists && r.error != 0);
        }
    }
}

} // namespace
} // namespace kavrol
