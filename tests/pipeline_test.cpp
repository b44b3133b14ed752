// The preview pipeline: extension lookup, the format-case table, the default palette,
// one preview end to end, temporary files, and failures turned into the error flag.
#include "core/format_tables.h"
#include "engine/pipeline.h"
#include "request_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace kavrol {
namespace {

using namespace kavrol::test;

// Every recognised extension: its format case, machine family and whether it can be drawn.
struct Kind {
    // Lower case and without the dot; the tests add the dot or change the case themselves.
    const char* ext;
    int formatCase;
    const char* family;
    bool drawable;
};
// The order must follow ExtensionTable, because the first test compares the two index by index.
const Kind Kinds[] = {
    {"10o", 8, "Toyota", true},        {"blk", 24, "Barudan", false},
    {"bro", 28, "Bits & Volts", true}, {"cnd", 9, "Melco", false},
    {"dat", 19, "Barudan", true},      {"dsb", 4, "Barudan", true},
    {"dst", 3, "Tajima", true},        {"dsz", 5, "ZSK", true},
    {"emd", 34, "Elna", true},         {"kof", 36, "Kavrol Outline Format", true},
    {"exp", 6, "Melco", true},         {"exy", 17, "Tajima", true},
    {"fxy", 18, "ZSK", true},          {"hus", 26, "Viking Husqvarna", true},
    {"jef", 30, "Janome", true},       {"ksm", 7, "Pfaff", true},
    {"pcm", 13, "Pfaff", true},        {"pcs", 12, "Pfaff", true},
    {"pec", 11, "Babylock, Bernina, Brother", true},
    {"pes", 10, "Babylock, Bernina, Brother", true},
    {"phc", 31, "Brother", true},      {"rar", 35, "Rar", false},
    {"sew", 14, "Janome", true},       {"shv", 29, "Viking Designer 1", true},
    {"stx", 32, "Data-Stitch", true},  {"t01", 20, "Tajima", true},
    {"t03", 21, "Barudan", true},      {"t04", 22, "Zangs", true},
    {"t05", 23, "ZSK", true},          {"tap", 15, "Happy", true},
    {"uxy", 16, "Barudan", true},      {"vip", 33, "Pfaff", true},
    {"xxx", 25, "Compucon", true},     {"zip", 27, "Zip", false},
};

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 0x7F may have.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(FormatTables, EveryExtensionSelectsItsFormatCase) {
    // An assertion that stops the test, since the loop below indexes ExtensionTable with positions
    // taken from Kinds.
    ASSERT_EQ(ExtensionTable.size(), std::size(Kinds));
    for (std::size_t i = 0; i < std::size(Kinds); ++i) {
        const Kind& k = Kinds[i];
        SCOPED_TRACE(k.ext);
        EXPECT_EQ(ExtensionTable[i].Extension, k.ext); // kept in this order
        // Both spellings must give the same case: for dst these are "design.dst" and
        // "/some/dir/Design.DST".
        for (const std::string& name : {std::string("design.") + k.ext, "/some/dir/Design." + Upper(k.ext)}) {
            ErrorFlag error = 0;
            EXPECT_EQ(FindFormatCase(name, error), k.formatCase) << name;
            EXPECT_EQ(error, 0);
        }
        EXPECT_EQ(MachineFamilyName(FormatCase(k.formatCase)), k.family);
        // DisplayTable spells its extensions with the dot and is searched as a whole, so this
        // holds in both directions: drawable kinds are listed, and the others, such as blk, are
        // absent.
        bool listed = false;
        for (const DisplayEntry& d : DisplayTable) listed |= d.Extension == std::string(".") + k.ext;
        EXPECT_EQ(listed, k.drawable);
    }
    // No extension maps to case 0 or 200; numbers outside the table fall back to this name.
    EXPECT_EQ(MachineFamilyName(0), "Barudan");
    EXPECT_EQ(MachineFamilyName(200), "Barudan");
}

TEST(FormatTables, UnrecognisedExtensionsSetTheFlag) {
    // Near misses, one reason each: a longer or shorter extension, an empty one, none at all, a
    // dot only in the folder name, a further extension after a known one, a space, and a non-ASCII
    // letter.
    for (const char* name : {"design.dst2", "design.", "design", "design.kdr", "folder.dst/design", "design.ds",
                             "design.dst.bak", "design.ds t", "design.d\xC3\xA9t"}) {
        SCOPED_TRACE(name);
        ErrorFlag error = 0;
        // The returned case is ignored here, because the flag is what reports the failure.
        FindFormatCase(name, error);
        EXPECT_EQ(error, 1);
    }
    ErrorFlag error = 0;
    // A name that is nothing but an extension still counts, and the dot in "folder.x" is not taken
    // for it.
    EXPECT_EQ(FindFormatCase("folder.x/.dst", error), 3); // the last dot of the file name
    EXPECT_EQ(error, 0);
    // A successful lookup does not clear a flag that was already set, so an earlier failure
    // survives later calls.
    error = 1;
    FindFormatCase("design.dst", error);
    EXPECT_EQ(error, 1);
}

TEST(FormatTables, DefaultPaletteRepeatsItsColours) {
    // Written as red, green, blue from the high byte down; the loop splits each value into the
    // three arguments of MakeColour.
    const std::uint32_t rrggbb[36] = {
        0x0000FF, 0x008000, 0xFF0000, 0x800080, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FF00, 0x800000,
        0x808000, 0x00FFFF, 0x000000, 0x269999, 0xC00000, 0x007800, 0xB400B4, 0xD8B002, 0x0145BE,
        0xD06800, 0x0078EE, 0xC0C000, 0xC08080, 0xD00AD8, 0xF80080, 0x8000F8, 0x10C010, 0x808080,
        0xB0B0B0, 0xFF6000, 0xC00000, 0x909790, 0xFF97FF, 0x608DFF, 0x60FF90, 0xFFC82F, 0xFF605F,
    };
    ThreadPalette palette;
    FillDefaultPalette(palette);
    // Entries count from 1, hence n - 1: entry 36 takes the last colour, entry 37 the first again,
    // and entry 254 has index 253 % 36 = 1, the second colour.
    for (int n = 1; n <= 254; ++n) {
        const std::uint32_t c = rrggbb[(n - 1) % 36];
        EXPECT_EQ(palette[std::size_t(n)], MakeColour(std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)))
            << n;
    }
    // The same wrap with literal values, independent of the formula above: each of these is a
    // multiple of 36 plus 1, up to 7 * 36 + 1 = 253.
    for (int n : {1, 37, 73, 109, 145, 181, 217, 253}) EXPECT_EQ(palette[std::size_t(n)], MakeColour(0, 0, 255));
    EXPECT_EQ(palette[254], MakeColour(0, 0x80, 0));
}

