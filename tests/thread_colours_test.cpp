// Thread colours of a preview: the order in which colour files and the design's own
// colour information are tried, and each format's colour rule, against small files the
// tests write and the .vip designs of the corpus.
#include "test_support.h"

#include "core/format_tables.h"
#include "formats/colour_files.h"
#include "formats/thread_colours.h"
#include "formats/thread_palettes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kavrol::test {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    for (int b = 0; b < 4; ++b) bytes[at + b] = std::uint8_t(value >> (8 * b));
}

// The palettes of one preview as the pipeline prepares them, and the call.
struct Colours {
    ThreadPalette Palette, Defaults;
    ColourRef Background = White;
    ErrorFlag Error = 0;
    std::unique_ptr<WorkBuffer> Work = std::make_unique<WorkBuffer>();

    Colours() {
        FillDefaultPalette(Palette);
        FillDefaultPalette(Defaults);
    }
    Colours& Load(const Path& design, FormatCase formatCase, const std::string& list = {}, bool files = true) {
        LoadThreadColours(design, formatCase, list, Error, files, *Work, Defaults, White, Palette, Background);
        return *this;
    }
    bool AllDefaultFrom(unsigned first) const {
        for (unsigned n = first; n <= 254; ++n)
            if (Palette[n] != Defaults[n]) return false;
        return true;
    }
};

class ThreadColours : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path Write(const fs::path& name, const Bytes& bytes) {
        WriteBytes(dir_.Path() / name, bytes);
        return dir_.Path() / name;
    }
};

TEST_F(ThreadColours, WithoutColourInformationTheDefaultsStay) {
    const fs::path dst = Write("plain.dst", Bytes(600, 0));
    Colours c;
    c.Palette[5] = 1;
    c.Background = 2;
    c.Load(dst, 3);
    EXPECT_EQ(c.Palette[1], Rgb(0x0000FF));
    EXPECT_EQ(c.Palette[37], Rgb(0x0000FF));
    EXPECT_EQ(c.Palette[73], Rgb(0x0000FF));
    EXPECT_EQ(c.Palette[36], Rgb(0xFF605F));
    EXPECT_TRUE(c.AllDefaultFrom(1));
    EXPECT_EQ(c.Background, White);

    // With the error flag set nothing is read or changed.
    Write("plain.txt", Text("Background,x,0,0,0"));
    Colours failed;
    failed.Error = 1;
    failed.Load(dst, 3);
    EXPECT_EQ(failed.Background, White);
    EXPECT_EQ(failed.Error, 1);
}

TEST_F(ThreadColours, ColourFilesAreTriedInTheirOrder) {
    const fs::path pes = Write("d.pes", Bytes(10, 0));
    const std::string list = "\x05\xC8"; // 5, 200
    Bytes kdr(148, 0);
    Put32(kdr, 0, Rgb(0x112233));
    Put32(kdr, 144, Rgb(0x445566));
    Bytes rgb;
    Put32(rgb, 0, Rgb(0x778899));

    // Design colours when there is no colour file: entry 1 = Brother colour 5, 2 = grey.
    Colours own;
    own.Load(pes, 10, list);
    EXPECT_EQ(own.Palette[1], Rgb(0xED171F));
    EXPECT_EQ(own.Palette[2], Grey);
    EXPECT_TRUE(own.AllDefaultFrom(3));

    // A thread list without a valid line does not stop the search.
    Write("d.txt", Text("Needle 1,Red\r\n"));
    EXPECT_EQ(Colours().Load(pes, 10, list).Palette.Entries, own.Palette.Entries);
    // A background line alone does: the entries keep their defaults even for a .pes.
    Write("d.txt", Text("Background,x,0,0,0"));
    Colours background;
    background.Load(pes, 10, list);
    EXPECT_EQ(background.Background, 0u);
    EXPECT_TRUE(background.AllDefaultFrom(1));
    // Switched off, colour files are not looked at.
    EXPECT_EQ(Colours().Load(pes, 10, list, false).Palette.Entries, own.Palette.Entries);

    // .rgb before .txt, .kdr before both.
    Write("d.rgb", rgb);
    Colours fromRgb;
    fromRgb.Load(pes, 10, list);
    EXPECT_EQ(fromRgb.Palette[1], Rgb(0x778899));
    EXPECT_EQ(fromRgb.Background, White);
    EXPECT_TRUE(fromRgb.AllDefaultFrom(2));
    Write("d.kdr", kdr);
    Colours fromKdr;
    fromKdr.Load(pes, 10, list);
    EXPECT_EQ(fromKdr.Palette[1], Rgb(0x112233));
    EXPECT_EQ(fromKdr.Palette[2], 0u);
    EXPECT_EQ(fromKdr.Background, Rgb(0x445566));

    // Outline files ignore .kdr and .rgb and take a thread list.
    const fs::path kof = Write("d.kof", Bytes(10, 0));
    Write("d.txt", Text("Needle 2,Gold,255,200,0"));
    Colours outline;
    outline.Load(kof, 36);
    EXPECT_EQ(outline.Palette[2], Rgb(0xFFC800));
    EXPECT_EQ(outline.Background, White);
    EXPECT_EQ(outline.Palette[1], outline.Defaults[1]);
}

