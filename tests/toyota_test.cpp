// The Toyota .10o converter: function codes into stitch-file records, the end, skipped
// codes and files without an end code.
#include "core/stitch_file.h"
#include "corpus_files.h"
#include "formats/converters.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

// Without the reject option the finalizer leaves a refused design as the converter wrote it.
ConvertedFile Convert(const Bytes& source, bool rejectIsError = false, ErrorFlag error = 0) {
    return ConvertBytes(source, "design.10o", error, [&](const fs::path& in, const fs::path& out, ErrorFlag& flag) {
        auto work = std::make_unique<WorkBuffer>();
        Convert10o(in, out, *work, rejectIsError, flag);
    });
}

TEST(Toyota, RecordsMapByFunctionCode) {
    struct Case {
        const char* name;
        Bytes source;
        std::vector<Rec> expected;
    };
    const Case cases[] = {
        {"stitch", {0x80, 0x05, 0x03}, {{0x80, 5, 3}, EndRec}},
        {"stitch y negative", {0xC0, 0x05, 0x03}, {{0xC0, 5, 3}, EndRec}},
        {"stitch x negative", {0xA0, 0x05, 0x03}, {{0xA0, 5, 3}, EndRec}},
        {"jump", {0x90, 0x05, 0x03}, {{0x81, 5, 3}, EndRec}},
        {"trim", {0x81, 0x00, 0x00}, {TrimRec, EndRec}},
        {"colour change", {0x85, 0x00, 0x00}, {{0xE8, 0, 0}, EndRec}},
        {"zero magnitude gets its sign bit", {0x80, 0x00, 0x03}, {{0xC0, 0, 3}, EndRec}},
        {"end", {0x87, 0x00, 0x00, 0x80, 1, 1}, {EndRec}},
        {"end with sign bits", {0xE7, 0x00, 0x00, 0x80, 1, 1}, {EndRec}},
        {"end keeps its move", {0xE7, 0x05, 0x03, 0x80, 1, 1}, {{0x98, 5, 3}}},
        {"0x8A writes nothing", {0x80, 1, 1, 0x8A, 0x05, 0x03, 0x80, 2, 2}, {{0x80, 1, 1}, {0x80, 2, 2}, EndRec}},
        {"unknown codes write nothing", {0x82, 9, 9, 0x00, 9, 9, 0x9F, 9, 9, 0x80, 2, 2}, {{0x80, 2, 2}, EndRec}},
        {"no end code, partial record", {0x80, 1, 2, 0x80, 7}, {{0x80, 1, 2}, EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertedFile out = Convert(c.source);
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(out.records, c.expected);
    }
}

TEST(Toyota, RecordsAcrossBlocksAndTheFinalizedDesign) {
    // 9601 stitches to and fro: more than one 28800-byte block of source and of output.
    Bytes source;
    for (int i = 0; i < 9601; ++i) Append(source, {std::uint8_t(i % 2 ? 0xA0 : 0x80), 0x00, 0x01});
    Append(source, {0x87, 0, 0});
    ConvertedFile out = Convert(source, true);
    ASSERT_EQ(out.error, 0);
    ASSERT_EQ(out.records.size(), 9602u);
    EXPECT_EQ(out.records[9599], (Rec{0xE0, 0, 1}));
    EXPECT_EQ(out.records[9600], (Rec{0xC0, 0, 1}));
    EXPECT_EQ(out.records.back(), EndRec);
}

TEST(Toyota, FailuresLeaveNoOutput) {
    // A design without any movement is refused by the finalizer.
    ConvertedFile still = Convert({0x80, 0, 0, 0x87, 0, 0}, true);
    EXPECT_NE(still.error, 0);
    EXPECT_FALSE(still.exists);
    ConvertedFile flagged = Convert({0x80, 1, 1}, true, 1);
    EXPECT_FALSE(flagged.exists);

    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    Convert10o(dir / "missing.10o", dir / "out.tmp", *work, true, error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(dir / "out.tmp"));
}

} // namespace
} // namespace kavrol
