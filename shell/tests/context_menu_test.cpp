// The context menu as Explorer sees it: selection, items, texts, pictures and settings.
#include "harness.h"
#include "shell/bitmap.h"

#include "engine/pipeline.h"
#include "preview/fallback_icon.h"
#include "preview/menu_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kavrol::shelltest {
namespace {

const char* const CorpusDesign = "dst/emm__Embroidermodder.dst";
const std::string NotADesign = "this is not an embroidery design";

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A success code from QueryContextMenu carries in its low word the highest command offset used
// plus one. Offsets 0 to 3 therefore give CommandsUsed(4), and a count of zero would be the same
// value as S_OK, which is what the tests expect when nothing is inserted.
HRESULT CommandsUsed(UINT count) { return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, count); }

// What the engine itself makes of a design with explicit display values.
std::unique_ptr<PreviewRequest> EnginePreview(const Path& design, std::int32_t width = 200, std::int32_t height = 100,
                                              double pixelsPerMmX = 200.0 / 60, double pixelsPerMmY = 200.0 / 60) {
    // The defaults give 200 pixels for 60 mm, about 3.33 pixels per mm. RunPreview leaves its
    // results in the request itself, so ErrorFlag, the extents and Picture are read from the
    // returned object.
    auto request = std::make_unique<PreviewRequest>();
    request->DesignPath = design;
    request->ImageWidth = width;
    request->ImageHeight = height;
    request->PixelsPerMmX = pixelsPerMmX;
    request->PixelsPerMmY = pixelsPerMmY;
    AssignTempPaths(*request);
    RunPreview(*request);
    return request;
}

// One right-click: a private copy of the library, a handler initialised with one file, and
// the menu it filled. Members go in reverse: menu, handler, library.
struct RightClick {
    // The steps follow Explorer's order: create, Initialize, QueryContextMenu. A refused
    // Initialize is only recorded and the menu is queried all the same, so a test that depends on
    // acceptance has to check InitializeResult itself.
    explicit RightClick(const Path& design, const std::string& settings = {}, UINT flags = CMF_NORMAL)
        : Library(settings) {
        Handler = Library.CreateHandler();
        if (!Handler) throw std::runtime_error("no handler");
        InitializeResult = InitializeWith(Handler.get(), {design.wstring()});
        QueryMenu(Handler.get(), Menu, flags);
    }
    // The handler's code lives inside this library, so the library has to be declared first and
    // thus destroyed last; releasing Handler after the module is unloaded would call into memory
    // that is gone.
    PrivateExtension Library;
    ComRef<IContextMenu> Handler;
    HRESULT InitializeResult = E_FAIL;
    ShellMenu Menu;
};

// ShellMenu starts out with these two items and QueryMenu inserts between them. A failed ASSERT
// leaves only this helper, not the test that called it.
void ExpectShellItemsAround(const std::vector<MenuItemView>& items) {
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.front().Text, L"Open");
    EXPECT_EQ(items.back().Text, L"Properties");
}

void ExpectItem(const MenuItemView& item, UINT type, UINT id, const std::wstring& text = {}) {
    EXPECT_EQ(item.Type, type) << "id " << item.Id;
    EXPECT_EQ(item.Id, id);
    if (type == MFT_STRING) {
        EXPECT_EQ(item.Text, text) << "id " << item.Id;
    }
}

// The sizes are asserted first because the loop indexes both pixel arrays by the length of the
// first. Differences are counted and reported once, not as one failure per byte.
void ExpectSamePixels(const Bitmap24& actual, const Bitmap24& expected) {
    ASSERT_EQ(actual.Width, expected.Width);
    ASSERT_EQ(actual.Height, expected.Height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < actual.Pixels.size(); ++i) differing += actual.Pixels[i] != expected.Pixels[i];
    EXPECT_EQ(differing, 0u) << "bytes differ out of " << actual.Pixels.size();
}