TEST_F(ThreadColours, ColourFilesBesideNonAsciiNames) {
    const fs::path design = Write(fs::path(u8"Stern-\u00FC\u6F22.dst"), Bytes(10, 0));
    Write(fs::path(u8"Stern-\u00FC\u6F22.txt"), Text("3 1 2 3"));
    EXPECT_EQ(Colours().Load(design, 3).Palette[3], MakeColour(1, 2, 3));
}

TEST_F(ThreadColours, ColourNumberListsUseTheFormatsChart) {
    const struct {
        FormatCase formatCase;
        std::string list;
        std::vector<ColourRef> expected;
    } cases[] = {
        {10, std::string("\x00\x5E\x5F", 3), {Rgb(0x200000), Rgb(0xFFAAFF), Grey}},
        {11, "\x14", {Rgb(0x000000)}},
        {31, "\xFF", {Grey}},
        {13, std::string("\x00\x0F\x10", 3), {Rgb(0x000000), Rgb(0xFFFFFF), Grey}},
        {26, std::string("\x00\x1C\x1D", 3), {Rgb(0x000000), Rgb(0xE76121), Grey}},
        {29, "\x0C", {Rgb(0xFFFFFF)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.formatCase));
        Colours colours;
        colours.Load(dir_ / "none", c.formatCase, c.list);
        for (std::size_t k = 0; k < c.expected.size(); ++k) EXPECT_EQ(colours.Palette[k + 1], c.expected[k]);
        EXPECT_TRUE(colours.AllDefaultFrom(unsigned(c.expected.size()) + 1));
        EXPECT_EQ(colours.Background, White);
    }
    // A list longer than the palette fills all 254 entries and no more.
    Colours longList;
    longList.Load(dir_ / "none", 10, std::string(300, '\x05'));
    EXPECT_EQ(longList.Palette[254], Rgb(0xED171F));
}

TEST_F(ThreadColours, PcsTableIsIndexedByTheList) {
    Bytes pcs(4 + 64, 0);
    for (int i = 0; i < 16; ++i) {
        pcs[4 + i * 4] = std::uint8_t(i);
        pcs[4 + i * 4 + 1] = 0x40;
        pcs[4 + i * 4 + 2] = 0x80;
        pcs[4 + i * 4 + 3] = 0xFF; // not used
    }
    const fs::path path = Write("d.pcs", pcs);
    Colours c;
    c.Load(path, 12, std::string("\x01\x0F\x10", 3));
    EXPECT_EQ(c.Palette[1], MakeColour(1, 0x40, 0x80));
    EXPECT_EQ(c.Palette[2], MakeColour(15, 0x40, 0x80));
    EXPECT_EQ(c.Palette[3], Grey);
    EXPECT_TRUE(c.AllDefaultFrom(4));

    // A file that ends inside the table: the colours it does not hold are grey.
    pcs.resize(4 + 6);
    Colours shortTable;
    shortTable.Load(Write("short.pcs", pcs), 12, std::string("\x00\x01\x02", 3));
    EXPECT_EQ(shortTable.Palette[1], MakeColour(0, 0x40, 0x80));
    EXPECT_EQ(shortTable.Palette[2], MakeColour(1, 0x40, 192));
    EXPECT_EQ(shortTable.Palette[3], Grey);
}

