#include "shell/registration.h"
#include "shell/module.h"
#include "shell/thumbnail_extensions.h"

#include <shlobj.h>

#include <string>
#include <vector>

namespace kavrol::shell {

namespace {

struct ClassEntry {
    const wchar_t* ClassIdText;
    const wchar_t* Description;
};

constexpr ClassEntry Classes[] = {
    {ContextMenuClassIdText, ContextMenuDescription},
    {ThumbnailClassIdText, ThumbnailDescription},
};

constexpr const wchar_t* ClassesKey = L"Software\\Classes";
constexpr const wchar_t* ApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// The name of the menu handler's entry below a type's ContextMenuHandlers.
constexpr const wchar_t* MenuEntryName = L"KavrolCh";

// Every key is opened in the 64-bit view, which is what the 64-bit shell reads (on 32-bit
// Windows the flag is ignored). The class keys of a 32-bit library on 64-bit Windows are
// named by their place in that view, below Wow6432Node, where the system's redirection of
// 32-bit programs would put them: written so, they land there also where no redirection is
// done for the user's classes.
constexpr REGSAM SharedView = KEY_WOW64_64KEY;
constexpr const wchar_t* Classes64 = L"Software\\Classes\\CLSID";
constexpr const wchar_t* Classes32On64 = L"Software\\Classes\\Wow6432Node\\CLSID";

bool OnWow64() {
    BOOL wow64 = FALSE;
    return sizeof(void*) == 4 && ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

// The key that holds this library's class keys, and that of the library of the other
// bitness (nullptr on 32-bit Windows, which has none).
const wchar_t* OwnClassesKey() { return OnWow64() ? Classes32On64 : Classes64; }
const wchar_t* OtherClassesKey() {
    if (sizeof(void*) == 8) return Classes32On64;
    return OnWow64() ? Classes64 : nullptr;
}

HKEY RootOf(RegistrationScope scope) {
    return scope == RegistrationScope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

std::wstring ClassKey(const wchar_t* classesKey, const ClassEntry& entry) {
    return std::wstring(classesKey) + L"\\" + entry.ClassIdText;
}

// The library's path; the short form when it holds a space, as older hosts split the
// server path at the first blank.
std::wstring ServerPath() {
    std::wstring path = ModulePath().wstring();
    if (path.find(L' ') == std::wstring::npos) return path;
    std::wstring shortPath(path.size() + 1, L'\0');
    DWORD length = ::GetShortPathNameW(path.c_str(), shortPath.data(), DWORD(shortPath.size()));
    if (length == 0 || length >= shortPath.size()) return path;
    shortPath.resize(length);
    return shortPath;
}

bool WriteString(HKEY root, REGSAM view, const std::wstring& keyName, const wchar_t* valueName,
                 const std::wstring& data) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | view, nullptr,
                          &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG result = ::RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   DWORD((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, REGSAM view, const std::wstring& keyName) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, keyName.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

enum class EntryState { Missing, Ours, Foreign };

// Whether a handler entry (a key whose default value names a class) is absent or names no
// class, names the given class, or names another.
EntryState StateOf(HKEY root, const std::wstring& keyName, const wchar_t* classIdText) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, keyName.c_str(), 0, KEY_QUERY_VALUE | SharedView, &key) != ERROR_SUCCESS)
        return EntryState::Missing;
    wchar_t data[64] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    LONG result = ::RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, data, &size);
    ::RegCloseKey(key);
    if (result == ERROR_FILE_NOT_FOUND) return EntryState::Missing; // no key, or a key naming no handler
    if (result != ERROR_SUCCESS) return EntryState::Foreign;        // too long for a class, or not text
    if (data[0] == L'\0') return EntryState::Missing;
    return ::CompareStringOrdinal(data, -1, classIdText, -1, TRUE) == CSTR_EQUAL ? EntryState::Ours
                                                                                : EntryState::Foreign;
}

// Deletes a key when it has neither subkeys nor values.
void DeleteIfEmpty(HKEY root, const std::wstring& keyName) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, keyName.c_str(), 0, KEY_READ | SharedView, &key) != ERROR_SUCCESS) return;
    DWORD subKeys = 0, values = 0;
    LONG result = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                     nullptr, nullptr, nullptr);
    ::RegCloseKey(key);
    if (result == ERROR_SUCCESS && subKeys == 0 && values == 0) ::RegDeleteKeyExW(root, keyName.c_str(), SharedView, 0);
}

std::wstring TypeKey(std::string_view extension) {
    return std::wstring(ClassesKey) + L"\\SystemFileAssociations\\." + std::wstring(extension.begin(), extension.end());
}

// One file-type entry: the key that names a handler class, and the keys above it up to the
// type's own, which are removed with it when nothing else is left in them.
struct TypeEntry {
    std::wstring Key;
    std::vector<std::wstring> Parents; // innermost first
    const wchar_t* ClassIdText;
};