// Grey (127, 127, 127) down the left and along the top, white along the bottom and right.
void ExpectSunkenFrame(const Bitmap24& picture) {
    auto colour = [&](std::int32_t x, std::int32_t y) {
        const std::uint8_t* p = picture.At(x, y);
        return MakeColour(p[2], p[1], p[0]);
    };
    const ColourRef grey = MakeColour(127, 127, 127);
    const std::int32_t w = picture.Width, h = picture.Height;
    // The grey lines stop one pixel short because the bottom-left and top-right corners are white.
    // In a 202 x 102 picture the left edge is grey in rows 0 to 100 and the top in columns 0 to
    // 200.
    for (std::int32_t y = 0; y <= h - 2; ++y) EXPECT_EQ(colour(0, y), grey) << "left, row " << y;
    for (std::int32_t x = 0; x <= w - 2; ++x) EXPECT_EQ(colour(x, 0), grey) << "top, column " << x;
    for (std::int32_t x = 0; x < w; ++x) EXPECT_EQ(colour(x, h - 1), White) << "bottom, column " << x;
    for (std::int32_t y = 0; y < h; ++y) EXPECT_EQ(colour(w - 1, y), White) << "right, row " << y;
}

// The smallest box holding every pixel of the inner field that is not white.
RECT InkBox(const Bitmap24& picture) {
    // The box starts inside out so that the first inked pixel sets all four sides. Right and
    // bottom are exclusive: a single pixel at (90, 40) gives {90, 40, 91, 41}. A picture without
    // ink keeps left = Width and right = -1, so callers can tell it by left not being less than
    // right.
    RECT box = {picture.Width, picture.Height, -1, -1};
    for (std::int32_t y = 1; y < picture.Height - 1; ++y)
        for (std::int32_t x = 1; x < picture.Width - 1; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
            box.left = std::min<LONG>(box.left, x);
            box.top = std::min<LONG>(box.top, y);
            box.right = std::max<LONG>(box.right, x + 1);
            box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    return box;
}

TEST(Initialize, AcceptsExactlyOneFile) {
    PrivateExtension library;
    ComRef<IContextMenu> handler = library.CreateHandler();
    ASSERT_TRUE(handler);
    ComRef<IShellExtInit> init;
    ASSERT_EQ(handler->QueryInterface(IID_IShellExtInit, init.put_void()), S_OK);
    const std::wstring design = CorpusFile(CorpusDesign).wstring();

    EXPECT_EQ(init->Initialize(nullptr, MakeFileDrop({design}).get(), nullptr), S_OK);
    EXPECT_EQ(init->Initialize(nullptr, MakeFileDrop({design, design}).get(), nullptr), E_FAIL);
    EXPECT_EQ(init->Initialize(nullptr, MakeFileDrop({}).get(), nullptr), E_FAIL);
    EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_FAIL);
    // A data object without a dropped-file list: its own answer comes back.
    EXPECT_EQ(init->Initialize(nullptr, MakeEmptyData().get(), nullptr), DV_E_FORMATETC);
}

