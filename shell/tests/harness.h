// Plays Windows Explorer against KavrolCh.dll: loads a private copy of the library
// unregistered, creates the handler through its class factory, hands it a selection as a
// dropped-file list and reads back the menu it builds.
#pragma once

#include "core/file_system.h"
#include "core/types.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kavrol::shelltest {

// Holds one COM reference.
template <class T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T* adopted) : p_(adopted) {}
    ComRef(const ComRef& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComRef& operator=(ComRef other) {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComRef() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: releases what is held first.
    T** put() {
        *this = ComRef();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

private:
    T* p_ = nullptr;
};

// The folder of the running program (the build's bin folder, where KavrolCh.dll is).
Path ProgramFolder();
// A design of the shared corpus, e.g. CorpusFile("dst/emm__Embroidermodder.dst").
Path CorpusFile(const char* relative);

// A new, empty folder in the temp folder whose name starts with `stem`; removed with
// everything in it on destruction.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring& stem);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const Path& path() const { return path_; }
    Path operator/(const std::wstring& name) const { return path_ / name; }

private:
    Path path_;
};

void WriteFileBytes(const Path& path, const std::string& bytes);
std::string ReadFileBytes(const Path& path);

// The library loaded from a path (usually a private copy, so that it reads the settings
// file of its own folder); unloaded on destruction, after asking DllCanUnloadNow as COM
// does unless told not to ask.
class LoadedExtension {
public:
    explicit LoadedExtension(const Path& library, bool askBeforeUnloading = true);
    ~LoadedExtension();
    LoadedExtension(const LoadedExtension&) = delete;
    LoadedExtension& operator=(const LoadedExtension&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    HMODULE Module() const { return module_; }
    HRESULT GetClassObject(REFCLSID classId, REFIID interfaceId, void** object) const;
    HRESULT CanUnloadNow() const;
    // A new handler object through the class factory; empty on failure.
    ComRef<IContextMenu> CreateHandler() const;

private:
    HMODULE module_ = nullptr;
    bool askBeforeUnloading_;
    HRESULT(STDAPICALLTYPE* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow_)() = nullptr;
};

// A private copy of KavrolCh.dll (and of the stand-in KAVROL.EXE when asked) in a folder of
// its own, with KAVROL.INI holding `settings` unless that is empty; loaded.
class PrivateExtension {
public:
    explicit PrivateExtension(const std::string& settings = {}, const std::wstring& folderStem = L"kavrol module",
                              bool withApplication = false);
    const Path& Folder() const { return folder_.path(); }
    const LoadedExtension& Extension() const { return *extension_; }
    ComRef<IContextMenu> CreateHandler() const { return extension_->CreateHandler(); }

private:
    ScratchFolder folder_;
    std::unique_ptr<LoadedExtension> extension_;
};

// A data object that offers only a dropped-file list (CF_HDROP) of the given paths.
ComRef<IDataObject> MakeFileDrop(const std::vector<std::wstring>& files);
// A data object that offers nothing at all.
ComRef<IDataObject> MakeEmptyData();

struct MenuItemView {
    UINT Type = 0;  // MFT_SEPARATOR, MFT_BITMAP or MFT_STRING
    UINT Id = 0;
    std::wstring Text;
    HBITMAP Bitmap = nullptr;
};
std::vector<MenuItemView> ReadMenu(HMENU menu);

// The identifiers Explorer-like callers here hand out.
constexpr UINT FirstCommandId = 100;
constexpr UINT LastCommandId = 0x7FFF;

// A popup menu with "Open" and "Properties" into which the handler inserts at position 1.
struct ShellMenu {
    ShellMenu();
    ~ShellMenu();
    ShellMenu(const ShellMenu&) = delete;
    ShellMenu& operator=(const ShellMenu&) = delete;
    HMENU Menu = nullptr;
    HRESULT Result = E_FAIL;
    std::vector<MenuItemView> Items; // the whole menu after the call
};

// Initialize with one file, then QueryContextMenu; the handler must stay alive while the
// menu's bitmap is used.
HRESULT InitializeWith(IContextMenu* handler, const std::vector<std::wstring>& files);
void QueryMenu(IContextMenu* handler, ShellMenu& menu, UINT flags = CMF_NORMAL);

// A path named on a tool's command line: Wine hands over Linux paths as they were typed, and
// its drive Z: is the Linux root.
Path WineArgumentPath(const char* text);
// A handler of the library, initialized with the design named on a tool's command line; null
// (with a message naming the tool on stderr) when the handler refuses it.
ComRef<IContextMenu> HandlerForArgument(const PrivateExtension& library, const char* design, const char* tool);

// The command line the stand-in KAVROL.EXE writes to `record` when it has started (waits up
// to a minute for it).
std::wstring WaitForCommandLine(const Path& record);

// A picture as a binary PPM file (RGB), for comparison outside Wine.
void WritePpm(const Path& path, const Bitmap24& picture);

} // namespace kavrol::shelltest
