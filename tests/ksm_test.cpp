// The Pfaff .ksm converter: the function codes, the jump mode that decides whether a plain
// move is a stitch or a jump, and the 512-byte header.
#include "core/stitch_file.h"
#include "engine/pipeline.h"
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

// Puts the records behind a header of the given length and converts the result. A header shorter
// than 512 with no records makes a file that ends inside its header, which must give just the end
// record.
ConvertedFile Convert(const Bytes& records, ErrorFlag error = 0, std::size_t header = 512) {
    // A converter that started reading before byte 512 would take 80 80 80 for a move, so a wrong
    // start shows up as extra records.
    Bytes source(header, 0x80); // header bytes that would be records of their own
    Append(source, records);
    return ConvertBytes(source, "design.ksm", error, [&](const fs::path& in, const fs::path& out, ErrorFlag& flag) {
        auto work = std::make_unique<WorkBuffer>();
        ConvertKsm(in, out, *work, false, flag);
    });
}

// Each case is a fresh conversion and so starts in jump mode. Cases about a code that turns the
// mode on, or keeps it, first leave it with 0x98; otherwise the closing 05 03 80 would be a jump
// whatever the code did.
TEST(ConvertKsm, RecordCases) {
    struct Case {
        const char* name;
        Bytes records;
        std::vector<Rec> expected;
    };
    // A source record is y distance, x distance, code; a Rec is flags, y, x. In the flags 0x01
    // marks a jump, 0x40 the y sign and 0x20 the x sign, the reverse of the code byte's sign bits:
    // 05 03 B8 is 0x98 with 0x20 added and gives C0 05 03. A zero distance sets its sign bit too,
    // hence A1 02 00 and E0 00 00.
    const Case cases[] = {
        {"plain move at the start is a jump", {0x05, 0x03, 0x80}, {{0x81, 0x05, 0x03}, EndRec}},
        {"after 0x98 a plain move is a stitch", {0x00, 0x00, 0x98, 0x05, 0x03, 0x80},
         {{0xE0, 0x00, 0x00}, {0x80, 0x05, 0x03}, EndRec}},
        {"after 0x99 too", {0x01, 0x02, 0x99, 0x05, 0x03, 0x80}, {{0x80, 0x01, 0x02}, {0x80, 0x05, 0x03}, EndRec}},
        {"both signs in jump mode", {0x05, 0x03, 0xE0}, {{0xE1, 0x05, 0x03}, EndRec}},
        {"0x20 of c is the y sign", {0x05, 0x03, 0xB8}, {{0xC0, 0x05, 0x03}, EndRec}},
        {"cut: trim, then jump, and jump mode on",
         {0x00, 0x00, 0x98, 0x00, 0x00, 0x93, 0x05, 0x03, 0x80, 0x01, 0x01, 0x99, 0x05, 0x03, 0x80},
         {{0xE0, 0, 0}, TrimRec, {0xE1, 0, 0}, {0x81, 0x05, 0x03}, {0x80, 0x01, 0x01}, {0x80, 0x05, 0x03}, EndRec}},
        {"colour change turns jump mode on", {0x00, 0x00, 0x98, 0x00, 0x00, 0x9B, 0x05, 0x03, 0x80},
         {{0xE0, 0, 0}, {0xE8, 0, 0}, {0x81, 0x05, 0x03}, EndRec}},
        {"needle 1", {0x00, 0x00, 0x8B}, {{0xE9, 0, 0}, EndRec}},
        {"needle 6", {0x00, 0x00, 0x90}, {{0xEE, 0, 0}, EndRec}},
        {"needle 7", {0x00, 0x00, 0x9D}, {{0xEF, 0, 0}, EndRec}},
        {"needle 8", {0x00, 0x00, 0x9E}, {{0xF0, 0, 0}, EndRec}},
        {"0x97 jumps and turns jump mode on", {0x00, 0x00, 0x98, 0x02, 0x00, 0x97, 0x05, 0x03, 0x80},
         {{0xE0, 0, 0}, {0xA1, 0x02, 0x00}, {0x81, 0x05, 0x03}, EndRec}},
        {"other codes jump but keep the mode", {0x00, 0x00, 0x98, 0x02, 0x00, 0x81, 0x05, 0x03, 0x80},
         {{0xE0, 0, 0}, {0xA1, 0x02, 0x00}, {0x80, 0x05, 0x03}, EndRec}},
        {"0x87 writes nothing", {0x00, 0x00, 0x87}, {EndRec}},
        {"0x88 ends the design", {0x00, 0x00, 0x88, 0x05, 0x03, 0x98}, {EndRec}},
        {"trailing partial record ignored", {0x05, 0x03, 0x80, 0x01}, {{0x81, 0x05, 0x03}, EndRec}},
        {"no records", {}, {EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertedFile out = Convert(c.records);
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(out.records, c.expected);
    }
    // A file no longer than its header.
    EXPECT_EQ(Convert({}, 0, 100).records, std::vector<Rec>{EndRec});
}

TEST(ConvertKsm, NothingHappensWhenFlagSetOrSourceMissing) {
    // The design itself is convertible, so only the flag set beforehand can explain the absent
    // output.
    EXPECT_FALSE(Convert({0x05, 0x03, 0x80}, 1).exists);
    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    // Called directly because Convert always supplies a source. A missing one leaves the flag at
    // 0, so the caller learns of it only from the absent output.
    ConvertKsm(dir / "missing.ksm", dir / "out.tmp", *work, true, error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(dir / "out.tmp"));
}

TEST(KsmPreview, PfaffDesignWithoutLabel) {
    TempDir dir;
    Bytes source(512, 0);
    // Leaves jump mode, so the twenty plain moves that follow are stitches and not jumps.
    Append(source, {0x00, 0x00, 0x98});
    for (int i = 0; i < 20; ++i) Append(source, {0x05, 0x00, 0x80});
    WriteBytes(dir / "d.ksm", source);
    PreviewRequest r;
    r.DesignPath = dir / "d.ksm";
    r.StitchTempPath = dir / "t9.tmp";
    r.SecondTempPath = dir / "t8.tmp";
    r.SpareTempPath = dir / "t10.tmp";
    EXPECT_TRUE(RunPreview(r));
    EXPECT_EQ(r.MachineFamily, "Pfaff");
    EXPECT_EQ(r.DesignLabel, "");
    // Twenty moves of 5 in the first byte add up to 100 along y; the second byte stays 0, so x has
    // no extent. Swapped axes would exchange the two results.
    EXPECT_EQ(r.MaxY - r.MinY, 100);
    EXPECT_EQ(r.MaxX - r.MinX, 0);
}

} // namespace
} // namespace kavrol
