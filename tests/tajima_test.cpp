// The Tajima converter (.dst, .tap, .exy, .t01): digit decoding, record kinds, the collapse
// and jump-run rules (also where a 28800-byte block boundary falls between the records),
// header offsets and the design label.
#include "core/stitch_file.h"
#include "core/types.h"
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kavrol {
namespace {

using namespace kavrol::test;

// The source offset for this variant is 0, as the header test below shows, so a case using it can
// pass bare three-byte records with no header in front.
constexpr std::uint8_t TapVariant = 2;

// The stitch record the converter writes for a decoded Tajima record: sign bits set for
// values <= 0.
Rec Out(std::uint8_t code, int x, int y) {
    // Zero counts as non-positive, so an unmoved axis carries its sign bit too: Out(0x80, 0, 0)
    // gives 0xE0, 0, 0, while Out(0x80, 5, -5) gives 0xC0, 5, 5. The vertical size comes before
    // the horizontal one, the reverse of the parameter order.
    return Rec{std::uint8_t(code | (y <= 0 ? 0x40 : 0) | (x <= 0 ? 0x20 : 0)), std::uint8_t(y < 0 ? -y : y),
               std::uint8_t(x < 0 ? -x : x)};
}
Rec OutStitch(int x, int y) { return Out(0x80, x, y); }
Rec OutJump(int x, int y) { return Out(0x81, x, y); }
Rec OutColour(int x = 0, int y = 0) { return Out(0x88, x, y); }

// Everything one conversion leaves behind, copied out of the temporary directory. With no output
// file, `file` and `records` stay empty, so a test that compares records should know from `exists`
// or `error` which case it has.
struct Converted {
    ErrorFlag error = 0;
    bool exists = false;
    Bytes file;
    std::vector<Rec> records;
    std::string label;
};

// Converts source bytes. Without the reject option a design the finalizer refuses stays as
// the converter wrote it, so every case shows the converter's own records.
Converted Convert(const Bytes& source, std::uint8_t variant = TapVariant, bool rejectIsError = false,
                  ErrorFlag error = 0) {
    TempDir dir;
    const auto in = dir / "design.dst", out = dir / "stitch.tmp";
    WriteBytes(in, source);
    // The filler also gives the later checks their force: leftover bytes would break the exact
    // size check in RecordCases, and a rejected design passes its test just when this file is
    // gone.
    WriteBytes(out, Bytes(1000, 0x55)); // an old file under the output name is overwritten
    auto work = std::make_unique<WorkBuffer>();
    Converted c;
    // The flag is both input and output: the caller's value goes in, and the converter's result is
    // read back from the same field.
    c.error = error;
    // A non-empty starting label makes the cases that expect an empty one prove that the converter
    // resets it.
    c.label = "stale";
    ConvertDst(in, out, variant, *work, rejectIsError, c.error, c.label);
    c.exists = fs::exists(out);
    if (c.exists) {
        c.file = ReadBytes(out);
        c.records = RecordsOf(c.file);
    }
    return c;
}

std::vector<Rec> Join(std::initializer_list<std::vector<Rec>> parts) {
    std::vector<Rec> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(ConvertDst, RecordCases) {
    // Bits 0 and 1 of the first byte are the plus and minus halves of one digit, so setting both
    // is a contradiction and not a zero.
    const Bytes invalidX1{0x03, 0x00, 0x03}; // x +1 and x -1 together
    struct Case {
        const char* name;
        Bytes source;
        std::vector<Rec> expected;
    };
    // In the largest stitch, 0xA5 sets the four plus bits of a byte and 0x27 adds both plus
    // 81-digits, so each axis is 81 + 27 + 9 + 3 + 1 = 121 = 0x79. The bytes 0x5A, 0x5A, 0x1B set
    // the minus bits instead, which changes just the flag byte, from 0x80 to 0xE0.
    const Case cases[] = {
        {"zero stitch is written", {0x00, 0x00, 0x03}, {{0xE0, 0, 0}, EndRec}},
        {"zero stitch of the second group is dropped", {0x00, 0x00, 0x43}, {EndRec}},
        {"zero jump is written", {0x00, 0x00, 0x83}, {{0xE1, 0, 0}, EndRec}},
        {"zero colour change is written", {0x00, 0x00, 0xC3}, {{0xE8, 0, 0}, EndRec}},
        {"largest positive stitch", {0xA5, 0xA5, 0x27}, {{0x80, 0x79, 0x79}, EndRec}},
        {"largest negative stitch", {0x5A, 0x5A, 0x1B}, {{0xE0, 0x79, 0x79}, EndRec}},
        {"invalid digit pair drops the record", Concat({DstStitch(5, 5), invalidX1, DstStitch(1, 1)}),
         {OutStitch(5, 5), OutStitch(1, 1), EndRec}},
        {"end code in the middle", Concat({DstStitch(5, 5), DstEnd, DstStitch(1, 1)}), {OutStitch(5, 5), EndRec}},
        {"end code with an invalid pair ends without an end record",
         Concat({DstStitch(5, 5), DstStitch(1, 1), {0x03, 0x00, 0xF3}, DstStitch(7, 7)}),
         {OutStitch(5, 5), OutStitch(1, 1)}},
        {"missing end code", Concat({DstStitch(5, -5), DstStitch(-1, 1)}), {OutStitch(5, -5), OutStitch(-1, 1), EndRec}},
        {"trailing partial record", Concat({DstStitch(5, 5), DstStitch(1, 1), {0xA5, 0xA5}}),
         {OutStitch(5, 5), OutStitch(1, 1), EndRec}},
        {"empty source", {}, {EndRec}},
        {"zero-length stitch of the second group dropped, moving one kept",
         Concat({Dst(0, 0, 1), Dst(4, -2, 1)}), {OutStitch(4, -2), EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted out = Convert(c.source);
        EXPECT_EQ(out.error, 0);
        ASSERT_TRUE(out.exists);
        EXPECT_EQ(out.records, c.expected);
        // A 126-byte header precedes the three-byte records, and the end record counts as one of
        // them. The empty source therefore gives 129 bytes.
        EXPECT_EQ(out.file.size(), 126 + 3 * c.expected.size());
    }
}

// Covers all 243 x 243 displacements. Each is followed by its mirror image, so the position
// returns to the start after every pair and the design stays far inside the size limit, which
// matters because rejection is switched on here. The 118098 stitches also run through many
// 28800-byte blocks.
TEST(ConvertDst, EveryDisplacementDecodes) {
    Bytes source;
    std::vector<Rec> expected;
    for (int x = -121; x <= 121; ++x) {
        for (int y = -121; y <= 121; ++y) {
            Append(source, DstStitch(x, y));
            Append(source, DstStitch(-x, -y));
            expected.push_back(OutStitch(x, y));
            expected.push_back(OutStitch(-x, -y));
        }
    }
    expected.push_back(EndRec);
    Converted out = Convert(source, TapVariant, true);
    EXPECT_EQ(out.error, 0);
    // The sizes must match before the loop indexes both vectors. Comparing record by record stops
    // at the first difference instead of printing two huge vectors.
    ASSERT_EQ(out.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (out.records[i] != expected[i]) FAIL() << "record " << i << ": " << out.records[i] << " != " << expected[i];
}

TEST(ConvertDst, EveryInvalidDigitPairDropsTheRecord) {
    // (plus bit, minus bit) of the four digit pairs of b0 and of b1.
    const int pairs[4][2] = {{7, 6}, {5, 4}, {0, 1}, {2, 3}};
    for (int byte = 0; byte < 2; ++byte) {
        for (const auto& pair : pairs) {
            // One control byte each for a stitch, a jump and a colour change, since an invalid
            // pair has to drop all three kinds.
            for (std::uint8_t b2 : {std::uint8_t(0x03), std::uint8_t(0x83), std::uint8_t(0xC3)}) {
                SCOPED_TRACE(testing::Message() << "byte " << byte << " bits " << pair[0] << "/" << pair[1] << " b2 "
                                                << int(b2));
                Bytes bad{0x00, 0x00, b2};
                // The extra bit is a valid plus digit from the same byte, so the record would
                // still show movement if the contradictory pair were merely cancelled to zero.
                // Where the tested pair already contains that bit, as with 5/4 in the first byte,
                // it changes nothing.
                bad[std::size_t(byte)] = std::uint8_t((1 << pair[0]) | (1 << pair[1]) | (byte == 0 ? 0x20 : 0x01));
                // The bad record follows a lone jump on purpose. If the 0x83 variant were not
                // dropped, it would form a run of two jumps and a trim would appear in the output.
                Converted out = Convert(Concat({DstStitch(5, 5), DstJump(9, 9), bad, DstStitch(1, 1)}));
                EXPECT_EQ(out.records, (std::vector<Rec>{OutStitch(5, 5), OutJump(9, 9), OutStitch(1, 1), EndRec}));
            }
        }
    }
}

TEST(ConvertDst, RecordKindFollowsTheWholeControlByte) {
    // The listed groups: one control value with every valid pair of 81-digits, low bits set.
    auto group = [](std::uint8_t control) {
        std::set<int> values;
        // Leaving out 0x30 and 0x0C, where both bits of a pair are set, gives nine values per
        // group. For the 0xC0 group this also keeps out 0xF3, the end code.
        for (int y81 : {0x00, 0x10, 0x20})
            for (int x81 : {0x00, 0x04, 0x08}) values.insert(control | y81 | x81 | 0x03);
        return values;
    };
    const auto written = group(0x00), jumps = group(0x80), colours = group(0xC0);
    for (int b2 = 0; b2 < 256; ++b2) {
        // 0xF3 ends the design, so it has no record kind to check.
        if (b2 == 0xF3) continue;
        SCOPED_TRACE(testing::Message() << "b2 = " << b2);
        // The 81-digits of b2 are added; both bits of a pair cancel.
        const int y = ((b2 & 0x20) ? 81 : 0) - ((b2 & 0x10) ? 81 : 0);
        const int x = ((b2 & 0x04) ? 81 : 0) - ((b2 & 0x08) ? 81 : 0);
        // Values outside the three groups become stitches, and they are dropped when they do not
        // move. For example, 0x84 lacks the low bits, so it is written as a stitch with x = 81 and
        // not as a jump, while 0x80 has no displacement and leaves just the end record.
        std::uint8_t code = 0x80;
        bool keepEmpty = false;
        if (written.count(b2)) keepEmpty = true;
        else if (jumps.count(b2)) code = 0x81, keepEmpty = true;
        else if (colours.count(b2)) code = 0x88, keepEmpty = true;
        std::vector<Rec> expected;
        if (keepEmpty || x != 0 || y != 0) expected.push_back(Out(code, x, y));
        expected.push_back(EndRec);
        Converted out = Convert(Bytes{0x00, 0x00, std::uint8_t(b2)});
        EXPECT_EQ(out.records, expected);
    }
}

TEST(ConvertDst, CollapseAndJumpRunRules) {
    struct Case {
        const char* name;
        Bytes source;
        std::vector<Rec> expected;
    };
    // The second jump in a row after a stitch puts a trim in front of the whole run, and further
    // jumps add no more. A lone jump gets none, nor does a run that begins the design or follows a
    // colour change or a trim. The pair (13, -1), (-13, 1) is replaced by one trim, and its order
    // matters.
    const Case cases[] = {
        {"jump out and back by (13, 1) becomes one trim",
         Concat({DstStitch(5, 5), DstJump(13, -1), DstJump(-13, 1), DstStitch(5, 5)}),
         {OutStitch(5, 5), TrimRec, OutStitch(5, 5), EndRec}},
        {"the opposite order is an ordinary jump run",
         Concat({DstStitch(5, 5), DstJump(-13, 1), DstJump(13, -1), DstStitch(5, 5)}),
         {OutStitch(5, 5), TrimRec, OutJump(-13, 1), OutJump(13, -1), OutStitch(5, 5), EndRec}},
        {"stitch, three jumps, stitch",
         Concat({DstStitch(2, 2), DstJump(30, 0), DstJump(30, 0), DstJump(0, -30), DstStitch(2, 2)}),
         {OutStitch(2, 2), TrimRec, OutJump(30, 0), OutJump(30, 0), OutJump(0, -30), OutStitch(2, 2), EndRec}},
        {"jumps at the very start", Concat({DstJump(10, 10), DstJump(10, 10), DstStitch(1, 1)}),
         {OutJump(10, 10), OutJump(10, 10), OutStitch(1, 1), EndRec}},
        {"a single jump between stitches", Concat({DstStitch(3, 3), DstJump(40, 40), DstStitch(3, 3)}),
         {OutStitch(3, 3), OutJump(40, 40), OutStitch(3, 3), EndRec}},
        {"jumps after a colour change",
         Concat({DstStitch(3, 3), DstColour(), DstJump(40, 40), DstJump(40, 40), DstStitch(3, 3)}),
         {OutStitch(3, 3), OutColour(), OutJump(40, 40), OutJump(40, 40), OutStitch(3, 3), EndRec}},
        {"jumps after a collapsed trim",
         Concat({DstStitch(3, 3), DstJump(13, -1), DstJump(-13, 1), DstJump(20, 20), DstJump(20, 20), DstStitch(1, 1)}),
         {OutStitch(3, 3), TrimRec, OutJump(20, 20), OutJump(20, 20), OutStitch(1, 1), EndRec}},
        {"every run after a stitch",
         Concat({DstStitch(3, 3), DstJump(7, 7), DstJump(8, 8), DstStitch(3, 3), DstJump(9, 9), DstJump(6, 6)}),
         {OutStitch(3, 3), TrimRec, OutJump(7, 7), OutJump(8, 8), OutStitch(3, 3), TrimRec, OutJump(9, 9),
          OutJump(6, 6), EndRec}},
        {"dropped records leave the state alone",
         Concat({DstStitch(3, 3), DstJump(7, 7), Bytes{0x03, 0x00, 0x03}, Bytes{0x00, 0x00, 0x43}, DstJump(8, 8)}),
         {OutStitch(3, 3), TrimRec, OutJump(7, 7), OutJump(8, 8), EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted out = Convert(c.source);
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(out.records, c.expected);
    }
}

// The jump that a rule takes back is the last record of a full 28800-byte output block
// (already written) and the last record of a source chunk; the next record starts the next
// chunk. With leading dropped records the two boundaries fall apart.
TEST(ConvertDst, RulesAcrossABlockBoundary) {
    // The first jump is output record 9600, and 9600 x 3 = 28800 bytes fills the block. With
    // nothing dropped it is also source record 9600. Seven dropped records move the source
    // boundary back to after stitch 9593 while the output boundary stays put.
    for (int droppedInFront : {0, 7}) {
        SCOPED_TRACE(testing::Message() << droppedInFront << " dropped records in front");
        Bytes lead;
        std::vector<Rec> leadOut;
        // A zero-length record of the 0x43 kind takes up three source bytes and produces no
        // output.
        for (int i = 0; i < droppedInFront; ++i) Append(lead, {0x00, 0x00, 0x43});
        for (int i = 0; i < 9599; ++i) {
            // Alternating between +1 and -1 keeps the 9599 stitches within one unit of the start,
            // so the size limit does not reject the design.
            const int x = i % 2 == 0 ? 1 : -1;
            Append(lead, DstStitch(x, 0));
            leadOut.push_back(OutStitch(x, 0));
        }
        struct Case {
            const char* name;
            Bytes tail;
            std::vector<Rec> tailOut;
        };
        const Case cases[] = {
            {"collapse", Concat({DstJump(13, -1), DstJump(-13, 1), DstStitch(2, 2)}), {TrimRec, OutStitch(2, 2), EndRec}},
            {"jump run", Concat({DstJump(5, 5), DstJump(6, 6), DstStitch(2, 2)}),
             {TrimRec, OutJump(5, 5), OutJump(6, 6), OutStitch(2, 2), EndRec}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Converted out = Convert(Concat({lead, c.tail}), TapVariant, true);
            EXPECT_EQ(out.error, 0);
            const std::vector<Rec> expected = Join({leadOut, c.tailOut});
            ASSERT_EQ(out.records.size(), expected.size());
            // Walking both ranges with one end iterator relies on the size check above. The
            // message dereferences the iterators, which is fine because it is evaluated just on
            // failure, when neither is at its end.
            auto mismatch = std::mismatch(expected.begin(), expected.end(), out.records.begin());
            EXPECT_TRUE(mismatch.first == expected.end())
                << "record " << (mismatch.first - expected.begin()) << ": " << *mismatch.second << " != " << *mismatch.first;
            // The header's record count includes the end record and has to allow for the jump
            // taken back: 9602 for the collapse and 9604 for the jump run.
            EXPECT_EQ(LittleEndian(out.file, 12, 4), std::int32_t(expected.size()));
        }
    }
}

TEST(ConvertDst, HeaderLengthAndLabelByVariant) {
    struct Case {
        std::uint8_t variant;
        std::size_t recordStart;
        std::string label;
    };
    // Variant 99 stands for an unknown value and is read with the 512-byte offset of variant 0,
    // but yields no label. Variants 4 and 99 carry the same label text as variant 0, so their
    // empty result comes from the variant and not from the data.
    const Case cases[] = {{0, 512, "HELLO WORLD"}, {2, 0, ""}, {4, 256, ""}, {8, 12, ""}, {99, 512, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << int(c.variant));
        // Header bytes are 0xF3: read as records from any wrong offset they end the design.
        Bytes source(c.recordStart, 0xF3);
        // The label field is 16 bytes starting at byte 3, so it needs a header of at least 19
        // bytes. The 12-byte header of variant 8 is too short to hold it.
        if (c.recordStart >= 19) {
            const std::string field = " HELLO WORLD    ";
            std::copy(field.begin(), field.end(), source.begin() + 3);
        }
        Append(source, Concat({DstStitch(10, 10), DstStitch(-3, 4), DstEnd}));
        Converted out = Convert(source, c.variant, true);
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(out.records, (std::vector<Rec>{OutStitch(10, 10), OutStitch(-3, 4), EndRec}));
        EXPECT_EQ(out.label, c.label);
    }
}

TEST(ConvertDst, LabelCleaning) {
    using namespace std::string_literals;
    struct Case {
        // These are std::string values built with the s suffix because some fields contain zero
        // bytes, at which a plain C string would end.
        std::string field;
        std::string label;
    };
    // Control characters disappear even inside the text, while bytes above 0x7F are kept. Spaces
    // at the end of the field are cut, but those in front of a carriage return and zeros survive,
    // as in "ABC  ". At the front, a space behind zero bytes is removed.
    const Case cases[] = {
        {"ABC             "s, "ABC"s},
        {"AB\rC            "s, "ABC"s},
        {"ABC  \r\0\0\0\0\0\0\0\0\0\0"s, "ABC  "s},
        {"\0\0 \xC4\xD6\xDC-\x01x            "s.substr(0, 16), "\xC4\xD6\xDC-x"s},
        {"ABCDEFG"s, "ABCDEFG"s}, // a file that ends inside the label field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.field));
        // Three filler bytes put the field at offset 3, where the label is read.
        Bytes source{'L', 'A', ':'};
        source.insert(source.end(), c.field.begin(), c.field.end());
        // A full field is padded to a complete 512-byte header. The seven-character one is left
        // alone, so that file ends after 10 bytes and the label must come from what is there.
        if (c.field.size() == 16) source.resize(512, 0x20);
        Converted out = Convert(source, 0);
        EXPECT_EQ(out.label, c.label);
    }
}

TEST(ConvertDst, NothingHappensWhenFlagSetOrSourceMissing) {
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    WriteBytes(dir / "design.dst", Concat({DstStitch(5, 5), DstStitch(5, 5)}));
    // A missing source is not an error, so the flag stays 0, and a flag that was already set stays
    // 1. In both cases the old label is still cleared.
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "source missing" : "flag set");
        ErrorFlag error = missing ? 0 : 1;
        std::string label = "old";
        ConvertDst(missing ? dir / "missing.dst" : dir / "design.dst", dir / "out.tmp", 0, *work, true, error, label);
        EXPECT_EQ(error, missing ? 0 : 1);
        EXPECT_FALSE(fs::exists(dir / "out.tmp"));
        EXPECT_TRUE(label.empty());
    }
}

TEST(ConvertDst, RejectedDesignSetsTheFlagAndLeavesNoOutput) {
    Bytes wide; // 83 stitches of 121 units: 10043 units, over the 10000-unit limit
    for (int i = 0; i < 83; ++i) Append(wide, DstStitch(121, 0));
    // The empty source also appears in RecordCases, where it succeeds with a lone end record. The
    // difference is the reject option, which turns the finalizer's refusal into an error.
    const Bytes rejected[] = {
        {},                                                         // only the end record
        Concat({Bytes{0x00, 0x00, 0x03}, Bytes{0x00, 0x00, 0x03}}), // no movement at all
        wide,
    };
    for (const Bytes& source : rejected) {
        SCOPED_TRACE(source.size());
        Converted out = Convert(source, TapVariant, true);
        EXPECT_EQ(out.error, 1);
        EXPECT_FALSE(out.exists);
    }
    // Removing the last three bytes takes off exactly one stitch, so the accepted and rejected
    // designs differ by a single record on either side of the limit.
    Bytes widest(wide.begin(), wide.end() - 3); // 82 x 121 = 9922 units
    Converted ok = Convert(widest, TapVariant, true);
    EXPECT_EQ(ok.error, 0);
    EXPECT_TRUE(ok.exists);
}

} // namespace
} // namespace kavrol
