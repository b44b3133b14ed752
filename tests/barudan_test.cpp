// The Barudan converter (.dsb, .uxy, .dat, .t03): records copied as they stand up to the
// end record, header offsets, the .dsb label, the .dat probe for files of another kind and
// the counted .dat layout.
#include "core/stitch_file.h"
#include "engine/pipeline.h"
#include "formats/converters.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrol {
namespace {

using namespace kavrol::test;

constexpr std::uint8_t Dsb = 1, Uxy = 6, Dat = 7, T03 = 9;

struct Converted {
    ErrorFlag error = 0;
    bool exists = false;
    bool foreign = false;
    Bytes file;
    std::vector<Rec> records;
    std::string label;
};

Converted Convert(const Bytes& source, std::uint8_t variant, bool rejectIsError = false, ErrorFlag error = 0) {
    TempDir dir;
    const auto in = dir / "design", out = dir / "stitch.tmp";
    WriteBytes(in, source);
    auto work = std::make_unique<WorkBuffer>();
    Converted c;
    c.error = error;
    c.label = "stale";
    c.foreign = true;
    ConvertBarudan(in, out, variant, c.foreign, *work, rejectIsError, c.error, c.label);
    c.exists = fs::exists(out);
    if (c.exists) {
        c.file = ReadBytes(out);
        c.records = RecordsOf(c.file);
    }
    return c;
}

Bytes DsbHeader(const std::string& label) {
    Bytes header(512, 0x20);
    const std::string text = "LA:" + label;
    std::copy(text.begin(), text.end(), header.begin());
    return header;
}

TEST(ConvertBarudan, CopiesRecordsUpToTheEnd) {
    const std::vector<Rec> design{{0x80, 0x05, 0x03}, {0xE1, 0x00, 0x00}, {0x0C, 0x02, 0x01}, {0x93, 0x00, 0x00}};
    struct Case {
        const char* name;
        Bytes records;
        std::vector<Rec> expected;
    };
    const Case cases[] = {
        {"copied byte for byte", RecordBytes({design[0], design[1], design[2], design[3], EndRec}),
         {design[0], design[1], design[2], design[3], EndRec}},
        {"end record 0xB8 ends the design", RecordBytes({design[0], {0xB8, 0x01, 0x02}, design[1]}),
         {design[0], {0xB8, 0x01, 0x02}}},
        {"end record 0x98 ends the design", RecordBytes({design[0], {0x98, 0x00, 0x00}, design[1]}),
         {design[0], {0x98, 0x00, 0x00}}},
        {"end record added when missing", RecordBytes({design[0], design[1]}), {design[0], design[1], EndRec}},
        {"trailing partial record ignored", Concat({RecordBytes({design[0]}), {0xF8, 0x00}}), {design[0], EndRec}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted out = Convert(Concat({DsbHeader("Leaf"), c.records}), Dsb);
        EXPECT_EQ(out.error, 0);
        EXPECT_EQ(out.records, c.expected);
        EXPECT_EQ(out.label, "Leaf");
        EXPECT_FALSE(out.foreign);
    }
}

TEST(ConvertBarudan, HeaderLengthAndLabelByVariant) {
    const Bytes records = RecordBytes({{0x80, 0x05, 0x03}, EndRec});
    for (const auto& [variant, header] : std::vector<std::pair<std::uint8_t, std::size_t>>{
             {Uxy, 256}, {Dat, 0}, {T03, 12}, {0, 512}}) {
        SCOPED_TRACE(int(variant));
        Bytes source = DsbHeader("Leaf");
        source.resize(header);
        if (header == 0) source.clear();
        Append(source, records);
        const Converted out = Convert(source, variant);
        EXPECT_EQ(out.records, (std::vector<Rec>{{0x80, 0x05, 0x03}, EndRec}));
        EXPECT_EQ(out.label, "");
    }
}

TEST(ConvertBarudan, DatProbeRejectsFilesOfAnotherKind) {
    // 12 bytes; byte 3 (the second flag byte) lacks bit 7 and byte 5 is 0.
    const Bytes foreign{0x80, 0x01, 0x01, 0x00, 0x02, 0x00, 0x80, 0x01, 0x01, 0xF8, 0x00, 0x00};
    const Converted rejected = Convert(foreign, Dat, true);
    EXPECT_TRUE(rejected.foreign);
    EXPECT_EQ(rejected.error, 1);
    EXPECT_FALSE(rejected.exists);

    Bytes converted = foreign;
    converted[5] = 0x01;
    const Converted out = Convert(converted, Dat);
    EXPECT_FALSE(out.foreign);
    EXPECT_EQ(out.records, (std::vector<Rec>{{0x80, 0x01, 0x01}, {0x00, 0x02, 0x01}, {0x80, 0x01, 0x01}, EndRec}));

    // Shorter than 6 bytes: converted from offset 0.
    EXPECT_EQ(Convert({0x80, 0x01, 0x01, 0x00}, Dat).records, (std::vector<Rec>{{0x80, 0x01, 0x01}, EndRec}));

    // Neither of the first two flag bytes has bit 7: not Barudan records, whatever the size.
    const Converted noFlags = Convert({0x4B, 0x00, 0x00, 0x4C, 0xFF, 0x01, 0xFE, 0x02, 0x01}, Dat);
    EXPECT_TRUE(noFlags.foreign);
    EXPECT_EQ(noFlags.records, std::vector<Rec>{});
}

// The counted .dat layout: 256-byte header with the record count at offset 2; records x, y,
// control with sign-magnitude bytes.
Bytes CountedDat(const Bytes& records) {
    Bytes file(256, 0);
    const std::size_t count = records.size() / 3;
    file[2] = std::uint8_t(count & 0xFF);
    file[3] = std::uint8_t(count >> 8);
    Append(file, records);
    return file;
}

TEST(ConvertBarudan, CountedDatLayout) {
    const Bytes records{0xA4, 0xDD, 0x04,  // jump x -36, y -93
                        0x00, 0x00, 0x84,  // zero move where sewing starts again: nothing
                        0x81, 0x11, 0x07,  // stitch x -1, y +17
                        0x12, 0x93, 0x87,  // stitch x +18, y -19, then a cut
                        0x00, 0x00, 0x00,  // end
                        0x05, 0x05, 0x07}; // after the end: not read
    const Converted out = Convert(CountedDat(records), Dat);
    EXPECT_FALSE(out.foreign);
    EXPECT_EQ(out.records, (std::vector<Rec>{{0xE1, 0x5D, 0x24}, {0xA0, 0x11, 0x01}, {0xC0, 0x13, 0x12}, TrimRec,
                                             EndRec}));
    // A count that does not match the file: taken as Barudan records from offset 0, where
    // the zero header bytes lack bit 7.
    Bytes wrongCount = CountedDat(records);
    wrongCount[2] ^= 1;
    EXPECT_TRUE(Convert(wrongCount, Dat).foreign);
}

// Plain records whose word at byte 2 (the first record's x magnitude and the second
// record's flag byte) happens to equal the record count of the counted layout: 256 + 3 *
// count bytes, stitches up and down, an end record and one byte more.
std::vector<Rec> PlainRecordsMatchingACount(std::uint8_t firstFlag, std::uint16_t count) {
    const std::size_t fullRecords = (256 + 3 * std::size_t(count)) / 3;
    std::vector<Rec> records{{firstFlag, 0x00, std::uint8_t(count & 0xFF)}, {std::uint8_t(count >> 8), 0x0A, 0x00}};
    while (records.size() + 1 < fullRecords)
        records.push_back({std::uint8_t(records.size() % 2 ? 0xC0 : 0x80), 0x0A, 0x00});
    records.push_back(EndRec);
    return records;
}

TEST(ConvertBarudan, CountMatchingByChanceKeepsPlainRecords) {
    // The counted layout needs bytes 0 and 3 without bit 7 as well; where either has it,
    // the records are copied as they stand.
    struct Case {
        const char* name;
        std::uint8_t firstFlag;
        std::uint16_t count;
    };
    const Case cases[] = {
        {"bytes 0 and 3 with bit 7 (98,608 bytes)", 0x80, 0x8010},
        {"byte 0 with bit 7", 0x80, 0x0010},
        {"byte 3 with bit 7", 0x00, 0x8010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Rec> records = PlainRecordsMatchingACount(c.firstFlag, c.count);
        const Bytes file = Concat({RecordBytes(records), {0x00}});
        ASSERT_EQ(file.size(), 256 + 3 * std::size_t(c.count));
        const Converted out = Convert(file, Dat, true);
        EXPECT_EQ(out.error, 0);
        EXPECT_FALSE(out.foreign);
        EXPECT_EQ(out.records, records);
    }
}

TEST(ConvertBarudan, NothingHappensWhenFlagSetOrSourceMissing) {
    const Converted flagged = Convert(Concat({DsbHeader("Leaf"), RecordBytes({EndRec})}), Dsb, true, 1);
    EXPECT_FALSE(flagged.exists);
    EXPECT_EQ(flagged.label, "");

    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    bool foreign = true;
    std::string label = "stale";
    ConvertBarudan(dir / "missing.dsb", dir / "out.tmp", Dsb, foreign, *work, true, error, label);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(foreign);
    EXPECT_EQ(label, "");
    EXPECT_FALSE(fs::exists(dir / "out.tmp"));
}

TEST(BarudanPreview, LabelOnlyForDsb) {
    TempDir dir;
    Bytes records;
    for (int i = 0; i < 20; ++i) Append(records, {0x80, 0x00, 0x05});
    Append(records, RecordBytes({EndRec}));
    for (const auto& [name, header, label] : std::vector<std::tuple<std::string, std::size_t, std::string>>{
             {"d.dsb", 512, "Leaf"}, {"d.uxy", 256, ""}, {"d.t03", 12, ""}}) {
        SCOPED_TRACE(name);
        Bytes source = DsbHeader("Leaf");
        source.resize(header);
        Append(source, records);
        WriteBytes(dir / name, source);
        PreviewRequest r;
        r.DesignPath = dir / name;
        r.StitchTempPath = dir / "t9.tmp";
        r.SecondTempPath = dir / "t8.tmp";
        r.SpareTempPath = dir / "t10.tmp";
        EXPECT_TRUE(RunPreview(r));
        EXPECT_EQ(r.DesignLabel, label);
        EXPECT_EQ(r.MachineFamily, "Barudan");
        EXPECT_EQ(r.MaxX - r.MinX, 100);
        EXPECT_FALSE(fs::exists(r.StitchTempPath));
    }
}

} // namespace
} // namespace kavrol
