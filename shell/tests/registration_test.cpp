// Registration through the system's own tool, regsvr32, read back with reg query and the
// registry functions.
#include "harness.h"

#include <gtest/gtest.h>

namespace kavrol::shelltest {
namespace {

// Relative to the classes root: the first test reads it below HKEY_CLASSES_ROOT, and Entries puts
// Classes in front of it to read it below one particular root.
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
    // The command line is passed by value and through data() because CreateProcessW may write into
    // the buffer it is given.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return -1;
    ::WaitForSingleObject(process.hProcess, 120000);
    // Stays 1, a failure, if the exit code cannot be read. A program still running after the
    // two-minute wait yields STILL_ACTIVE (259), which is not 0 either, so a hung tool does not
    // pass for a success.
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return long(code);
}

// reg.exe exits with 0 when the key exists and 1 when it does not, so the tests use the result as
// a check for presence.
long RegQuery(const std::wstring& key) { return RunProgram(L"reg.exe query \"HKCR\\" + key + L"\" /s"); }

// A string value of a key below HKEY_CLASSES_ROOT ("" for the default value); "(none)" when missing.
std::wstring ReadString(const std::wstring& key, const wchar_t* valueName) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    // The type filter makes a value of another type fail like a missing one, so "(none)" also
    // stands for a value that is not REG_SZ. The size goes in as bytes, not characters.
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), valueName, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"(none)";
    return data;
}

// Direct children of one key only; a default value that has been set counts among the values.
struct KeyCounts {
    DWORD SubKeys = 0, Values = 0;
};
KeyCounts Count(const std::wstring& key) {
    KeyCounts counts;
    HKEY handle = nullptr;
    // 99 matches none of the expected counts. Zeros would let a missing server key pass the check
    // for no subkeys.
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {99, 99};
    ::RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &counts.SubKeys, nullptr, nullptr, &counts.Values, nullptr,
                       nullptr, nullptr, nullptr);
    ::RegCloseKey(handle);
    return counts;
}

// Copies the library to a path with a space, registers it twice and checks the keys after each
// round, then adds a file type's entry by hand and unregisters. The class keys must be gone and
// the added entry unchanged.
TEST(Registration, Regsvr32WritesTheClassKeysAndRemovesExactlyThose) {
    ScratchFolder folder(L"Kavrol reg test");
    const Path library = folder / L"KavrolCh.dll";
    ASSERT_TRUE(::CopyFileW((ProgramFolder() / L"KavrolCh.dll").c_str(), library.c_str(), FALSE));
    // Without a space in the long path, the check below that the stored path has none would prove
    // nothing.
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
        // The class key holds its default value and the one subkey InprocServer32; that subkey
        // holds its default value and ThreadingModel, which makes two values and no subkeys. A
        // leftover from the second registration would raise a count.
        EXPECT_EQ(classCounts.SubKeys, 1u);
        EXPECT_EQ(classCounts.Values, 1u);
        EXPECT_EQ(serverCounts.SubKeys, 0u);
        EXPECT_EQ(serverCounts.Values, 2u);
    }

    HKEY entry = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, HandlerEntryKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &entry,
                                nullptr),
              ERROR_SUCCESS);
    // The size given for a REG_SZ value is in bytes and includes the terminator: 38 characters
    // with the braces make (38 + 1) * 2 = 78 bytes.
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

