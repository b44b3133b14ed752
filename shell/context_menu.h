// The context-menu handler object that Explorer creates for a right-clicked design file.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <string>
#include <vector>

namespace kavrol::shell {

class TKavrolContextMenu final : public IShellExtInit, public IContextMenu {
public:
    TKavrolContextMenu();
    ~TKavrolContextMenu();
    TKavrolContextMenu(const TKavrolContextMenu&) = delete;
    TKavrolContextMenu& operator=(const TKavrolContextMenu&) = delete;

    // IUnknown (one reference count for both interfaces)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IShellExtInit: keeps the one selected file.
    HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY programKey) override;

    // IContextMenu
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                               UINT flags) override;
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* command) override;
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR offset, UINT kind, UINT* reserved, CHAR* buffer,
                                               UINT bufferSize) override;

private:
    std::atomic<ULONG> references_{1};
    // The selected file, whole and as the shell gave it (wide, so any file name works;
    // paths longer than MAX_PATH are kept in full).
    std::wstring fileName_;
    // Bitmaps handed to menus; they must outlive the menu, so they go with this object.
    std::vector<HBITMAP> menuBitmaps_;
};

} // namespace kavrol::shell