// The engine runs once in this process and once for the menu, on the same file, and the menu must
// agree with the direct run in picture and figures.
TEST(QueryContextMenu, ShowsTheDesignPictureAndFiguresBetweenTheShellsItems) {
    ScratchFolder designs(L"kavrol designs");
    // A name outside any ANSI code page, with spaces.
    const std::wstring fileName = L"Жёлтый 花 é design.dst";
    const Path design = designs / fileName;
    ASSERT_TRUE(::CopyFileW(CorpusFile(CorpusDesign).c_str(), design.c_str(), FALSE));
    const auto expected = EnginePreview(design);
    ASSERT_EQ(expected->ErrorFlag, 0);
    ASSERT_GT(expected->StitchCount, 0);

    RightClick click(design);
    ASSERT_EQ(click.InitializeResult, S_OK);
    // The four commands are the picture, the name, the size and the threads. The two separators
    // are not counted, which is why eight items in all (two of the shell's, two separators, four
    // commands) go with a result of 4.
    EXPECT_EQ(click.Menu.Result, CommandsUsed(4));
    const auto& items = click.Menu.Items;
    ASSERT_EQ(items.size(), 8u);
    ExpectShellItemsAround(items);
    ExpectItem(items[1], MFT_SEPARATOR, 0);
    ExpectItem(items[2], MFT_BITMAP, FirstCommandId);
    ExpectItem(items[3], MFT_STRING, FirstCommandId + 1, fileName);
    ExpectItem(items[4], MFT_STRING, FirstCommandId + 2,
               Widen(SizeText(true, expected->MaxX - expected->MinX, expected->MaxY - expected->MinY,
                              expected->StitchCount)));
    ExpectItem(items[5], MFT_STRING, FirstCommandId + 3, Widen(ThreadText(expected->ThreadChanges, expected->Colours)));
    ExpectItem(items[6], MFT_SEPARATOR, 0);

    const Bitmap24 picture = shell::ReadBitmapPixels(items[2].Bitmap);
    EXPECT_EQ(picture.Width, 202);
    EXPECT_EQ(picture.Height, 102);
    ExpectSamePixels(picture, expected->Picture);
    ExpectSunkenFrame(picture);

    // The temporary stitch files lived in memory: the library's own folder holds nothing new.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(click.Library.Folder())) {
        EXPECT_EQ(entry.path().filename(), Path(L"KavrolCh.dll"));
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// A small outline file of the main application: its header text, a palette whose colour c
// is (4c, 255 - 4c, 100) and a 192 x 192 picture of four upright stripes of 48 columns in
// colours 0 to 3, written column by column.
std::string OutlineFile() {
    // The first byte holds the header's length, 42, and the text starts at offset 1. The palette
    // begins at offset 33, so the header has to be written before it: its first 32 characters, up
    // to "drawn", survive and the colours take the place of the rest.
    const std::string header = "Kavrol Outline Format v2.0 drawn by a test";
    std::string file(531, '\0');
    file[0] = char(header.size());
    file.replace(1, header.size(), header);
    // Red, green and blue are three separate runs of 49 bytes, at 33, 82 and 131. The last colour,
    // c = 48, is (192, 63, 100), so each value fits a byte. Bytes 180 to 530 stay zero and the
    // picture follows at 531.
    for (int c = 0; c < 49; ++c) {
        file[std::size_t(33 + c)] = char(4 * c);
        file[std::size_t(82 + c)] = char(255 - 4 * c);
        file[std::size_t(131 + c)] = char(100);
    }
    // k / 192 is the column, and dividing that by 48 gives the stripe: k = 23040 is the first
    // pixel of column 120, and 120 / 48 = 2.
    for (int k = 0; k < 192 * 192; ++k) file += char(k / 192 / 48);
    return file;
}

TEST(QueryContextMenu, ShowsOnlyThePictureAndTheNameOfAnOutlineFile) {
    ScratchFolder designs(L"kavrol outlines");
    const Path design = designs / L"outline é.kof";
    WriteFileBytes(design, OutlineFile());
    const auto expected = EnginePreview(design);
    ASSERT_EQ(expected->ErrorFlag, 0);
    // A stitch count of -1 marks a file without stitch figures. The menu then drops the size and
    // thread lines and the closing separator as well, leaving two commands among five items.
    ASSERT_EQ(expected->StitchCount, -1);

    RightClick click(design);
    ASSERT_EQ(click.InitializeResult, S_OK);
    EXPECT_EQ(click.Menu.Result, CommandsUsed(2));
    const auto& items = click.Menu.Items;
    ASSERT_EQ(items.size(), 5u);
    ExpectShellItemsAround(items);
    ExpectItem(items[1], MFT_SEPARATOR, 0);
    ExpectItem(items[2], MFT_BITMAP, FirstCommandId);
    ExpectItem(items[3], MFT_STRING, FirstCommandId + 1, L"outline é.kof");

    const Bitmap24 picture = shell::ReadBitmapPixels(items[2].Bitmap);
    ExpectSamePixels(picture, expected->Picture);
    ExpectSunkenFrame(picture);
    // The stripes show in the file's own colours: the middle of stripe 2 (canvas column
    // 120 of 192, scaled into the 99 x 99 box from picture column 50) is (8, 247, 100).
    const std::uint8_t* stripe = picture.At(1 + 50 + 62, 51);
    // Canvas column 120 lands at 120 * 99 / 192 = 61.9, rounded to 62; the leading 1 in the x
    // position is the frame. Stripe 2 covers about 49.5 to 74.3 in the box, so the sample is well
    // away from its edges.
    EXPECT_EQ(MakeColour(stripe[2], stripe[1], stripe[0]), MakeColour(8, 247, 100));

    // An outline file of a version before 2.0: the message, with the outline icon.
    std::string old = OutlineFile();
    old[24] = '1';
    WriteFileBytes(design, old);
    RightClick refused(design);
    ASSERT_EQ(refused.Menu.Items.size(), 8u);
    ExpectItem(refused.Menu.Items[4], MFT_STRING, FirstCommandId + 2, L"File cannot be displayed.");
}

// Settings is the whole text of the file, and an empty one means no file at all; the other values
// are what it should lead to. The scale is 200 divided by the calibration, even where the picture
// is 300 wide.
struct SettingsCase {
    const char* Name;
    const char* Settings;
    std::int32_t Width, Height;
    double PixelsPerMmX, PixelsPerMmY;
    bool Millimetres;
};

TEST(QueryContextMenu, FollowsTheSettingsFileBesideTheLibrary) {
    const Path design = CorpusFile(CorpusDesign);
    const SettingsCase cases[] = {
        {"no settings file", "", 200, 100, 200.0 / 60, 200.0 / 60, true},
        {"calibration 0 counts as 60", "[KAVROLForm]\nCALIB_WIDTH=0\nCALIB_HEIGHT=0\n", 200, 100, 200.0 / 60,
         200.0 / 60, true},
        {"calibration not a number", "[KAVROLForm]\nCALIB_WIDTH=wide\nCALIB_HEIGHT=12x\n", 200, 100, 200.0 / 60,
         200.0 / 60, true},
        {"calibration 30 and 90", "[KAVROLForm]\nCALIB_WIDTH=30\nCALIB_HEIGHT=90\n", 200, 100, 200.0 / 30,
         200.0 / 90, true},
        {"inches", "[KAVROLForm]\nUNITS_MMS=0\n", 200, 100, 200.0 / 60, 200.0 / 60, false},
        {"units 2 is true", "[KAVROLForm]\nUNITS_MMS=2\n", 200, 100, 200.0 / 60, 200.0 / 60, true},
        {"picture 300 x 150", "[KAVROLForm]\nCONTEXTMENU_IMAGEWIDTH=300\nCONTEXTMENU_IMAGEHEIGHT=150\n", 300, 150,
         200.0 / 60, 200.0 / 60, true},
        {"other section only", "[Other]\nUNITS_MMS=0\nCONTEXTMENU_IMAGEWIDTH=300\n", 200, 100, 200.0 / 60,
         200.0 / 60, true},
    };
    const auto standard = EnginePreview(design);
    ASSERT_EQ(standard->ErrorFlag, 0);
    // Each case loads its own copy of the library beside its own settings file, so nothing read
    // for one case can linger in the next.
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto expected = EnginePreview(design, c.Width, c.Height, c.PixelsPerMmX, c.PixelsPerMmY);
        ASSERT_EQ(expected->ErrorFlag, 0);
        RightClick click(design, c.Settings);
        ASSERT_EQ(click.Menu.Result, CommandsUsed(4));
        ASSERT_EQ(click.Menu.Items.size(), 8u);
        const Bitmap24 picture = shell::ReadBitmapPixels(click.Menu.Items[2].Bitmap);
        EXPECT_EQ(picture.Width, c.Width + 2);
        EXPECT_EQ(picture.Height, c.Height + 2);
        ExpectSamePixels(picture, expected->Picture);
        EXPECT_EQ(click.Menu.Items[4].Text,
                  Widen(SizeText(c.Millimetres, expected->MaxX - expected->MinX, expected->MaxY - expected->MinY,
                                 expected->StitchCount)));
    }
    // The calibration case shows a picture of its own, so the values do reach the engine.
    const auto calibrated = EnginePreview(design, 200, 100, 200.0 / 30, 200.0 / 90);
    EXPECT_NE(calibrated->Picture.Pixels, standard->Picture.Pixels);
}