// Every key and value below a key, one line each, in enumeration order ("" when missing).
void DumpTree(HKEY parent, const std::wstring& name, std::wstring& out) {
    // Works depth first: the key's own line, its values, then each subkey in the same form. A key
    // without values still adds its bracketed line, so a dump also shows empty keys.
    HKEY key = nullptr;
    if (::RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    out += L"[" + name + L"]\n";
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256] = {};
        // Both lengths are set anew on each pass, because the call replaces the buffer sizes with
        // the lengths it found.
        DWORD nameLength = 256, type = 0;
        BYTE data[1024] = {};
        DWORD size = sizeof data;
        if (::RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        // The type number is part of the line, so a changed type shows even when the data is
        // equal. A REG_SZ default value has an empty name and type 1, so its line starts with
        // "=1:". Data is taken as wide characters, size / 2 of them, including a stored
        // terminator.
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

// Both HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER have this branch, and HKEY_CLASSES_ROOT shows the
// two merged; reading it below a given root tells which of them was written.
const std::wstring Classes = L"Software\\Classes\\";
const std::wstring Approved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const std::wstring MenuClassId = L"{DC8FAFE3-E47F-4202-806B-DEFE3B131032}";
const std::wstring ThumbnailClassId = L"{4CAEF220-9C1F-4751-A571-B09C58CC354F}";
// Differs from both of the library's classes, so an entry holding it is known to be the planted
// one.
const std::wstring ForeignClassId = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";

// What registration may touch: the file-type entries, the approvals and the library's classes.
std::wstring Entries(HKEY root) {
    // The order is fixed, so two results can be compared as plain text to see whether anything in
    // these places changed.
    std::wstring out;
    DumpTree(root, Classes + L"SystemFileAssociations", out);
    DumpTree(root, Approved, out);
    DumpTree(root, Classes + ClassKey, out);
    DumpTree(root, Classes + L"CLSID\\" + ThumbnailClassId, out);
    return out;
}

// Like ReadString, but for a chosen root. A missing value gives "(none)" here too, so two missing
// values compare equal.
std::wstring Read(HKEY root, const std::wstring& key, const wchar_t* valueName) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (::RegGetValueW(root, key.c_str(), valueName, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"(none)";
    return data;
}

// Creates the key with any missing parents and sets its default value. A failed ASSERT leaves only
// this function; the calling test is marked failed but runs on.
void Plant(HKEY root, const std::wstring& key, const std::wstring& classId) {
    HKEY handle = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr), ERROR_SUCCESS);
    ::RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(classId.c_str()),
                     DWORD((classId.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
}

std::wstring TypeKey(const wchar_t* extension) { return Classes + L"SystemFileAssociations\\" + extension; }
// Registry key names ignore case, so "ShellEx" here and "shellex" in the menu entry name the same
// key.
std::wstring ThumbnailEntryOf(const wchar_t* extension) {
    return TypeKey(extension) + L"\\ShellEx\\" + ThumbnailEntry;
}
std::wstring MenuEntryOf(const wchar_t* extension) {
    return TypeKey(extension) + L"\\shellex\\ContextMenuHandlers\\KavrolCh";
}

// Per machine through DllRegisterServer, per user through DllInstall. The keys are read as
// keys below each root: Wine activates classes from the machine's keys only.
struct Scope {
    const wchar_t* Name;
    // Root is where this scope's registration writes; Other is the opposite root, which must read
    // the same before and after.
    HKEY Root, Other;
    // With /n and /i:user, regsvr32 skips DllRegisterServer and calls DllInstall with the text
    // "user"; /u turns either way into removal.
    const wchar_t* RegisterSwitches;
    const wchar_t* UnregisterSwitches;
    // Whether a type whose entry names another class in the other root still gets ours: per
    // machine yes (a user's own entry keeps hiding it), per user no (it would hide the machine's).
    bool WritesOverOtherRoot;
};
const Scope Scopes[] = {
    {L"machine", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, L"/s", L"/s /u", true},
    {L"user", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, L"/s /n /i:user", L"/s /u /n /i:user", false},
};

TEST(Registration, AttachesTheHandlersToTheDesignTypesLeavingOtherProgramsEntriesAlone) {
    ScratchFolder folder(L"Kavrol thumbnail reg test");
    const Path library = folder / L"KavrolCh.dll";
    ASSERT_TRUE(::CopyFileW((ProgramFolder() / L"KavrolCh.dll").c_str(), library.c_str(), FALSE));
    wchar_t shortPath[MAX_PATH * 4] = {};
    ASSERT_NE(::GetShortPathNameW(library.c_str(), shortPath, MAX_PATH * 4), 0u);

    // .jef is left out here and .pes from the menu types, because those are the entries planted
    // for another program; they are checked on their own below.
    const wchar_t* thumbnailTypes[] = {L".dst", L".pes", L".pec", L".exp", L".hus", L".vip", L".t01", L".10o", L".kof",
                                       L".xxx", L".tap", L".phc", L".emd", L".sew", L".shv", L".stx", L".pcs"};
    const wchar_t* menuTypes[] = {L".dst", L".jef", L".exp", L".hus", L".10o", L".blk", L".cnd", L".kof", L".pcm"};
    const wchar_t* menuOnlyTypes[] = {L".blk", L".cnd"};
    const wchar_t* neitherTypes[] = {L".zip", L".rar", L".kdr"};

    // The planted keys are deleted at the end of each pass. The second scope swaps the two roots,
    // so leftovers would land in the snapshots and expectations of the next one.
    for (const Scope& scope : Scopes) {
        SCOPED_TRACE(scope.Name);
        // Other programs' handlers: a thumbnail and a menu entry in the scope's own keys, and
        // a thumbnail entry in the other root's.
        Plant(scope.Root, ThumbnailEntryOf(L".jef"), ForeignClassId);
        Plant(scope.Root, MenuEntryOf(L".pes"), ForeignClassId);
        Plant(scope.Other, ThumbnailEntryOf(L".dst"), ForeignClassId);
        // Taken after planting, so the comparison at the end also requires the other programs'
        // entries to survive.
        const std::wstring before = Entries(scope.Root), otherBefore = Entries(scope.Other);

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(RunProgram(std::wstring(L"regsvr32.exe ") + scope.RegisterSwitches + L" \"" + library.wstring() +
                                 L"\""),
                      0);
            for (const std::wstring& classId : {MenuClassId, ThumbnailClassId}) {
                const std::wstring key = Classes + L"CLSID\\" + classId;
                // Comes before the comparison with the approval below, which would hold just as
                // well if both values were missing.
                EXPECT_NE(Read(scope.Root, key, nullptr), L"(none)") << classId;
                EXPECT_EQ(Read(scope.Root, key + L"\\InprocServer32", nullptr), shortPath) << classId;
                EXPECT_EQ(Read(scope.Root, key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment") << classId;
                // An approval is a value named after the class id, and its text must equal the
                // class's default value.
                EXPECT_EQ(Read(scope.Root, Approved, classId.c_str()), Read(scope.Root, key, nullptr)) << classId;
            }
            for (const wchar_t* type : thumbnailTypes) {
                // Only .dst has a foreign entry in the other root. For the machine scope
                // WritesOverOtherRoot is true, so .dst must name the library's class; for the user
                // scope it is false, so .dst must have no entry.
                const bool hidden = std::wstring(type) == L".dst" && !scope.WritesOverOtherRoot;
                EXPECT_EQ(Read(scope.Root, ThumbnailEntryOf(type), nullptr), hidden ? L"(none)" : ThumbnailClassId)
                    << type;
            }
            for (const wchar_t* type : menuTypes)
                EXPECT_EQ(Read(scope.Root, MenuEntryOf(type), nullptr), MenuClassId) << type;
            for (const wchar_t* type : menuOnlyTypes)
                EXPECT_EQ(Read(scope.Root, ThumbnailEntryOf(type), nullptr), L"(none)") << type;
            // The type's whole key must be absent, not just the handler entries below it.
            for (const wchar_t* type : neitherTypes) {
                HKEY key = nullptr;
                EXPECT_NE(::RegOpenKeyExW(scope.Root, TypeKey(type).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
                    << type;
            }
            EXPECT_EQ(Read(scope.Root, ThumbnailEntryOf(L".jef"), nullptr), ForeignClassId);
            EXPECT_EQ(Read(scope.Root, MenuEntryOf(L".pes"), nullptr), ForeignClassId);
            EXPECT_EQ(Entries(scope.Other), otherBefore);
        }

        EXPECT_EQ(RunProgram(std::wstring(L"regsvr32.exe ") + scope.UnregisterSwitches + L" \"" + library.wstring() +
                             L"\""),
                  0);
        // Equal dumps mean more than removed values: an empty key left behind would still add its
        // line and fail here.
        EXPECT_EQ(Entries(scope.Root), before);
        EXPECT_EQ(Entries(scope.Other), otherBefore);

        ::RegDeleteTreeW(scope.Root, TypeKey(L".jef").c_str());
        ::RegDeleteTreeW(scope.Root, TypeKey(L".pes").c_str());
        ::RegDeleteTreeW(scope.Other, TypeKey(L".dst").c_str());
    }
}

} // namespace
} // namespace kavrol::shelltest
