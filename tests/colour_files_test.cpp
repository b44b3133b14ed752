// Colour files beside a design: number fields, thread-list lines, palette files and the
// text reader, each against small files the tests write.
#include "test_support.h"

#include "core/format_tables.h"
#include "formats/colour_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavrol::test {
namespace {

// A palette whose entry n is the marker colour n, and a marker background, so that every
// change shows.
struct Target {
    ThreadPalette Palette;
    ColourRef Background = 0xABCDEF;
    Target() {
        for (unsigned n = 1; n <= 254; ++n) Palette[n] = 0x010101u * n;
    }
    ColourTarget Ref() { return {Palette, Background}; }
};

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Colours32(unsigned count, std::uint32_t first) {
    Bytes bytes;
    for (unsigned i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) bytes.push_back(std::uint8_t((first + i) >> (8 * b)));
    return bytes;
}

TEST(ColourFiles, NumberFields) {
    const struct {
        const char* field;
        std::optional<long> value;
    } cases[] = {
        {"12", 12},     {"  12", 12},   {"+7", 7},          {"-7", -7},           {"$1F", 31},
        {"x1f", 31},    {"X1F", 31},    {"0x1F", 31},       {"0XfF", 255},        {"0", 0},
        {"12 ", {}},    {"", {}},       {"   ", {}},        {"1a", {}},           {"0x", {}},
        {"$", {}},      {"1 2", {}},    {"99999999999", {}}, {"2147483647", 2147483647L},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseNumberField(c.field), c.value) << '"' << c.field << '"';
}

TEST(ColourFiles, ThreadListLines) {
    // index -1: the line yields nothing; 0: the background.
    const struct {
        const char* line;
        int index;
        ColourRef colour;
    } cases[] = {
        {"Needle 3,Gold,255,200,0", 3, MakeColour(255, 200, 0)},
        {"3 255 200 0", 3, MakeColour(255, 200, 0)},
        {"3: 255/200/0", 3, MakeColour(255, 200, 0)},
        {"Background,White,255,255,255", 0, White},
        {"Needle 3,Gold,255,200,0,x", -1, 0},
        {"3 255 200 0 1", -1, 0},
        {"Needle 300,Gold,1,2,3", -1, 0},
        {"Needle 254,Last,$10,x20,0x30", 254, MakeColour(16, 32, 48)},
        {"Needle 1,Red,255,0,0 ", -1, 0},          // trailing blank after blue
        {"Needle 0,None,1,2,3", -1, 0},
        {"0 1 2 3", -1, 0},
        {"255 1 2 3", -1, 0},
        {"3 255 200", -1, 0},
        {"3 256 0 0", -1, 0},
        {"Thread 12 is 10-20-30", 12, MakeColour(10, 20, 30)},
        {"Background Needle 5,x,1,2,3", 0, MakeColour(1, 2, 3)}, // "Background" wins
        {"Background,x,0,0,0", 0, 0},
        {"", -1, 0},
        {"Needle ", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Target t;
        const Target before;
        EXPECT_EQ(ParseColourLine(c.line, t.Ref()), c.index >= 0);
        EXPECT_EQ(t.Background, c.index == 0 ? c.colour : before.Background);
        for (unsigned n = 1; n <= 254; ++n)
            EXPECT_EQ(t.Palette[n], int(n) == c.index ? c.colour : before.Palette[n]) << "entry " << n;
    }
}

TEST(ColourFiles, ColLines) {
    EXPECT_EQ(ParseColLine("1,0,0,255"), MakeColour(0, 0, 255));
    EXPECT_EQ(ParseColLine("39, 135,135,$87"), MakeColour(135, 135, 135));
    EXPECT_EQ(ParseColLine("1,0,0,256"), std::nullopt);
    EXPECT_EQ(ParseColLine("1,0,0"), std::nullopt);
    EXPECT_EQ(ParseColLine("1,0,0,0,0"), std::nullopt);
    EXPECT_EQ(ParseColLine("10"), std::nullopt);
}

TEST(ColourFiles, PaletteFilesFillEntriesAndBackground) {
    TempDir dir;
    {
        // 37 entries: the last of them is also the background.
        Target t;
        WriteBytes(dir / "a.kdr", Colours32(37, 0x100000));
        EXPECT_TRUE(ReadColourFile(dir / "a.kdr", t.Ref()));
        EXPECT_EQ(t.Palette[1], 0x100000u);
        EXPECT_EQ(t.Palette[37], 0x100024u);
        EXPECT_EQ(t.Palette[38], Target().Palette[38]);
        EXPECT_EQ(t.Background, 0x100024u);
    }
    {
        // 254 entries and the background after them.
        Target t;
        WriteBytes(dir / "b.KDR", Colours32(255, 0x200000));
        EXPECT_TRUE(ReadColourFile(dir / "b.KDR", t.Ref()));
        EXPECT_EQ(t.Palette[1], 0x200000u);
        EXPECT_EQ(t.Palette[254], 0x2000FDu);
        EXPECT_EQ(t.Background, 0x2000FEu);
    }
    {
        // 254 entries only, or two bytes of a background: what the file lacks stays.
        Target t;
        WriteBytes(dir / "c.kdr", Colours32(254, 0x300000));
        ReadColourFile(dir / "c.kdr", t.Ref());
        EXPECT_EQ(t.Background, Target().Background);
        Bytes more = Colours32(254, 0x300000);
        Append(more, {0x11, 0x22});
        WriteBytes(dir / "d.kdr", more);
        ReadColourFile(dir / "d.kdr", t.Ref());
        EXPECT_EQ(t.Background, 0xAB2211u);
    }
    {
        // .rgb: entries only; a short last entry keeps the bytes the file does not have.
        Target t;
        Bytes rgb = Colours32(1, 0x00C0FFEE);
        Append(rgb, {0x44, 0x55});
        WriteBytes(dir / "e.rgb", rgb);
        EXPECT_TRUE(ReadColourFile(dir / "e.rgb", t.Ref()));
        EXPECT_EQ(t.Palette[1], 0xC0FFEEu);
        EXPECT_EQ(t.Palette[2], 0x025544u);
        EXPECT_EQ(t.Palette[3], Target().Palette[3]);
        EXPECT_EQ(t.Background, Target().Background);
        // An empty palette file still counts as read.
        WriteBytes(dir / "f.rgb", {});
        EXPECT_TRUE(ReadColourFile(dir / "f.rgb", t.Ref()));
    }
}

TEST(ColourFiles, TextFilesAreSplitIntoLines) {
    TempDir dir;
    // A line that crosses the reader's 400-byte blocks, carriage returns, an overlong line
    // without a valid colour, and a last line without a line feed.
    std::string text = std::string(395, ' ') + "\r\nNeedle 7,Crossing,1,2,3\r\n" + std::string(100000, '9') +
                       "\nBackground,Paper,4,5,6\n\n5 7 8 9";
    WriteBytes(dir / "list.TXT", Text(text));
    Target t;
    EXPECT_TRUE(ReadColourFile(dir / "list.TXT", t.Ref()));
    EXPECT_EQ(t.Palette[7], MakeColour(1, 2, 3));
    EXPECT_EQ(t.Palette[5], MakeColour(7, 8, 9));
    EXPECT_EQ(t.Background, MakeColour(4, 5, 6));
    EXPECT_EQ(t.Palette[9], Target().Palette[9]);

    WriteBytes(dir / "none.txt", Text("Thread list\r\nNeedle 1,Red\r\n"));
    Target unchanged;
    EXPECT_FALSE(ReadColourFile(dir / "none.txt", unchanged.Ref()));
    EXPECT_EQ(unchanged.Palette.Entries, Target().Palette.Entries);
}

TEST(ColourFiles, ColFilesSkipTheCountLineAndNumberTheColoursTheyGive) {
    TempDir dir;
    WriteBytes(dir / "a.col", Text("1,9,9,9\r\n1,0,0,255\r\nnot a colour\r\n2,255,243,128"));
    Target t;
    ReadColFile(dir / "a.col", t.Ref());
    EXPECT_EQ(t.Palette[1], MakeColour(0, 0, 255));
    EXPECT_EQ(t.Palette[2], MakeColour(255, 243, 128));
    EXPECT_EQ(t.Palette[3], Target().Palette[3]);
    EXPECT_EQ(t.Background, Target().Background);

    // More colours than entries: the extra lines are ignored.
    std::string many = "300\n";
    for (int i = 0; i < 300; ++i) many += "1,1,2," + std::to_string(i % 256) + "\n";
    WriteBytes(dir / "b.col", Text(many));
    Target full;
    ReadColFile(dir / "b.col", full.Ref());
    EXPECT_EQ(full.Palette[254], MakeColour(1, 2, 253));
    EXPECT_EQ(full.Background, Target().Background);
}

TEST(ColourFiles, CompanionNamesReplaceTheExtensionOfTheFileName) {
    EXPECT_EQ(CompanionPath("/d/star.DST", ".kdr"), Path("/d/star.kdr"));
    EXPECT_EQ(CompanionPath("/d.x/a.b.pes", ".txt"), Path("/d.x/a.b.txt"));
    EXPECT_EQ(CompanionPath("/d/.pes", ".rgb"), Path("/d/.rgb"));
    EXPECT_EQ(CompanionPath("/d/noext", ".col"), Path("/d/noext.col"));
    const Path stern = Path(u8"/d/Stern-\u00FC\u6F22.emd");
    EXPECT_EQ(CompanionPath(stern, ".col"), Path(u8"/d/Stern-\u00FC\u6F22.col"));
}

} // namespace
} // namespace kavrol::test
