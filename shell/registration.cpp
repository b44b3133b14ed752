#include "shell/registration.h"
#include "shell/module.h"

#include <string>

namespace kavrol::shell {

namespace {

enum class RowData { Description, ServerPath, Apartment };

struct RegistryRow {
    const wchar_t* SubKey;    // below CLSID\{class identifier}
    const wchar_t* ValueName; // nullptr: the key's default value
    RowData Data;
};

// Registration writes these rows in order; unregistration deletes their keys in reverse.
constexpr RegistryRow Rows[] = {
    {L"", nullptr, RowData::Description},
    {L"\\InprocServer32", nullptr, RowData::ServerPath},
    {L"\\InprocServer32", L"ThreadingModel", RowData::Apartment},
};

std::wstring KeyOf(const RegistryRow& row) {
    return std::wstring(L"CLSID\\") + ContextMenuClassIdText + row.SubKey;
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

std::wstring DataOf(RowData data) {
    switch (data) {
    case RowData::Description: return ContextMenuDescription;
    case RowData::ServerPath: return ServerPath();
    case RowData::Apartment: return L"Apartment";
    }
    return {};
}

bool WriteRow(const RegistryRow& row) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, KeyOf(row).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring data = DataOf(row.Data);
    LONG result = ::RegSetValueExW(key, row.ValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   DWORD((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

} // namespace

HRESULT RegisterServer() {
    try {
        for (const RegistryRow& row : Rows)
            if (!WriteRow(row)) return E_FAIL;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT UnregisterServer() {
    try {
        bool ok = true;
        std::wstring deleted;
        for (auto row = std::rbegin(Rows); row != std::rend(Rows); ++row) {
            const std::wstring key = KeyOf(*row);
            if (key == deleted) continue; // several values of one key
            LONG result = ::RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) ok = false;
            deleted = key;
        }
        return ok ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace kavrol::shell
