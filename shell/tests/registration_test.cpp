// Registration through the system's own tool, regsvr32, read back with reg query and the
// registry functions.
#include "harness.h"

#include <gtest/gtest.h>

namespace kavrol::shelltest {
namespace {

const std::wstring ClassKey = L"CLSID\\{DC8FAFE3-E47F-4202-806B-DEFE3B131032}";
const std::wstring ServerKey = ClassKey + L"\\InprocServer32";
// A file type's handler entry, as an installer would add it; never the library's business.
const std::wstring HandlerEntryKey = L".kavroltest\\shellex\\ContextMenuHandlers\\KavrolCh";
// Where the shell looks for a file type's thumbnail handler.
const std::wstring ThumbnailEntry = L"{e357fccd-a995-4576-b01f-234630154e96}";

// Runs a command line and returns its exit code (-1 when it cannot be started).
long RunProgram(std::wstring commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return -1;
    ::WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return long(code);
}

long RegQuery(const std::wstring& key) { return RunProgram(L"reg.exe query \"HKCR\\" + key + L"\" /s"); }

// A string value of a key below HKEY_CLASSES_ROOT ("" for the default value); "(none)" when missing.
std::wstring ReadString(const std::wstring& key, const wchar_t* valueName) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), valueName, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"(none)";
    return data;
}

struct KeyCounts {
    DWORD SubKeys = 0, Values = 0;
};
KeyCounts Count(const std::wstring& key) {
    KeyCounts counts;
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {99, 99};
    ::RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &counts.SubKeys, nullptr, nullptr, &counts.Values, nullptr,
                       nullptr, nullptr, nullptr);
    ::RegCloseKey(handle);
    return counts;
}

TEST(Registration, Regsvr32WritesTheClassKeysAndRemovesExactlyThose) {
    ScratchFolder folder(L"Kavrol reg test");
    const Path library = folder / L"KavrolCh.dll";
    ASSERT_TRUE(::CopyFileW((ProgramFolder() / L"KavrolCh.dll").c_str(), library.c_str(), FALSE));
    ASSERT_NE(library.wstring().find(L' '), std::wstring::npos);
    wchar_t shortPath[MAX_PATH * 4] = {};
    ASSERT_NE(::GetShortPathNameW(library.c_str(), shortPath, MAX_PATH * 4), 0u);

    // Registering twice leaves one set of keys.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(RunProgram(L"regsvr32.exe /s \"" + library.wstring() + L"\""), 0) << "round " << round;
        EXPECT_EQ(RegQuery(ClassKey), 0);
        EXPECT_EQ(ReadString(ClassKey, nullptr), L"Kavrol Context Menu Interface");
        // The path holds a space: the short form is stored.
        EXPECT_EQ(ReadString(ServerKey, nullptr), shortPath);
        EXPECT_EQ(std::wstring(shortPath).find(L' '), std::wstring::npos);
        EXPECT_EQ(ReadString(ServerKey, L"ThreadingModel"), L"Apartment");
        const KeyCounts classCounts = Count(ClassKey), serverCounts = Count(ServerKey);
        EXPECT_EQ(classCounts.SubKeys, 1u);
        EXPECT_EQ(classCounts.Values, 1u);
        EXPECT_EQ(serverCounts.SubKeys, 0u);
        EXPECT_EQ(serverCounts.Values, 2u);
    }

    HKEY entry = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, HandlerEntryKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &entry,
                                nullptr),
              ERROR_SUCCESS);
    const std::wstring classId = L"{DC8FAFE3-E47F-4202-806B-DEFE3B131032}";
    ::RegSetValueExW(entry, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(classId.c_str()),
                     DWORD((classId.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(entry);

    EXPECT_EQ(RunProgram(L"regsvr32.exe /s /u \"" + library.wstring() + L"\""), 0);
    EXPECT_EQ(RegQuery(ServerKey), 1);
    EXPECT_EQ(RegQuery(ClassKey), 1);
    // The file type's entry stays.
    EXPECT_EQ(RegQuery(HandlerEntryKey), 0);
    EXPECT_EQ(ReadString(HandlerEntryKey, nullptr), classId);
    // Unregistering what is already gone is no failure.
    EXPECT_EQ(RunProgram(L"regsvr32.exe /s /u \"" + library.wstring() + L"\""), 0);

    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".kavroltest");
}

TEST(Registration, InstallRegFilesAttachAndDetachTheHandlerForEveryDesignType) {
    const std::wstring install = Path(KAVROL_INSTALL_DIR "/KavrolCh-install.reg").make_preferred().wstring();
    const std::wstring uninstall = Path(KAVROL_INSTALL_DIR "/KavrolCh-uninstall.reg").make_preferred().wstring();
    const std::wstring classId = L"{DC8FAFE3-E47F-4202-806B-DEFE3B131032}";
    const wchar_t* entries[] = {L"SystemFileAssociations\\.dst\\shellex\\ContextMenuHandlers\\KavrolCh",
                                L"SystemFileAssociations\\.10o\\shellex\\ContextMenuHandlers\\KavrolCh",
                                L"SystemFileAssociations\\.zip\\shellex\\ContextMenuHandlers\\KavrolCh"};

    const std::wstring thumbnailClassId = L"{4CAEF220-9C1F-4751-A571-B09C58CC354F}";
    const std::wstring thumbnailEntry = L"SystemFileAssociations\\.dst\\ShellEx\\" + ThumbnailEntry;

    ASSERT_EQ(RunProgram(L"reg.exe import \"" + install + L"\""), 0);
    for (const wchar_t* entry : entries) EXPECT_EQ(ReadString(entry, nullptr), classId) << entry;
    EXPECT_EQ(ReadString(thumbnailEntry, nullptr), thumbnailClassId);
    EXPECT_EQ(ReadString(L"SystemFileAssociations\\.zip\\ShellEx\\" + ThumbnailEntry, nullptr), L"(none)");
    ASSERT_EQ(RunProgram(L"reg.exe import \"" + uninstall + L"\""), 0);
    for (const wchar_t* entry : entries) EXPECT_EQ(ReadString(entry, nullptr), L"(none)") << entry;
    EXPECT_EQ(ReadString(thumbnailEntry, nullptr), L"(none)");
}

// Every key and value below a key of HKEY_CLASSES_ROOT, one line each, in enumeration order.
void DumpTree(HKEY parent, const std::wstring& name, std::wstring& out) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    out += L"[" + name + L"]\n";
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256] = {};
        DWORD nameLength = 256, type = 0;
        BYTE data[1024] = {};
        DWORD size = sizeof data;
        if (::RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        out += std::wstring(valueName) + L"=" + std::to_wstring(type) + L":" +
               std::wstring(reinterpret_cast<wchar_t*>(data), size / sizeof(wchar_t)) + L"\n";
    }
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t child[256] = {};
        DWORD length = 256;
        if (::RegEnumKeyExW(key, i, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.push_back(child);
    }
    for (const std::wstring& child : children) DumpTree(key, child, out);
    ::RegCloseKey(key);
}