TEST(QueryContextMenu, ShowsTheFormatIconAndMessageForAFileThatCannotBeDisplayed) {
    ScratchFolder designs(L"kavrol broken");
    const Path design = designs / L"broken design.dst";
    WriteFileBytes(design, NotADesign);

    RightClick click(design);
    EXPECT_EQ(click.Menu.Result, CommandsUsed(4));
    const auto& items = click.Menu.Items;
    ASSERT_EQ(items.size(), 8u);
    ExpectShellItemsAround(items);
    ExpectItem(items[1], MFT_SEPARATOR, 0);
    ExpectItem(items[2], MFT_BITMAP, FirstCommandId);
    ExpectItem(items[3], MFT_STRING, FirstCommandId + 1, L"broken design.dst");
    ExpectItem(items[4], MFT_STRING, FirstCommandId + 2, L"File cannot be displayed.");
    ExpectItem(items[5], MFT_STRING, FirstCommandId + 3, L"Probably it is corrupted or not an embroidery file.");
    ExpectItem(items[6], MFT_SEPARATOR, 0);

    const Bitmap24 picture = shell::ReadBitmapPixels(items[2].Bitmap);
    ASSERT_EQ(picture.Width, 202);
    ASSERT_EQ(picture.Height, 102);
    ExpectSunkenFrame(picture);
    // The 32 x 32 icon ICO_021 with its top-left corner at (85, 35).
    const RECT ink = InkBox(picture);
    // The icon is centred in the 200 x 100 field inside the frame: 1 + (200 - 32) / 2 = 85 and 1 +
    // (100 - 32) / 2 = 35. Its ink may be smaller than 32 pixels, so the sides are only bounded;
    // the two size checks fail if little or nothing was drawn.
    EXPECT_GE(ink.left, 85);
    EXPECT_GE(ink.top, 35);
    EXPECT_LE(ink.right, 85 + 32);
    EXPECT_LE(ink.bottom, 35 + 32);
    EXPECT_GT(ink.right - ink.left, 16);
    EXPECT_GT(ink.bottom - ink.top, 16);
    // Exactly the picture the command-line previewer draws for it.
    Bitmap24 portable;
    DrawFallbackPicture(design, 200, 100, true, portable);
    ExpectSamePixels(picture, portable);
}

