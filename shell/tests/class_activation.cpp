// kavrol_class_activation: creates the menu and thumbnail handlers the way the shell does,
// through COM and the registry, and prints the path of the library each came from, one a
// line. Exits 1 when a class cannot be created or lacks its shell interface.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>

namespace {

constexpr CLSID MenuClassId = {0xdc8fafe3, 0xe47f, 0x4202, {0x80, 0x6b, 0xde, 0xfe, 0x3b, 0x13, 0x10, 0x32}};
constexpr CLSID ThumbnailClassId = {0x4caef220, 0x9c1f, 0x4751, {0xa5, 0x71, 0xb0, 0x9c, 0x58, 0xcc, 0x35, 0x4f}};
// IThumbnailProvider (MinGW's uuid library lacks it).
constexpr IID ThumbnailProviderId = {0xe357fccd, 0xa995, 0x4576, {0xb0, 0x1f, 0x23, 0x46, 0x30, 0x15, 0x4e, 0x96}};

// The library an object's code lives in: the module holding its first interface's table.
bool PrintLibraryOf(IUnknown* object) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              *reinterpret_cast<LPCWSTR*>(object), &module))
        return false;
    wchar_t path[MAX_PATH * 4] = {};
    if (::GetModuleFileNameW(module, path, MAX_PATH * 4) == 0) return false;
    std::printf("%ls\n", path);
    return true;
}

bool Create(const CLSID& classId, const IID& interfaceId, const char* name) {
    IUnknown* object = nullptr;
    HRESULT result = ::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, interfaceId,
                                        reinterpret_cast<void**>(&object));
    if (FAILED(result)) {
        std::fprintf(stderr, "kavrol_class_activation: %s: 0x%08lx\n", name, static_cast<unsigned long>(result));
        return false;
    }
    const bool printed = PrintLibraryOf(object);
    object->Release();
    return printed;
}

} // namespace

int main() {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    bool ok = Create(MenuClassId, IID_IContextMenu, "menu handler");
    ok = Create(ThumbnailClassId, ThumbnailProviderId, "thumbnail handler") && ok;
    ::CoUninitialize();
    return ok ? 0 : 1;
}
