// The ZSK converter (.fxy, .t04, .t05, headerless) and the two stages of a .dsz file:
// function codes, the needle codes that depend on the record after them (also across a
// 28800-byte block boundary), header offsets, the .dsz label and its temporary files.
#include "core/stitch_file.h"
#include "engine/pipeline.h"
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

constexpr std::uint8_t Headerless = 3;

// Without the reject option a design the finalizer refuses stays as the converter wrote it.
ConvertedFile Convert(const Bytes& source, std::uint8_t variant = Headerless, ErrorFlag error = 0) {
    return ConvertBytes(source, "design.fxy", error, [&](const fs::path& in, const fs::path& out, ErrorFlag& flag) {
        auto work = std::make_unique<WorkBuffer>();
        ConvertZsk(in, out, variant, *work, false, flag);
    });
}

TEST(ConvertZsk, RecordCases) {
    struct Case {
        const char* name;
        Bytes source;
        std::vector<Rec> expected;
    };
    const Case cases[] = {
        {"stitch", {0x05, 0x03, 0x80}, {{0x80, 0x05, 0x03}, EndRec}},
        {"both sign bits", {0x05, 0x03, 0xE0}, {{0xE0, 0x05, 0x03}, EndRec}},
        {"y sign bit only: 0x20 of c is y", {0x05, 0x03, 0xA0}, {{0xC0, 0x05, 0x03}, EndRec}},
        {"zero stitch is written", {0x00, 0x00, 0x80}, {{0xE0, 0x00, 0x00}, EndRec}},
        {"unknown code without move vanishes", {0x00, 0x00, 0x00}, {EndRec}},
        {"unknown code with move is a stitch", {0x02, 0x00, 0x94}, {{0xA0, 0x02, 0x00}, EndRec}},
        {"jump", {0x04, 0x07, 0xC1}, {{0xA1, 0x04, 0x07}, EndRec}},
        {"colour change", {0x00, 0x00, 0x83}, {{0xE8, 0x00, 0x00}, EndRec}},
        {"cut", {0x00, 0x00, 0x9B}, {TrimRec, EndRec}},
        {"needle 1", {0x00, 0x00, 0x84}, {{0xE9, 0x00, 0x00}, EndRec}},
        {"needle 6", {0x00, 0x00, 0x8F}, {{0xEE, 0x00, 0x00}, EndRec}},
        {"0x93 then 0x85: needle 8, next swallowed", {0x00, 0x00, 0x93, 0x01, 0x01, 0x85}, {{0xF0, 0, 0}, EndRec}},
        {"0x93 then 0x87: needle 9", {0x00, 0x00, 0x93, 0x01, 0x01, 0x87}, {{0xF1, 0, 0}, EndRec}},
        {"0x93 then 0x89: needle 10", {0x00, 0x00, 0x93, 0x00, 0x00, 0x89}, {{0x92, 0, 0}, {0xE8, 0, 0}, EndRec}},
        {"0x93 then 0x81: needle 7, next converted",
         {0x00, 0x00, 0x93, 0x00, 0x00, 0x81},
         {{0xEF, 0, 0}, {0xE1, 0, 0}, EndRec}},
        {"0x93 then 0x8B: colour change, next swallowed", {0x00, 0x00, 0x93, 0x00, 0x00, 0x8B}, {{0xE8, 0, 0}, EndRec}},
        {"0x93 keeps its own move", {0x03, 0x02, 0xF3, 0x00, 0x00, 0x85}, {{0xF0, 0x03, 0x02}, EndRec}},
        {"0x93 as the last record", {0x00, 0x00, 0x93}, {{0xEF, 0, 0}, EndRec}},
        {"0x93 before a partial record", {0x00, 0x00, 0x93, 0x00, 0x00}, {{0xEF, 0, 0}, EndRec}},
        {"end code stops the conversion", {0x01, 0x01, 0x80, 0x00, 0x00, 0x90, 0x02, 0x02, 0x80},
         {{0x80, 0x01, 0x01}, EndRec}},
        {"0x93 then the end code: needle 7, then the end", {0x00, 0x00, 0x93, 0x00, 0x00, 0x91, 0x01, 0x01, 0x80},
         {{0xEF, 0, 0}, EndRec}},
        {"empty file", {}, {EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertedFile out = Convert(c.source);
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(out.records, c.expected);
    }
}

// A 0x93 record closing the first 28800-byte block takes its partner from the next block,
// and a swallowed partner is not converted again.
TEST(ConvertZsk, NeedleCodeAcrossTheBlockBoundary) {
    Bytes source;
    for (int i = 0; i < 9599; ++i) Append(source, {0x01, 0x00, 0x80});
    Append(source, {0x00, 0x00, 0x93});
    const std::size_t boundary = source.size();
    ASSERT_EQ(boundary, 28800u);
    for (const auto& [partner, expected] : std::vector<std::pair<Bytes, std::vector<Rec>>>{
             {{0x00, 0x00, 0x87}, {{0xF1, 0, 0}, {0xA0, 0x02, 0x00}}},
             {{0x00, 0x00, 0x89}, {{0x92, 0, 0}, {0xE8, 0, 0}, {0xA0, 0x02, 0x00}}},
             {{0x00, 0x00, 0x80}, {{0xEF, 0, 0}, {0xE0, 0, 0}, {0xA0, 0x02, 0x00}}},
         }) {
        Bytes file = source;
        Append(file, partner);
        Append(file, {0x02, 0x00, 0x80});
        const ConvertedFile out = Convert(file);
        ASSERT_EQ(out.records.size(), 9599 + expected.size() + 1);
        EXPECT_EQ(out.records[9598], (Rec{0xA0, 0x01, 0x00}));
        EXPECT_EQ(std::vector<Rec>(out.records.begin() + 9599, out.records.end() - 1), expected);
        EXPECT_EQ(out.records.back(), EndRec);
    }
}

TEST(ConvertZsk, HeaderLengthByVariant) {
    const Bytes records{0x05, 0x03, 0x80, 0x00, 0x00, 0x91};
    for (const auto& [variant, header] : std::vector<std::pair<std::uint8_t, std::size_t>>{
             {5, 256}, {10, 12}, {11, 12}, {3, 0}, {0, 0}}) {
        SCOPED_TRACE(int(variant));
        Bytes source(header, 0x81); // header bytes that would be records of their own
        Append(source, records);
        EXPECT_EQ(Convert(source, variant).records, (std::vector<Rec>{{0x80, 0x05, 0x03}, EndRec}));
    }
}

TEST(ConvertZsk, NothingHappensWhenFlagSetOrSourceMissing) {
    const ConvertedFile flagged = Convert({0x05, 0x03, 0x80}, Headerless, 1);
    EXPECT_FALSE(flagged.exists);
    EXPECT_EQ(flagged.error, 1);

    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    ConvertZsk(dir / "missing.fxy", dir / "out.tmp", 5, *work, true, error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(dir / "out.tmp"));
}

TEST(ConvertZsk, RejectedDesignSetsTheFlagAndLeavesNoOutput) {
    TempDir dir;
    WriteBytes(dir / "d.fxy", {});
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    ConvertZsk(dir / "d.fxy", dir / "out.tmp", Headerless, *work, true, error);
    EXPECT_EQ(error, 1);
    EXPECT_FALSE(fs::exists(dir / "out.tmp"));
}

Bytes DszHeader(const std::string& label) {
    Bytes header(512, 0x20);
    const std::string text = "LA:" + label;
    std::copy(text.begin(), text.end(), header.begin());
    return header;
}

TEST(ExtractDszRecords, CopiesRecordsUpToTheEndCodeAndReadsTheLabel) {
    struct Case {
        const char* name;
        Bytes records;
        Bytes expected;
    };
    const Case cases[] = {
        {"up to and including the end code", {0x05, 0x03, 0x80, 0x00, 0x00, 0xB0, 0x01, 0x01, 0x80},
         {0x05, 0x03, 0x80, 0x00, 0x00, 0xB0}},
        {"end code added when missing", {0x05, 0x03, 0x80, 0x07}, {0x05, 0x03, 0x80, 0x00, 0x00, 0x91}},
        {"no records", {}, {0x00, 0x00, 0x91}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteBytes(dir / "d.dsz", Concat({DszHeader("Rose\r"), c.records}));
        auto work = std::make_unique<WorkBuffer>();
        ErrorFlag error = 0;
        std::string label = "stale";
        ExtractDszRecords(dir / "d.dsz", dir / "mid.tmp", *work, error, label);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(label, "Rose");
        EXPECT_EQ(ReadBytes(dir / "mid.tmp"), c.expected);
    }
}

TEST(ExtractDszRecords, NothingHappensWhenFlagSetOrSourceMissing) {
    TempDir dir;
    WriteBytes(dir / "d.dsz", Concat({DszHeader("Rose"), {0x05, 0x03, 0x80}}));
    auto work = std::make_unique<WorkBuffer>();
    std::string label = "stale";
    ErrorFlag error = 1;
    ExtractDszRecords(dir / "d.dsz", dir / "mid.tmp", *work, error, label);
    EXPECT_EQ(label, "");
    EXPECT_FALSE(fs::exists(dir / "mid.tmp"));
    error = 0;
    ExtractDszRecords(dir / "missing.dsz", dir / "mid.tmp", *work, error, label);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(dir / "mid.tmp"));
}

// A preview straight through RenderDesignPreview, with its temporary files on disk, so that
// what it leaves there can be seen.
PreviewRequest PreviewIn(const TempDir& dir, const fs::path& design) {
    PreviewRequest request;
    request.DesignPath = design;
    request.StitchTempPath = dir / "t9.tmp";
    request.SecondTempPath = dir / "t8.tmp";
    request.SpareTempPath = dir / "t10.tmp";
    RenderDesignPreview(request);
    for (const auto* p : {&request.StitchTempPath, &request.SecondTempPath, &request.SpareTempPath})
        EXPECT_FALSE(fs::exists(*p)) << "left behind: " << *p;
    return request;
}

// A square of 10 mm sides in two needles (needle 7 through the 0x93 code), cut between them.
Bytes SquareRecords() {
    Bytes records{0x00, 0x00, 0x93, 0x00, 0x00, 0x80};
    for (int i = 0; i < 10; ++i) Append(records, {0x00, 0x0A, 0x80}); // x +1 mm
    for (int i = 0; i < 10; ++i) Append(records, {0x0A, 0x00, 0x80}); // y +1 mm
    Append(records, {0x00, 0x00, 0x9B, 0x00, 0x00, 0x86});
    for (int i = 0; i < 10; ++i) Append(records, {0x00, 0x0A, 0xC0}); // x -1 mm
    for (int i = 0; i < 10; ++i) Append(records, {0x0A, 0x00, 0xA0}); // y -1 mm
    Append(records, {0x00, 0x00, 0x91});
    return records;
}

TEST(DszPreview, TwoStagesGiveTheDesignAndLeaveNoTemporaryFile) {
    TempDir dir;
    WriteBytes(dir / "square.dsz", Concat({DszHeader("Square"), SquareRecords()}));
    const PreviewRequest r = PreviewIn(dir, dir / "square.dsz");
    ASSERT_EQ(r.ErrorFlag, 0);
    EXPECT_EQ(r.DesignLabel, "Square");
    EXPECT_EQ(r.MachineFamily, "ZSK");
    EXPECT_EQ(r.MaxX - r.MinX, 100);
    EXPECT_EQ(r.MaxY - r.MinY, 100);
    // Needles 7 and 2: two colours. Drawing starts in the colour of the last needle
    // selected (2), so both selections change the thread.
    EXPECT_EQ(r.Colours, 2);
    EXPECT_EQ(r.ThreadChanges, 2);
    EXPECT_FALSE(r.Picture.Empty());
}

TEST(DszPreview, FailedPreviewsLeaveNoTemporaryFile) {
    TempDir dir;
    // Only a header: both stages run, then the finalizer rejects the empty design.
    WriteBytes(dir / "empty.dsz", DszHeader("Empty"));
    EXPECT_EQ(PreviewIn(dir, dir / "empty.dsz").ErrorFlag, 1);
    // Records that stop at once: the second stage writes the end record only.
    WriteBytes(dir / "end.dsz", Concat({DszHeader("End"), {0x00, 0x00, 0x91}}));
    EXPECT_EQ(PreviewIn(dir, dir / "end.dsz").ErrorFlag, 1);
    // An unreadable design raises in the first stage, after it created the intermediate
    // file: RunPreview still leaves nothing behind.
    fs::create_directory(dir / "folder.dsz");
    PreviewRequest request;
    request.DesignPath = dir / "folder.dsz";
    request.StitchTempPath = dir / "t9.tmp";
    request.SecondTempPath = dir / "t8.tmp";
    EXPECT_FALSE(RunPreview(request));
    EXPECT_EQ(NamesWithPrefix(dir.Path(), "t"), std::set<std::string>{});
}

TEST(ZskPreview, FamilyAndLabelByExtension) {
    TempDir dir;
    for (const auto& [name, header, family] : std::vector<std::tuple<std::string, std::size_t, std::string>>{
             {"d.fxy", 256, "ZSK"}, {"d.t04", 12, "Zangs"}, {"d.t05", 12, "ZSK"}}) {
        SCOPED_TRACE(name);
        Bytes source(header, 'L');
        Append(source, SquareRecords());
        WriteBytes(dir / name, source);
        const PreviewRequest r = PreviewIn(dir, dir / name);
        EXPECT_EQ(r.ErrorFlag, 0);
        EXPECT_EQ(r.MachineFamily, family);
        EXPECT_EQ(r.DesignLabel, "");
        EXPECT_EQ(r.MaxX - r.MinX, 100);
    }
}

} // namespace
} // namespace kavrol