TEST(QueryContextMenu, FindsTheResourceIconOfEveryKnownExtensionWhateverItsCase) {
    ScratchFolder designs(L"kavrol icons");
    std::vector<Bitmap24> pictures;
    for (const wchar_t* name : {L"broken.dst", L"BROKEN.PES", L"colours.kdr", L"outline.Kof"}) {
        SCOPED_TRACE(Path(name).string());
        const Path design = designs / name;
        WriteFileBytes(design, NotADesign);
        RightClick click(design);
        ASSERT_EQ(click.Menu.Result, CommandsUsed(4));
        ASSERT_EQ(click.Menu.Items.size(), 8u);
        EXPECT_EQ(click.Menu.Items[4].Text, L"File cannot be displayed.");
        pictures.push_back(shell::ReadBitmapPixels(click.Menu.Items[2].Bitmap));
        Bitmap24 portable;
        DrawFallbackPicture(design, 200, 100, true, portable);
        ExpectSamePixels(pictures.back(), portable);
    }
    // Each format has an icon of its own.
    for (std::size_t a = 0; a < pictures.size(); ++a)
        for (std::size_t b = a + 1; b < pictures.size(); ++b) EXPECT_NE(pictures[a].Pixels, pictures[b].Pixels);
}

TEST(QueryContextMenu, ShowsTheShellsIconForAnArchive) {
    ScratchFolder designs(L"kavrol archive");
    const Path design = designs / L"designs.zip";
    // These 22 bytes are a valid empty zip archive: the end-of-central-directory signature
    // followed by 18 zero bytes.
    WriteFileBytes(design, "PK\x05\x06" + std::string(18, '\0'));

    RightClick click(design);
    EXPECT_EQ(click.Menu.Result, CommandsUsed(4));
    ASSERT_EQ(click.Menu.Items.size(), 8u);
    EXPECT_EQ(click.Menu.Items[4].Text, L"File cannot be displayed.");
    const Bitmap24 picture = shell::ReadBitmapPixels(click.Menu.Items[2].Bitmap);
    ASSERT_EQ(picture.Width, 202);
    ASSERT_EQ(picture.Height, 102);
    ExpectSunkenFrame(picture);
    // The shell's large icon, centred.
    const RECT ink = InkBox(picture);
    // This has to come before the bounds: a blank picture gives left = 202 and right = -1, which
    // would pass all four of them.
    ASSERT_LT(ink.left, ink.right) << "no icon drawn";
    EXPECT_GE(ink.left, 85);
    EXPECT_GE(ink.top, 35);
    EXPECT_LE(ink.right, 85 + 32);
    EXPECT_LE(ink.bottom, 35 + 32);
}

TEST(QueryContextMenu, ShowsTheMessageForAFileThatVanishedAfterTheSelection) {
    ScratchFolder designs(L"kavrol vanished");
    RightClick click(designs / L"gone.dst");
    EXPECT_EQ(click.Menu.Result, CommandsUsed(4));
    ASSERT_EQ(click.Menu.Items.size(), 8u);
    EXPECT_EQ(click.Menu.Items[3].Text, L"gone.dst");
    EXPECT_EQ(click.Menu.Items[4].Text, L"File cannot be displayed.");
}