std::vector<TypeEntry> TypeEntries() {
    std::vector<TypeEntry> entries;
    for (std::string_view extension : ThumbnailExtensions()) {
        const std::wstring type = TypeKey(extension);
        entries.push_back({type + L"\\ShellEx\\" + ThumbnailHandlerEntryText, {type + L"\\ShellEx", type},
                           ThumbnailClassIdText});
    }
    for (std::string_view extension : MenuExtensions()) {
        const std::wstring type = TypeKey(extension);
        const std::wstring handlers = type + L"\\shellex\\ContextMenuHandlers";
        entries.push_back(
            {handlers + L"\\" + MenuEntryName, {handlers, type + L"\\shellex", type}, ContextMenuClassIdText});
    }
    return entries;
}

// Whether another program's entry is in the way: in the scope's own keys, and for a per-user
// registration also in the machine's, which applies to the user unless hidden by a user entry.
bool ForeignEntry(RegistrationScope scope, const TypeEntry& entry) {
    if (StateOf(RootOf(scope), entry.Key, entry.ClassIdText) == EntryState::Foreign) return true;
    return scope == RegistrationScope::User &&
           StateOf(HKEY_LOCAL_MACHINE, entry.Key, entry.ClassIdText) == EntryState::Foreign;
}

// Explorer reads file-type entries once; this tells it to read them again.
void AnnounceTypeChange() { ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

HRESULT Register(RegistrationScope scope) {
    const HKEY root = RootOf(scope);
    const std::wstring server = ServerPath();
    for (const ClassEntry& entry : Classes) {
        const std::wstring key = ClassKey(OwnClassesKey(), entry);
        if (!WriteString(root, SharedView, key, nullptr, entry.Description) ||
            !WriteString(root, SharedView, key + L"\\InprocServer32", nullptr, server) ||
            !WriteString(root, SharedView, key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"))
            return E_FAIL;
    }
    for (const ClassEntry& entry : Classes)
        if (!WriteString(root, SharedView, ApprovedKey, entry.ClassIdText, entry.Description)) return E_FAIL;
    for (const TypeEntry& entry : TypeEntries()) {
        if (ForeignEntry(scope, entry)) continue;
        if (!WriteString(root, SharedView, entry.Key, nullptr, entry.ClassIdText)) return E_FAIL;
    }
    return S_OK;
}

HRESULT Unregister(RegistrationScope scope) {
    const HKEY root = RootOf(scope);
    bool ok = true;
    HKEY classes = nullptr;
    if (::RegOpenKeyExW(root, OwnClassesKey(), 0, KEY_READ | KEY_WRITE | DELETE | SharedView, &classes) ==
        ERROR_SUCCESS) {
        for (const ClassEntry& entry : Classes) {
            LONG result = ::RegDeleteTreeW(classes, entry.ClassIdText);
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) ok = false;
        }
        ::RegCloseKey(classes);
    }
    // A user's keys above the class keys are the registration's own when nothing else is in
    // them; the machine's belong to the system.
    if (scope == RegistrationScope::User) {
        DeleteIfEmpty(root, OwnClassesKey());
        if (OnWow64() || sizeof(void*) == 8) DeleteIfEmpty(root, L"Software\\Classes\\Wow6432Node");
    }
    // The library of the other bitness shares the file-type entries and approvals.
    if (const wchar_t* other = OtherClassesKey())
        for (const ClassEntry& entry : Classes)
            if (KeyExists(root, SharedView, ClassKey(other, entry) + L"\\InprocServer32")) return ok ? S_OK : E_FAIL;

    HKEY approved = nullptr;
    if (::RegOpenKeyExW(root, ApprovedKey, 0, KEY_SET_VALUE | SharedView, &approved) == ERROR_SUCCESS) {
        for (const ClassEntry& entry : Classes) {
            LONG result = ::RegDeleteValueW(approved, entry.ClassIdText);
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) ok = false;
        }
        ::RegCloseKey(approved);
        if (scope == RegistrationScope::User) {
            DeleteIfEmpty(root, ApprovedKey);
            DeleteIfEmpty(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions");
        }
    }
    for (const TypeEntry& entry : TypeEntries()) {
        if (StateOf(root, entry.Key, entry.ClassIdText) != EntryState::Ours) continue;
        if (::RegDeleteKeyExW(root, entry.Key.c_str(), SharedView, 0) != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        for (const std::wstring& parent : entry.Parents) DeleteIfEmpty(root, parent);
    }
    return ok ? S_OK : E_FAIL;
}

} // namespace

HRESULT RegisterServer(RegistrationScope scope) {
    HRESULT result = E_FAIL;
    try {
        result = Register(scope);
    } catch (...) {
        result = E_FAIL;
    }
    AnnounceTypeChange();
    return result;
}

HRESULT UnregisterServer(RegistrationScope scope) {
    HRESULT result = E_FAIL;
    try {
        result = Unregister(scope);
    } catch (...) {
        result = E_FAIL;
    }
    AnnounceTypeChange();
    return result;
}

} // namespace kavrol::shell
