// The Bits & Volts .bro converter: short stitches, control sequences with their commands
// and long jumps, the split of long moves, odd offsets across windows, and the label.
#include "core/stitch_file.h"
#include "corpus_files.h"
#include "formats/converters.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

struct Converted : ConvertedFile {
    std::string label;
};

// A file with the given header label bytes (at 3) and stitch data (at 256).
Bytes BroFile(const Bytes& data, const Bytes& label = {}) {
    Bytes file(256, 0);
    for (std::size_t i = 0; i < label.size(); ++i) file[3 + i] = label[i];
    Append(file, data);
    return file;
}

// Without the reject option the finalizer leaves a refused design as the converter wrote it.
Converted Convert(const Bytes& source, bool rejectIsError = false, ErrorFlag error = 0) {
    Converted c;
    c.label = "stale";
    static_cast<ConvertedFile&>(c) =
        ConvertBytes(source, "design.bro", error, [&](const fs::path& in, const fs::path& out, ErrorFlag& flag) {
            auto work = std::make_unique<WorkBuffer>();
            ConvertBro(in, out, *work, rejectIsError, flag, c.label);
        });
    return c;
}

TEST(BitsVolts, PairsAndControlSequences) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<Rec> expected;
    };
    const Rec J300{0xC1, 0x00, 0x7F};
    const Case cases[] = {
        {"stitch", {0x0A, 0xF6}, {{0xC0, 0x0A, 0x0A}, EndRec}},
        {"long stitch stays stitches", {0x00, 0x80}, {{0xE0, 0x7F, 0x00}, {0xE0, 0x01, 0x00}, EndRec}},
        {"commands before the jump",
         {0x80, 0x02, 0x02, 0xE1, 0x10, 0x00, 0xF0, 0xFF},
         {{0xE8, 0, 0}, {0xEA, 0, 0}, {0xC1, 0x10, 0x10}, EndRec}},
        {"long jump is split", {0x80, 0x00, 0x2C, 0x01, 0x00, 0x00}, {J300, J300, {0xC1, 0x00, 0x2E}, EndRec}},
        {"diagonal jump is split in proportion",
         {0x80, 0x00, 0xC8, 0x00, 0x9C, 0xFF},            // x +200, y -100
         {{0xC1, 64, 127}, {0xC1, 36, 73}, EndRec}},
        {"jump beyond a metre moves only in y",
         {0x80, 0x00, 0x11, 0x27, 0x14, 0x00},            // x 10001, y 20
         {{0xA1, 20, 0}, EndRec}},
        {"end command after the jump",
         {0x80, 0x01, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x05, 0x05},
         {{0xE1, 0, 0}, EndRec}},
        {"trims, needles and ignored commands",
         {0x80, 0x06, 0x01, 0x03, 0xE0, 0xE8, 0x00, 0x55, 0x01, 0x00, 0x01, 0x00},
         {TrimRec, TrimRec, {0xE9, 0, 0}, {0xF1, 0, 0}, {0x81, 1, 1}, EndRec}},
        {"0x80 as a coordinate",
         {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x01, 0x01},
         {{0x81, 127, 127}, {0x81, 1, 1}, {0x80, 1, 1}, EndRec}},
        {"odd number of commands, pairs go on at odd offsets",
         {0x80, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x04},
         {{0xE8, 0, 0}, {0xE1, 0, 0}, {0x80, 4, 3}, EndRec}},
        {"trailing single byte", {0x01, 0x02, 0x07}, {{0x80, 2, 1}, EndRec}},
        {"sequence cut off by the end of the file", {0x01, 0x02, 0x80, 0x09, 0x02}, {{0x80, 2, 1}, {0xE8, 0, 0}, EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted out = Convert(BroFile(c.data));
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(out.records, c.expected);
    }
}

TEST(BitsVolts, ControlSequenceAcrossTheWindowBorder) {
    // The window holds 28800 bytes from offset 256. A control sequence with an odd count
    // starts 3 bytes before its end, so its command bytes lie in the next window, and every
    // pair after it sits at an odd offset.
    // Stitches go to and fro, so that the design stays small.
    Bytes data;
    for (int i = 0; i < 14398; ++i) Append(data, {std::uint8_t(i % 2 ? 0xFF : 0x01), 0x00});
    Append(data, {0x80, 0x03, 0x02, 0x02, 0x02, 0x05, 0x00, 0x00, 0x00});
    for (int i = 0; i < 14400; ++i) Append(data, {0x00, std::uint8_t(i % 2 ? 0xFF : 0x01)});
    Append(data, {0x80, 0x01, 0x7E, 0x00, 0x00, 0x00, 0x00});
    Converted out = Convert(BroFile(data), true);
    ASSERT_EQ(out.error, 0);
    std::vector<Rec> expected;
    for (int i = 0; i < 14398; ++i) expected.push_back(i % 2 ? Rec{0xE0, 0, 1} : Rec{0xC0, 0, 1});
    expected.insert(expected.end(), 3, Rec{0xE8, 0, 0});
    expected.push_back({0xC1, 0, 5});
    for (int i = 0; i < 14400; ++i) expected.push_back(i % 2 ? Rec{0xE0, 1, 0} : Rec{0xA0, 1, 0});
    expected.push_back({0xE1, 0, 0});
    expected.push_back(EndRec);
    ASSERT_EQ(out.records.size(), expected.size());
    EXPECT_EQ(out.records, expected);
}

TEST(BitsVolts, LabelSkipsZeroBytes) {
    Converted out = Convert(BroFile({0x01, 0x01}, {'A', 'B', 0, 'C', 'D', 0, 0, 0, 'X'}));
    EXPECT_EQ(out.label, "ABCD");
    // A file too short for a label has an empty one, and no stitches.
    Converted tiny = Convert({0, 0, 0, 'Q'}, true);
    EXPECT_EQ(tiny.label, "Q");
    EXPECT_NE(tiny.error, 0);
    EXPECT_FALSE(tiny.exists);
}

TEST(BitsVolts, NothingHappensWhenFlaggedOrMissing) {
    Converted flagged = Convert(BroFile({0x01, 0x01}, {'A'}), true, 1);
    EXPECT_FALSE(flagged.exists);
    EXPECT_EQ(flagged.label, "");
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    std::string label = "stale";
    ConvertBro(dir / "missing.bro", dir / "out.tmp", *work, true, error, label);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(label, "");
    EXPECT_FALSE(fs::exists(dir / "out.tmp"));
}

} // namespace
} // namespace kavrol