std::wstring FileTypeEntries() {
    std::wstring out;
    DumpTree(HKEY_CLASSES_ROOT, L"SystemFileAssociations", out);
    return out;
}

TEST(Registration, Regsvr32AttachesTheThumbnailHandlerToEveryDrawableTypeAndDetachesItExactly) {
    ScratchFolder folder(L"Kavrol thumbnail reg test");
    const Path library = folder / L"KavrolCh.dll";
    ASSERT_TRUE(::CopyFileW((ProgramFolder() / L"KavrolCh.dll").c_str(), library.c_str(), FALSE));
    wchar_t shortPath[MAX_PATH * 4] = {};
    ASSERT_NE(::GetShortPathNameW(library.c_str(), shortPath, MAX_PATH * 4), 0u);
    const std::wstring thumbnailKey = L"CLSID\\{4CAEF220-9C1F-4751-A571-B09C58CC354F}";
    const std::wstring thumbnailClassId = L"{4CAEF220-9C1F-4751-A571-B09C58CC354F}";
    auto entryOf = [](const wchar_t* extension) {
        return std::wstring(L"SystemFileAssociations\\") + extension + L"\\ShellEx\\" + ThumbnailEntry;
    };

    // Another program's thumbnail handler for one type stays as it is, through both steps.
    const std::wstring foreignClassId = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
    HKEY foreign = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, entryOf(L".jef").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &foreign, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(foreign, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(foreignClassId.c_str()),
                     DWORD((foreignClassId.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(foreign);
    const std::wstring before = FileTypeEntries();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(RunProgram(L"regsvr32.exe /s \"" + library.wstring() + L"\""), 0);
        EXPECT_EQ(ReadString(thumbnailKey, nullptr), L"Kavrol Thumbnail Handler");
        EXPECT_EQ(ReadString(thumbnailKey + L"\\InprocServer32", nullptr), shortPath);
        EXPECT_EQ(ReadString(thumbnailKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
        for (const wchar_t* drawable : {L".dst", L".pes", L".pec", L".exp", L".hus", L".vip", L".t01", L".10o", L".kof",
                                        L".xxx", L".tap", L".phc", L".emd", L".sew", L".shv", L".stx", L".pcs"})
            EXPECT_EQ(ReadString(entryOf(drawable), nullptr), thumbnailClassId) << drawable;
        for (const wchar_t* undrawable : {L".zip", L".rar", L".blk", L".cnd", L".kdr"})
            EXPECT_EQ(RegQuery(entryOf(undrawable)), 1) << undrawable;
        EXPECT_EQ(ReadString(entryOf(L".jef"), nullptr), foreignClassId);
    }

    EXPECT_EQ(RunProgram(L"regsvr32.exe /s /u \"" + library.wstring() + L"\""), 0);
    EXPECT_EQ(RegQuery(thumbnailKey), 1);
    EXPECT_EQ(RegQuery(ClassKey), 1);
    EXPECT_EQ(FileTypeEntries(), before);

    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, entryOf(L".jef").c_str());
}

} // namespace
} // namespace kavrol::shelltest