// ---- One preview ---------------------------------------------------------------------------

// A 40 mm x 30 mm rectangle in Tajima records (14 moves and the end code).
Bytes DstRectangle() {
    // Moves are in tenths of a millimetre: 4 * 100 is 40 mm across and 3 * 100 is 30 mm down. The
    // way back cancels both, so the path closes at its start.
    Bytes records;
    for (int i = 0; i < 4; ++i) Append(records, DstStitch(100, 0));
    for (int i = 0; i < 3; ++i) Append(records, DstStitch(0, -100));
    for (int i = 0; i < 4; ++i) Append(records, DstStitch(-100, 0));
    for (int i = 0; i < 3; ++i) Append(records, DstStitch(0, 100));
    Append(records, DstEnd);
    return records;
}

// The header is filled with spaces and may have any length, including 0, which puts the first
// stitch record at the very start of the file.
Bytes TajimaFile(std::size_t headerLength) {
    Bytes file(headerLength, 0x20);
    // Shorter headers stay blank; with length 0 the copy would run past the end of the buffer.
    if (headerLength >= 19) {
        const std::string label = "LA:RECTANGLE";
        std::copy(label.begin(), label.end(), file.begin());
    }
    Append(file, DstRectangle());
    return file;
}

// The empty prefix matches every name, so comparing with this set also catches files nobody
// expected.
std::set<std::string> FolderNames(const TempDir& dir) { return NamesWithPrefix(dir.Path(), ""); }

