// The library where Explorer and the user's machine are less kind: paths past MAX_PATH,
// being unloaded and loaded again all day, a temp folder that cannot be used, and an
// oversized settings file.
#include "harness.h"
#include "process_probe.h"
#include "shell/bitmap.h"

#include "engine/pipeline.h"
#include "preview/menu_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kavrol::shelltest {
namespace {

HRESULT CommandsUsed(UINT count) { return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, count); }

// The "\\?\" form, which the file calls of the test take at any length.
std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

// The texts of the picture menu the handler inserted for one design (file name, size line,
// thread line), or the message texts; empty when it inserted nothing.
std::vector<std::wstring> MenuTexts(const ShellMenu& menu) {
    std::vector<std::wstring> texts;
    for (const MenuItemView& item : menu.Items)
        if (item.Type == MFT_STRING && item.Id >= FirstCommandId) texts.push_back(item.Text);
    return texts;
}

std::vector<std::wstring> RightClickTexts(const PrivateExtension& library, const std::wstring& design,
                                          HRESULT* result = nullptr) {
    ComRef<IContextMenu> handler = library.CreateHandler();
    if (!handler) return {L"(no handler)"};
    if (InitializeWith(handler.get(), {design}) != S_OK) return {L"(refused)"};
    ShellMenu menu;
    QueryMenu(handler.get(), menu);
    if (result) *result = menu.Result;
    return MenuTexts(menu);
}

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The texts the engine gives for a design at a short path, with the file name given.
std::vector<std::wstring> EngineTexts(const Path& design, const std::wstring& shownName) {
    PreviewRequest request;
    request.DesignPath = design;
    if (!RunPreview(request)) return {L"(engine failed)"};
    return {shownName, Widen(SizeText(true, request.MaxX - request.MinX, request.MaxY - request.MinY, request.StitchCount)),
            Widen(ThreadText(request.ThreadChanges, request.Colours))};
}