TEST_F(ThreadColours, JanomeColourNumbers) {
    // .sew: count byte, then words whose low byte is the colour number.
    Bytes sew = {3, 0, 1, 0xAA, 78, 0, 79, 0};
    Colours c;
    c.Load(Write("d.sew", sew), 14);
    EXPECT_EQ(c.Palette[1], Rgb(0x000000));
    EXPECT_EQ(c.Palette[2], Rgb(0xE3BE81));
    EXPECT_EQ(c.Palette[3], Grey);
    EXPECT_TRUE(c.AllDefaultFrom(4));
    // A count above 200 counts as 200; words the file does not hold give grey.
    Colours many;
    many.Load(Write("many.sew", {250, 0, 10, 0}), 14);
    EXPECT_EQ(many.Palette[1], Rgb(0xFF0000));
    EXPECT_EQ(many.Palette[2], Grey);
    EXPECT_EQ(many.Palette[200], Grey);
    EXPECT_TRUE(many.AllDefaultFrom(201));

    // .jef: count at 24, one 32-bit number per colour from 116; 257 is colour 1,
    // a negative number counts as 0.
    Bytes jef(116, 0);
    Put32(jef, 24, 4);
    Put32(jef, 116, 257);
    Put32(jef, 120, std::uint32_t(-3));
    Put32(jef, 124, 78);
    Put32(jef, 128, 2);
    Colours j;
    j.Load(Write("d.jef", jef), 30);
    EXPECT_EQ(j.Palette[1], Rgb(0x000000));
    EXPECT_EQ(j.Palette[2], Grey);
    EXPECT_EQ(j.Palette[3], Rgb(0xE3BE81));
    EXPECT_EQ(j.Palette[4], Rgb(0xF0F0F0));
    EXPECT_TRUE(j.AllDefaultFrom(5));
    // Absurd counts: a huge one is cut to the palette, a negative one reads nothing.
    Put32(jef, 24, 0x7FFFFFFF);
    Colours huge;
    huge.Load(Write("huge.jef", jef), 30);
    EXPECT_EQ(huge.Palette[4], Rgb(0xF0F0F0));
    EXPECT_EQ(huge.Palette[254], Grey);
    Put32(jef, 24, 0x80000000u);
    Colours negative;
    negative.Load(Write("negative.jef", jef), 30);
    EXPECT_TRUE(negative.AllDefaultFrom(1));
}

TEST_F(ThreadColours, StxSixBitTableAndBackground) {
    Bytes stx(40, 0);
    stx[36] = 2; // three colours
    Put32(stx, 12, 40);
    Put32(stx, 16, 88);
    Bytes table(48, 0);
    table[0] = 63, table[1] = 32, table[2] = 64;   // colour 0: the background
    table[3] = 0, table[4] = 1, table[5] = 200;    // colour 1
    table[45] = 10, table[46] = 20, table[47] = 30; // colour 15
    Append(stx, table);
    Append(stx, {0xAA, 1, 0x00, 15, 0x00, 16});
    Colours c;
    c.Load(Write("d.stx", stx), 32);
    EXPECT_EQ(c.Background, MakeColour(255, 130, 64));
    EXPECT_EQ(c.Palette[1], MakeColour(0, 4, 200));
    EXPECT_EQ(c.Palette[2], MakeColour(40, 81, 121));
    EXPECT_EQ(c.Palette[3], Grey);
    EXPECT_TRUE(c.AllDefaultFrom(4));

    // Positions past the end (and negative ones, read as 0) read nothing or the header.
    Put32(stx, 12, 0x7FFFFFF0);
    Put32(stx, 16, 0xFFFFFFFFu);
    stx[36] = 255;
    Colours hostile;
    hostile.Load(Write("hostile.stx", stx), 32);
    EXPECT_EQ(hostile.Background, Grey); // table bytes the file does not hold read as grey
    EXPECT_TRUE(hostile.AllDefaultFrom(201));
}