TEST(QueryContextMenu, DefaultOnlyInsertsNothing) {
    RightClick click(CorpusFile(CorpusDesign), {}, CMF_DEFAULTONLY);
    // S_OK is a count of zero commands, and the two items left are the shell's own, as they were
    // before the call.
    EXPECT_EQ(click.Menu.Result, S_OK);
    EXPECT_EQ(click.Menu.Items.size(), 2u);
}

TEST(QueryContextMenu, InsertsNothingWhenTheShellLeavesTooFewIdentifiers) {
    PrivateExtension library;
    ComRef<IContextMenu> handler = library.CreateHandler();
    ASSERT_EQ(InitializeWith(handler.get(), {CorpusFile(CorpusDesign).wstring()}), S_OK);
    ShellMenu menu;
    // Three identifiers, 100..102, for a menu that needs four.
    EXPECT_EQ(handler->QueryContextMenu(menu.Menu, 1, 100, 102, CMF_NORMAL), S_OK);
    EXPECT_EQ(ReadMenu(menu.Menu).size(), 2u);
    EXPECT_EQ(handler->QueryContextMenu(menu.Menu, 1, 100, 103, CMF_NORMAL), CommandsUsed(4));
    EXPECT_EQ(ReadMenu(menu.Menu).size(), 8u);
}

TEST(QueryContextMenu, ShowsAnAmpersandInTheFileNameAsItIs) {
    ScratchFolder designs(L"kavrol names");
    const Path design = designs / L"Tom & Jerry.dst";
    ASSERT_TRUE(::CopyFileW(CorpusFile(CorpusDesign).c_str(), design.c_str(), FALSE));
    RightClick click(design);
    ASSERT_EQ(click.Menu.Items.size(), 8u);
    // A menu shows "&&" as one "&"; a single one would underline the next letter instead.
    EXPECT_EQ(click.Menu.Items[3].Text, L"Tom && Jerry.dst");
}

// The offsets 0 to 3 are those of the four menu commands. The handler is given no file, so the
// text must not depend on a selection.
TEST(GetCommandString, GivesTheHelpTextCutToTheBuffer) {
    PrivateExtension library;
    ComRef<IContextMenu> handler = library.CreateHandler();
    ASSERT_TRUE(handler);
    for (UINT_PTR offset = 0; offset <= 3; ++offset) {
        char ansi[64];
        ASSERT_EQ(handler->GetCommandString(offset, GCS_HELPTEXTA, nullptr, ansi, sizeof ansi), S_OK);
        EXPECT_STREQ(ansi, "View selected design in Kavrol");
        wchar_t wide[64];
        // The size counts characters, not bytes, so the wide call passes 64 for an array that
        // takes twice that many bytes.
        ASSERT_EQ(handler->GetCommandString(offset, GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(wide), 64), S_OK);
        EXPECT_STREQ(wide, L"View selected design in Kavrol");
    }

    char ansi[16];
    std::fill(std::begin(ansi), std::end(ansi), 'x');
    // A size of 10 leaves room for nine letters and the terminator. Index 10 must still hold the
    // 'x' filled in before, which shows that nothing is written just past the stated size.
    ASSERT_EQ(handler->GetCommandString(1, GCS_HELPTEXTA, nullptr, ansi, 10), S_OK);
    EXPECT_EQ(std::string(ansi, 11), std::string("View sele\0x", 11));
    wchar_t wide[16];
    std::fill(std::begin(wide), std::end(wide), L'x');
    ASSERT_EQ(handler->GetCommandString(1, GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(wide), 10), S_OK);
    EXPECT_EQ(std::wstring(wide, 11), std::wstring(L"View sele\0x", 11));

    char buffer[64] = "untouched";
    // Offset 4 is one past the last command, and the other calls ask for verbs or validation,
    // which the handler must refuse. The shared buffer is checked once at the end to show that no
    // refused call changed its text.
    EXPECT_EQ(handler->GetCommandString(4, GCS_HELPTEXTA, nullptr, buffer, sizeof buffer), E_INVALIDARG);
    EXPECT_EQ(handler->GetCommandString(0, GCS_VERBA, nullptr, buffer, sizeof buffer), E_INVALIDARG);
    EXPECT_EQ(handler->GetCommandString(0, GCS_VERBW, nullptr, buffer, sizeof buffer / 2), E_INVALIDARG);
    EXPECT_EQ(handler->GetCommandString(0, GCS_VALIDATEA, nullptr, buffer, sizeof buffer), E_INVALIDARG);
    EXPECT_STREQ(buffer, "untouched");
}

} // namespace
} // namespace kavrol::shelltest