// A folder chain under `base` deep enough that base\chain\<name> has exactly `length`
// characters; created with the long-path form. Returns the folder.
std::wstring FolderForPathLength(const std::wstring& base, std::size_t nameLength, std::size_t length) {
    std::wstring folder = base;
    std::size_t left = length - nameLength - 1 - folder.size(); // characters of "\dir\dir..." still to add
    while (left > 0) {
        // Each step adds "\" and a name of at most 100 characters, and never leaves a lone
        // backslash to add.
        std::size_t step = left > 101 ? 101 : left;
        if (left - step == 1) --step;
        folder += L"\\" + std::wstring(step - 1, L'd');
        if (!::CreateDirectoryW(Long(folder).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create a deep folder");
        left -= step;
    }
    return folder;
}

// Removes what FolderForPathLength made, files first.
void RemoveDeepFolder(const std::wstring& base, const std::wstring& folder, const std::vector<std::wstring>& files) {
    for (const std::wstring& file : files) ::DeleteFileW(Long(folder + L"\\" + file).c_str());
    for (std::wstring at = folder; at.size() > base.size(); at.resize(at.find_last_of(L'\\')))
        ::RemoveDirectoryW(Long(at).c_str());
}

const char* const Dst = "dst/emm__Embroidermodder.dst";
const char* const Pes = "pes/emm__Embroidermodder.pes";

TEST(LongPaths, ShowAndOpenTheSelectedFileNotItsShorterNamesake) {
    ScratchFolder scratch(L"kavrol long");
    const std::wstring base = scratch.path().wstring();
    // design.dst at exactly 260 characters, design.dst.pes beside it at 264.
    const std::wstring folder = FolderForPathLength(base, 10, 260);
    const std::wstring shorter = folder + L"\\design.dst", longer = folder + L"\\design.dst.pes";
    ASSERT_EQ(shorter.size(), 260u);
    ASSERT_EQ(longer.size(), 264u);
    ASSERT_TRUE(::CopyFileW(CorpusFile(Dst).c_str(), Long(shorter).c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(CorpusFile(Pes).c_str(), Long(longer).c_str(), FALSE));

    const auto expected = EngineTexts(CorpusFile(Pes), L"design.dst.pes");
    ASSERT_NE(expected, EngineTexts(CorpusFile(Dst), L"design.dst.pes")) << "the two designs must differ";

    PrivateExtension library({}, L"kavrol module", true);
    HRESULT result = E_FAIL;
    EXPECT_EQ(RightClickTexts(library, longer, &result), expected);
    EXPECT_EQ(result, CommandsUsed(4));
    // The same file named with the "\\?\" prefix.
    EXPECT_EQ(RightClickTexts(library, Long(longer)), expected);

    // Choosing an item opens that file, by its whole name.
    ComRef<IContextMenu> handler = library.CreateHandler();
    ASSERT_TRUE(handler);
    ASSERT_EQ(InitializeWith(handler.get(), {longer}), S_OK);
    CMINVOKECOMMANDINFO command = {};
    command.cbSize = sizeof command;
    command.lpVerb = MAKEINTRESOURCEA(1);
    ASSERT_EQ(handler->InvokeCommand(&command), S_OK);
    const std::wstring commandLine = WaitForCommandLine(library.Folder() / L"command-line.txt");
    EXPECT_EQ(commandLine.substr(commandLine.size() - longer.size() - 3), L" \"" + longer + L"\"");

    RemoveDeepFolder(base, folder, {L"design.dst", L"design.dst.pes"});
}

TEST(LongPaths, DeeperPathsPreviewWithAndWithoutThePrefix) {
    ScratchFolder scratch(L"kavrol long");
    const std::wstring base = scratch.path().wstring();
    for (std::size_t length : {261u, 292u, 600u}) {
        SCOPED_TRACE(length);
        const std::wstring folder = FolderForPathLength(base, 10, length);
        const std::wstring design = folder + L"\\design.dst";
        ASSERT_EQ(design.size(), length);
        ASSERT_TRUE(::CopyFileW(CorpusFile(Dst).c_str(), Long(design).c_str(), FALSE));
        PrivateExtension library;
        const auto expected = EngineTexts(CorpusFile(Dst), L"design.dst");
        EXPECT_EQ(RightClickTexts(library, design), expected);
        EXPECT_EQ(RightClickTexts(library, Long(design)), expected);
        RemoveDeepFolder(base, folder, {L"design.dst"});
    }
}

// One round as Explorer plays it: load the library, right-click a design, release
// everything, ask whether it may go, unload it.
void LoadRightClickUnload(const Path& library, const std::wstring& design) {
    LoadedExtension extension(library);
    ASSERT_TRUE(extension.Loaded());
    {
        ComRef<IContextMenu> handler = extension.CreateHandler();
        ASSERT_TRUE(handler);
        ASSERT_EQ(InitializeWith(handler.get(), {design}), S_OK);
        ShellMenu menu;
        QueryMenu(handler.get(), menu);
        ASSERT_EQ(menu.Result, CommandsUsed(4));
    }
    ASSERT_EQ(extension.CanUnloadNow(), S_OK);
}

TEST(UnloadAndReload, ThousandRoundsLeakNoHandleAndUnderAMegabyte) {
    ScratchFolder folder(L"kavrol reload");
    const Path library = folder / L"KavrolCh.dll";
    ASSERT_TRUE(::CopyFileW((ProgramFolder() / L"KavrolCh.dll").c_str(), library.c_str(), FALSE));
    const std::wstring design = CorpusFile("dst/catty__square.dst").wstring();

    // Warm-up: the system's own caches (icons, menus, the loader) settle first.
    for (int round = 0; round < 50; ++round) ASSERT_NO_FATAL_FAILURE(LoadRightClickUnload(library, design));
    ASSERT_EQ(::GetModuleHandleW(library.c_str()), nullptr) << "the library stayed loaded";
    const int handlesBefore = OpenHandles();
    const int gdiBefore = GdiObjects();
    const std::uint64_t memoryBefore = CommittedPrivateBytes();

    for (int round = 0; round < 1000; ++round) ASSERT_NO_FATAL_FAILURE(LoadRightClickUnload(library, design));

    EXPECT_EQ(OpenHandles(), handlesBefore);
    EXPECT_EQ(GdiObjects(), gdiBefore);
    const std::uint64_t memoryAfter = CommittedPrivateBytes();
    EXPECT_LT(memoryAfter, memoryBefore + (1u << 20))
        << "grew by " << (memoryAfter - memoryBefore) / 1024 << " KB over 1000 rounds";
}

// Sets TMP and TEMP for the lifetime of the object.
class TempFolderSetting {
public:
    explicit TempFolderSetting(const std::wstring& folder) {
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t value[32768] = {};
            const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
            saved_.push_back({name, length ? std::wstring(value, length) : std::wstring(), length != 0});
            ::SetEnvironmentVariableW(name, folder.c_str());
        }
    }
    ~TempFolderSetting() {
        for (const Saved& s : saved_) ::SetEnvironmentVariableW(s.name, s.present ? s.value.c_str() : nullptr);
    }

private:
    struct Saved {
        const wchar_t* name;
        std::wstring value;
        bool present;
    };
    std::vector<Saved> saved_;
};

TEST(TempFolder, AnUnusableTempFolderStillShowsTheDesign) {
    ScratchFolder scratch(L"kavrol temp");
    PrivateExtension library;
    const Path design = CorpusFile(Dst);
    const auto expected = EngineTexts(design, L"emm__Embroidermodder.dst");

    const Path missing = scratch / L"no such folder";
    const Path aFile = scratch / L"a file";
    WriteFileBytes(aFile, "not a folder");
    const Path readOnly = scratch / L"read only";
    ASSERT_TRUE(::CreateDirectoryW(readOnly.c_str(), nullptr));
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));

    for (const Path& temp : {missing, aFile, readOnly}) {
        SCOPED_TRACE(temp.string());
        TempFolderSetting setting(temp.wstring());
        HRESULT result = E_FAIL;
        EXPECT_EQ(RightClickTexts(library, design.wstring(), &result), expected);
        EXPECT_EQ(result, CommandsUsed(4));
    }
    EXPECT_EQ(::GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadFileBytes(aFile), "not a folder");
    ::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(std::filesystem::is_empty(readOnly)) << "a preview wrote into the temp folder";
}