TEST(RenderDesignPreview, TajimaKindsPreviewAndCleanUp) {
    struct Case {
        const char* name;
        std::size_t header;
        int formatCase;
        const char* family;
        const char* label;
    };
    // The header lengths differ by kind, so a reader that skipped the wrong number of bytes would
    // get other stitches. The exy header carries the label text too, yet only the dst files are
    // expected to report a label.
    const Case cases[] = {
        {"design.dst", 512, 3, "Tajima", "RECTANGLE"}, {"DESIGN.DST", 512, 3, "Tajima", "RECTANGLE"},
        {"design.tap", 0, 15, "Happy", ""},             {"design.exy", 256, 17, "Tajima", ""},
        {"design.t01", 12, 20, "Tajima", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteBytes(dir / c.name, TajimaFile(c.header));
        ASSERT_EQ(::chmod((dir / c.name).c_str(), 0444), 0); // design files are only read
        PreviewRequest request = RequestIn(dir, dir / c.name);
        ASSERT_TRUE(RunPreview(request));
        EXPECT_EQ(request.ErrorFlag, 0);
        EXPECT_EQ(request.FormatCase, c.formatCase);
        EXPECT_EQ(request.MachineFamily, c.family);
        EXPECT_EQ(request.DesignLabel, c.label);
        EXPECT_EQ(request.Picture.Width, 202);
        EXPECT_EQ(request.Picture.Height, 102);
        // One more than the rectangle's 14 moves.
        EXPECT_EQ(request.StitchCount, 15);
        // Extents are in the same tenths of a millimetre as the records: 400 by 300 for 40 mm by
        // 30 mm.
        EXPECT_EQ(request.MaxX - request.MinX, 400);
        EXPECT_EQ(request.MaxY - request.MinY, 300);
        // The rectangle holds no colour change, so a design in a single thread counts as one, not
        // zero.
        EXPECT_EQ(request.ThreadChanges, 1);
        EXPECT_EQ(request.Colours, 1);
        // Entry 37 repeats the first default colour, which shows that the request's own palette
        // was filled past the first round of 36; the next line checks the second palette near its
        // end.
        EXPECT_EQ(request.ThreadPalette[37], MakeColour(0, 0, 255));
        EXPECT_EQ(request.DefaultThreadPalette[254], MakeColour(0, 0x80, 0));
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{c.name}); // no temporary file left
    }
}

TEST(RenderDesignPreview, KindsWithoutAConverterFailWithoutTemporaryFiles) {
    for (const Kind& k : Kinds) {
        const std::string ext = k.ext;
        // Kinds with a converter (the Brother, Janome, Melco, Pfaff, ZSK, Barudan, Toyota, Bits &
        // Volts and Compucon formats carry no signature, so the Tajima bytes below may well
        // decode as a design there), and the outline files, which the renderer draws itself.
        static const std::set<std::string> converted{"dst", "tap", "exy", "t01", "pes", "pec", "phc", "jef",
                                                     "sew", "emd", "exp", "stx", "pcs", "pcm", "dsb", "uxy",
                                                     "dat", "t03", "dsz", "fxy", "t04", "t05", "ksm", "10o",
                                                     "bro", "xxx", "kof"};
        // What remains is blk, cnd, hus, rar, shv, vip and zip. Three of them, hus, shv and vip,
        // are marked drawable in Kinds, so that mark alone does not promise a preview.
        if (converted.count(ext)) continue;
        SCOPED_TRACE(ext);
        TempDir dir;
        const std::string name = "design." + ext;
        const Bytes design = TajimaFile(512); // plausible stitch data under a foreign name
        WriteBytes(dir / name, design);
        PreviewRequest request = RequestIn(dir, dir / name);
        EXPECT_FALSE(RunPreview(request));
        // The design must come through a failed preview byte for byte.
        EXPECT_EQ(ReadBytes(dir / name), design);
        EXPECT_EQ(request.ErrorFlag, 1);
        // A failure leaves no partial result: the picture is empty and the stitch count stays
        // zero.
        EXPECT_TRUE(request.Picture.Empty());
        EXPECT_EQ(request.StitchCount, 0);
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{name});
    }
}

TEST(RenderDesignPreview, UnrecognisedExtensionWritesNothing) {
    for (const char* name : {"design.dst2", "design.kdr", "design", "design."}) {
        SCOPED_TRACE(name);
        TempDir dir;
        // The content is a valid Tajima design, so the name alone can be the reason for the
        // failure.
        WriteBytes(dir / name, TajimaFile(512));
        PreviewRequest request = RequestIn(dir, dir / name);
        EXPECT_FALSE(RunPreview(request));
        EXPECT_EQ(request.ErrorFlag, 1);
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{name});
    }
}

// Temporary files that an interrupted preview left behind, read-only, are gone afterwards,
// whether the preview succeeds or fails.
TEST(RenderDesignPreview, RemovesLeftoverReadOnlyTemporaryFiles) {
    // Both outcomes run through the same checks, since cleaning up must not depend on reaching the
    // end of a successful preview.
    for (bool valid : {true, false}) {
        SCOPED_TRACE(valid ? "valid design" : "broken design");
        TempDir dir;
        WriteBytes(dir / "design.dst", valid ? TajimaFile(512) : Bytes(600, 0));
        PreviewRequest request = RequestIn(dir, dir / "design.dst");
        // All three paths get stale content first. Removing a read-only file needs write
        // permission on its folder, not on the file, so mode 0444 must not stop the clean-up.
        for (const auto& p : {request.StitchTempPath, request.SecondTempPath, request.SpareTempPath}) {
            WriteBytes(p, Bytes(50, 0xAB));
            ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
        }
        // Called without RunPreview, so both the flag and the removal of the files are shown to
        // come from the preview itself.
        RenderDesignPreview(request);
        EXPECT_EQ(request.ErrorFlag, valid ? 0 : 1);
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"design.dst"});
    }
}