// A header whose design fields (bytes 24 to 47) are all blank names no colours: its table
// and list are generic, and the defaults stay on white. A count, or any other field
// filled in beside a 0 at 36, makes the table and list the design's own.
TEST_F(ThreadColours, StxHeaderWithoutDesignFieldsKeepsTheDefaults) {
    Bytes stx(362, 0);
    const std::string version = "STX1.00";
    std::copy(version.begin(), version.end(), stx.begin());
    Put32(stx, 12, 362);
    Put32(stx, 16, 410);
    Put32(stx, 20, 610);
    // Black, white, red, green, blue, then grey; the list cycles through 2, 3, ..., 15, 1.
    Append(stx, {0, 0, 0, 63, 63, 63, 63, 0, 0, 0, 63, 0, 0, 0, 63});
    stx.resize(410, 32);
    for (int k = 0; k < 100; ++k) Append(stx, {0x00, std::uint8_t(1 + (k + 1) % 15)});
    Append(stx, {0x80, 0x01, 0x05, 0x05}); // stitch data, not read here

    struct Case {
        const char* Name;
        std::function<void(Bytes&)> Edit;
        bool Own;      // the design's own table and list are read
        unsigned Read; // entries read from them
    };
    const std::vector<Case> cases = {
        {"blank fields", [](Bytes&) {}, false, 0},
        {"three sections", [](Bytes& b) { b[36] = 2; }, true, 3},
        {"one section, stitch count filled", [](Bytes& b) { Put32(b, 32, 1492); }, true, 1},
        {"extent filled", [](Bytes& b) { b[47] = 0xFE; }, true, 1},
        {"ends inside the header", [](Bytes& b) { b.resize(30); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes file = stx;
        c.Edit(file);
        Colours colours;
        colours.Load(Write("d.stx", file), 32);
        if (!c.Own) {
            EXPECT_TRUE(colours.AllDefaultFrom(1));
            EXPECT_EQ(colours.Background, White);
            continue;
        }
        EXPECT_EQ(colours.Background, MakeColour(0, 0, 0));
        const ColourRef read[] = {MakeColour(255, 0, 0), MakeColour(0, 255, 0), MakeColour(0, 0, 255)};
        for (unsigned k = 1; k <= c.Read; ++k) EXPECT_EQ(colours.Palette[k], read[k - 1]) << k;
        EXPECT_TRUE(colours.AllDefaultFrom(c.Read + 1));
    }
}

TEST_F(ThreadColours, XxxRecordsFollowThePointerAt252) {
    for (bool marker : {true, false}) {
        SCOPED_TRACE(marker);
        Bytes xxx(300, 0);
        Put32(xxx, 252, 260);
        if (marker) xxx[260] = xxx[261] = 0x7F;
        const std::size_t records = marker ? 267 : 523;
        xxx.resize(records + 80, 0);
        xxx[records + 0] = 1, xxx[records + 1] = 2, xxx[records + 2] = 3;        // colour 1
        xxx[records + 76] = 7, xxx[records + 77] = 8, xxx[records + 78] = 9;     // colour 20
        Colours c;
        c.Load(Write("d.xxx", xxx), 25, std::string("\x01\x14\x15\x00", 4));
        EXPECT_EQ(c.Palette[1], MakeColour(1, 2, 3));
        EXPECT_EQ(c.Palette[2], MakeColour(7, 8, 9));
        EXPECT_EQ(c.Palette[3], Grey);
        EXPECT_EQ(c.Palette[4], Grey);
        EXPECT_TRUE(c.AllDefaultFrom(5));
    }
    // A pointer far past the end: no word, no records, grey.
    Bytes far(256, 0);
    Put32(far, 252, 0x7FFFFFFF);
    Colours c;
    c.Load(Write("far.xxx", far), 25, "\x01");
    EXPECT_EQ(c.Palette[1], Grey);
}

// The thread lists saved beside .vip designs give their colours in order.
TEST_F(ThreadColours, VipTablesOfTheCorpusReadAsTheirThreadLists) {
    const fs::path corpus = KAVROL_CORPUS_DIR;
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(corpus / "vip")) {
        const fs::path col = corpus / "col" / (entry.path().stem().string() + ".col");
        if (!fs::exists(col)) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ThreadPalette expected{};
        ColourRef unusedBackground = White;
        ReadColFile(col, {expected, unusedBackground});
        const Bytes vip = ReadBytes(entry.path());
        const unsigned n = vip.at(8);
        Colours c;
        c.Load(entry.path(), 33);
        for (unsigned k = 1; k <= n; ++k) EXPECT_EQ(c.Palette[k], expected[k]) << "colour " << k;
        EXPECT_TRUE(c.AllDefaultFrom(n + 1));
        ++compared;
    }
    EXPECT_GE(compared, 6);

    // A count of 255 is taken as 100 colours; a file that ends early sets only the
    // colours it holds in full.
    Bytes hostile = ReadBytes(corpus / "vip" / "epysamples__spiralbox-wilcom.vip");
    hostile[8] = 255;
    hostile.resize(46 + 10);
    Colours c;
    c.Load(Write("short.vip", hostile), 33);
    EXPECT_EQ(c.Palette[1], Rgb(0xED171F));
    EXPECT_EQ(c.Palette[2], Rgb(0x0B3D91));
    EXPECT_TRUE(c.AllDefaultFrom(3));
}

TEST_F(ThreadColours, EmdColoursComeFromItsColFile) {
    const fs::path emd = Write("d.emd", Bytes(10, 0));
    Colours without;
    without.Load(emd, 34);
    EXPECT_TRUE(without.AllDefaultFrom(1));
    Write("d.col", Text("2\r\n1,0,0,200\r\n2,255,243,128\r\n"));
    Colours with;
    with.Load(emd, 34);
    EXPECT_EQ(with.Palette[1], MakeColour(0, 0, 200));
    EXPECT_EQ(with.Palette[2], MakeColour(255, 243, 128));
    EXPECT_TRUE(with.AllDefaultFrom(3));
    EXPECT_EQ(with.Background, White);
}

} // namespace
} // namespace kavrol::test