TEST(Settings, AnOversizedSettingsFileIsReadOnlyAsFarAsTheLimit) {
    // The picture width near the start counts. The calibration line is cut by the 64 KB
    // limit after "CALIB_WIDTH=12" and counts as absent; the height far past the limit is
    // never read.
    const std::size_t limit = 64 * 1024;
    const std::string cutLine = "CALIB_WIDTH=120\r\n";
    std::string settings = "[KAVROLForm]\r\nCONTEXTMENU_IMAGEWIDTH=150\r\n";
    const std::string filler = "; " + std::string(98, 'x') + "\r\n";
    const std::size_t cutStart = limit - 14;
    while (settings.size() + filler.size() + 4 <= cutStart) settings += filler;
    settings += "; " + std::string(cutStart - settings.size() - 4, 'x') + "\r\n";
    ASSERT_EQ(settings.size(), cutStart);
    settings += cutLine;
    while (settings.size() < (std::size_t(64) << 20)) settings += filler;
    settings += "CONTEXTMENU_IMAGEHEIGHT=40\r\n";

    PrivateExtension library(settings);
    ComRef<IContextMenu> handler = library.CreateHandler();
    ASSERT_TRUE(handler);
    ASSERT_EQ(InitializeWith(handler.get(), {CorpusFile(Dst).wstring()}), S_OK);
    ShellMenu menu;
    QueryMenu(handler.get(), menu);
    ASSERT_EQ(menu.Result, CommandsUsed(4));

    HBITMAP bitmap = nullptr;
    for (const MenuItemView& item : menu.Items)
        if (item.Type == MFT_BITMAP) bitmap = item.Bitmap;
    ASSERT_NE(bitmap, nullptr);
    const Bitmap24 picture = shell::ReadBitmapPixels(bitmap);
    EXPECT_EQ(picture.Width, 152);
    EXPECT_EQ(picture.Height, 102);
    // Drawn at the default calibration, as the engine draws it.
    PreviewRequest expected;
    expected.DesignPath = CorpusFile(Dst);
    expected.ImageWidth = 150;
    ASSERT_TRUE(RunPreview(expected));
    EXPECT_TRUE(picture.Pixels == expected.Picture.Pixels) << "drawn at another calibration";
}

} // namespace
} // namespace kavrol::shelltest