// A missing design is an ordinary failure with the flag set, and nothing may be created in its
// place: the folder ends as empty as it began.
TEST(RenderDesignPreview, MissingDesignFileFails) {
    TempDir dir;
    PreviewRequest request = RequestIn(dir, dir / "gone.dst");
    EXPECT_FALSE(RunPreview(request));
    EXPECT_EQ(request.ErrorFlag, 1);
    EXPECT_TRUE(FolderNames(dir).empty());
}

// An I/O error inside the preview leaves it as an exception; RunPreview is the one place
// that turns it into the error flag, and it leaves no temporary file behind.
TEST(RunPreview, CatchesIoErrorsAndLeavesNothingBehind) {
    TempDir dir;
    // A design whose reading fails: the process's own memory at address 3 cannot be read.
    fs::create_symlink("/proc/self/mem", dir / "design.dst");
    TempDir scratch; // what the bare preview leaves on disk stays out of the way
    PreviewRequest request = RequestIn(scratch, dir / "design.dst");
    // Called directly, the preview lets the exception pass to its caller.
    EXPECT_THROW(RenderDesignPreview(request), IoError);

    // A fresh request, because the exception left the first one part way. Its temporary files now
    // belong to the design's folder, so the last check would see any that stayed.
    PreviewRequest again = RequestIn(dir, dir / "design.dst");
    EXPECT_FALSE(RunPreview(again));
    EXPECT_EQ(again.ErrorFlag, 1);
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"design.dst"});
}

// Each case spoils the image size or the calibration and keeps the design valid, so the settings
// alone can make the preview fail.
TEST(RunPreview, AbsurdSettingsFailThePreview) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::int32_t width, height;
        double ppmX, ppmY;
    };
    // NaN needs cases of its own, since every ordered comparison with it is false and a plain test
    // for "zero or less" lets it through. The last case is finite but huge: 2,000,000 pixels per
    // millimetre would make the 40 mm rectangle 80 million pixels wide.
    const Case cases[] = {
        {0, 100, 200.0 / 60, 200.0 / 60},  {-200, 100, 200.0 / 60, 200.0 / 60}, {200, 0, 200.0 / 60, 200.0 / 60},
        {200, -1, 200.0 / 60, 200.0 / 60}, {MaxImageSide + 1, 100, 3, 3},       {200, 100, 0, 0},
        {200, 100, -200.0 / 60, 3},        {200, 100, 3, -4},                   {200, 100, nan, 3},
        {200, 100, 3, nan},                {200, 100, inf, 3},                  {200, 100, 200.0 / 0.0001, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.ppmX << "/" << c.ppmY);
        TempDir dir;
        WriteBytes(dir / "design.dst", TajimaFile(512));
        PreviewRequest request = RequestIn(dir, dir / "design.dst");
        // Set after RequestIn, so that these values replace whatever it put there.
        request.ImageWidth = c.width;
        request.ImageHeight = c.height;
        request.PixelsPerMmX = c.ppmX;
        request.PixelsPerMmY = c.ppmY;
        EXPECT_FALSE(RunPreview(request));
        EXPECT_EQ(request.ErrorFlag, 1);
        // Rejected settings must not leave a picture behind, not even one of the wrong size.
        EXPECT_TRUE(request.Picture.Empty());
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"design.dst"});
    }
}

// The temporary stitch files only name in-memory files: a folder that does not exist, so
// that a preview without its in-memory files could not write them anywhere.
TEST(AssignTempPaths, NamesTheStitchFilesInAFolderThatDoesNotExist) {
    PreviewRequest request;
    AssignTempPaths(request);
    // The three names must differ, because they share one folder and would otherwise name the same
    // file.
    EXPECT_EQ(request.StitchTempPath.filename(), "__temp9_.tmp");
    EXPECT_EQ(request.SecondTempPath.filename(), "__temp8_.tmp");
    EXPECT_EQ(request.SpareTempPath.filename(), "_temp10_.tmp");
    const fs::path folder = request.StitchTempPath.parent_path();
    // An absolute path keeps the result independent of the current directory, where a relative
    // folder might happen to exist.
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(request.SecondTempPath.parent_path(), folder);
    EXPECT_EQ(request.SpareTempPath.parent_path(), folder);
}

} // namespace
} // namespace kavrol
