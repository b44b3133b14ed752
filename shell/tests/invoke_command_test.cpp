// Choosing an item starts KAVROL.EXE from the library's folder with the design.
#include "harness.h"

#include <gtest/gtest.h>


namespace kavrol::shelltest {
namespace {

HRESULT Invoke(IContextMenu* handler, const char* verb) {
    CMINVOKECOMMANDINFO command = {};
    command.cbSize = sizeof command;
    command.lpVerb = verb;
    command.nShow = SW_SHOWNORMAL;
    return handler->InvokeCommand(&command);
}

TEST(InvokeCommand, StartsTheMainApplicationBesideTheLibraryWithTheDesign) {
    // Spaces and letters outside the ANSI code page in both paths.
    PrivateExtension library({}, L"Kavrol app Ünïcode 路径", true);
    ScratchFolder designs(L"designs Жёлтый");
    const Path design = designs / L"my design 花 é.dst";
    WriteFileBytes(design, "design");
    ComRef<IContextMenu> handler = library.CreateHandler();
    ASSERT_TRUE(handler);
    ASSERT_EQ(InitializeWith(handler.get(), {design.wstring()}), S_OK);

    wchar_t libraryPath[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(library.Extension().Module(), libraryPath, MAX_PATH * 4);
    std::wstring folder = libraryPath;
    folder.resize(folder.find_last_of(L'\\') + 1);
    const std::wstring expected = L"\"" + folder + L"KAVROL.EXE\" \"" + design.wstring() + L"\"";

    const Path record = library.Folder() / L"command-line.txt";
    // The picture item and the size item open the design alike.
    for (UINT_PTR offset : {UINT_PTR(0), UINT_PTR(2)}) {
        SCOPED_TRACE(offset);
        ::DeleteFileW(record.c_str());
        ASSERT_EQ(Invoke(handler.get(), MAKEINTRESOURCEA(offset)), S_OK);
        EXPECT_EQ(WaitForCommandLine(record), expected);
    }

    EXPECT_EQ(Invoke(handler.get(), MAKEINTRESOURCEA(4)), E_INVALIDARG);
    EXPECT_EQ(Invoke(handler.get(), "open"), E_FAIL);
}

} // namespace
} // namespace kavrol::shelltest
