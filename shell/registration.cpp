#include "shell/registration.h"
#include "shell/module.h"
#include "shell/thumbnail_extensions.h"

#include <shlobj.h>

#include <string>

namespace kavrol::shell {

namespace {

enum class RowData { Description, ServerPath, Apartment };

struct RegistryRow {
    const wchar_t* SubKey;    // below CLSID\{class identifier}
    const wchar_t* ValueName; // nullptr: the key's default value
    RowData Data;
};

// Registration writes these rows of every class in order; unregistration deletes their
// keys in reverse.
constexpr RegistryRow Rows[] = {
    {L"", nullptr, RowData::Description},
    {L"\\InprocServer32", nullptr, RowData::ServerPath},
    {L"\\InprocServer32", L"ThreadingModel", RowData::Apartment},
};

struct ClassEntry {
    const wchar_t* ClassIdText;
    const wchar_t* Description;
};

constexpr ClassEntry Classes[] = {
    {ContextMenuClassIdText, ContextMenuDescription},
    {ThumbnailClassIdText, ThumbnailDescription},
};

std::wstring KeyOf(const ClassEntry& entry, const RegistryRow& row) {
    return std::wstring(L"CLSID\\") + entry.ClassIdText + row.SubKey;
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

std::wstring DataOf(const ClassEntry& entry, RowData data) {
    switch (data) {
    case RowData::Description: return entry.Description;
    case RowData::ServerPath: return ServerPath();
    case RowData::Apartment: return L"Apartment";
    }
    return {};
}

bool WriteString(const std::wstring& keyName, const wchar_t* valueName, const std::wstring& data) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG result = ::RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   DWORD((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

enum class EntryState { Missing, Ours, Foreign };

// Whether a type's thumbnail entry is absent, names this library's class, or names another.
EntryState StateOf(const std::wstring& keyName) {
    wchar_t data[64] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    LONG result = ::RegGetValueW(HKEY_CLASSES_ROOT, keyName.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &size);
    if (result == ERROR_FILE_NOT_FOUND) return EntryState::Missing; // no key, or a key naming no handler
    if (result != ERROR_SUCCESS) return EntryState::Foreign;
    return ::CompareStringOrdinal(data, -1, ThumbnailClassIdText, -1, TRUE) == CSTR_EQUAL ? EntryState::Ours
                                                                                         : EntryState::Foreign;
}

// Deletes a key when it has neither subkeys nor values.
void DeleteIfEmpty(const std::wstring& keyName) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD subKeys = 0, values = 0;
    LONG result = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                     nullptr, nullptr, nullptr);
    ::RegCloseKey(key);
    if (result == ERROR_SUCCESS && subKeys == 0 && values == 0) ::RegDeleteKeyW(HKEY_CLASSES_ROOT, keyName.c_str());
}

std::wstring TypeKey(std::string_view extension) {
    return L"SystemFileAssociations\\." + std::wstring(extension.begin(), extension.end());
}

std::wstring ThumbnailEntryKey(std::string_view extension) {
    return TypeKey(extension) + L"\\ShellEx\\" + ThumbnailHandlerEntryText;
}

// Explorer reads file-type entries once; this tells it to read them again.
void AnnounceTypeChange() { ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

} // namespace

HRESULT RegisterServer() {
    try {
        for (const ClassEntry& entry : Classes)
            for (const RegistryRow& row : Rows)
                if (!WriteString(KeyOf(entry, row), row.ValueName, DataOf(entry, row.Data))) return E_FAIL;
        for (std::string_view extension : ThumbnailExtensions()) {
            const std::wstring key = ThumbnailEntryKey(extension);
            if (StateOf(key) == EntryState::Foreign) continue;
            if (!WriteString(key, nullptr, ThumbnailClassIdText)) return E_FAIL;
        }
        AnnounceTypeChange();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT UnregisterServer() {
    try {
        bool ok = true;
        for (std::string_view extension : ThumbnailExtensions()) {
            const std::wstring key = ThumbnailEntryKey(extension);
            if (StateOf(key) != EntryState::Ours) continue;
            if (::RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS) {
                ok = false;
                continue;
            }
            DeleteIfEmpty(TypeKey(extension) + L"\\ShellEx");
            DeleteIfEmpty(TypeKey(extension));
        }
        for (const ClassEntry& entry : Classes) {
            std::wstring deleted;
            for (auto row = std::rbegin(Rows); row != std::rend(Rows); ++row) {
                const std::wstring key = KeyOf(entry, *row);
                if (key == deleted) continue; // several values of one key
                LONG result = ::RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
                if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) ok = false;
                deleted = key;
            }
        }
        AnnounceTypeChange();
        return ok ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace kavrol::shell
