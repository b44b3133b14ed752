/*
 * Builds a throwaway copy of the shell extension in a folder of its own, drives it through the COM
 * calls Explorer would make and reads back the menu it filled. PrivateExtension puts the library
 * and its settings in place, then loads it through LoadedExtension, which calls the exported
 * functions directly. A handler from CreateHandler gets its selection from InitializeWith, by way
 * of the data object defined here, and is then asked for its items by QueryMenu. Handlers run code
 * in the loaded library, so they must be released before the PrivateExtension goes.
 */
#include "harness.h"

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace kavrol::shelltest {

Path ProgramFolder() {
    wchar_t name[MAX_PATH * 4] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, name, DWORD(std::size(name)));
    return Path(std::wstring(name, length)).parent_path();
}

Path CorpusFile(const char* relative) { return Path(KAVROL_CORPUS_DIR) / relative; }

// CreateDirectoryW fails when the name exists, so a success means that the folder is new and
// belongs to this object alone. The process id and a random number below 1000000 keep parallel
// runs apart; a clash costs one of the 100 attempts.
ScratchFolder::ScratchFolder(const std::wstring& stem) {
    std::random_device entropy;
    const Path base = TempFolder();
    for (int attempt = 0; attempt < 100; ++attempt) {
        Path candidate = base / (stem + L" " + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(entropy() % 1000000));
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            // The canonical long form, as the system reports module and file paths.
            wchar_t longName[MAX_PATH * 4] = {};
            DWORD length = ::GetLongPathNameW(candidate.c_str(), longName, DWORD(std::size(longName)));
            path_ = length ? Path(std::wstring(longName, length)) : candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

// With the error_code overload, a file that cannot be deleted leaves the folder behind instead of
// throwing out of a destructor.
ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFileBytes(const Path& path, const std::string& bytes) {
    // Binary mode keeps a newline from turning into two bytes. A failed open leaves the stream in
    // error, so the check after the write catches that too.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFileBytes(const Path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A failed load leaves module_ null and a missing export leaves its pointer null; neither throws.
// The calls then answer E_NOTIMPL, and PrivateExtension checks Loaded() itself.
LoadedExtension::LoadedExtension(const Path& library, bool askBeforeUnloading)
    : askBeforeUnloading_(askBeforeUnloading) {
    module_ = ::LoadLibraryW(library.c_str());
    if (!module_) return;
    getClassObject_ = reinterpret_cast<decltype(getClassObject_)>(
        reinterpret_cast<void*>(::GetProcAddress(module_, "DllGetClassObject")));
    canUnloadNow_ = reinterpret_cast<decltype(canUnloadNow_)>(
        reinterpret_cast<void*>(::GetProcAddress(module_, "DllCanUnloadNow")));
}

LoadedExtension::~LoadedExtension() {
    if (!module_) return;
    // COM asks this before it unloads a library, so the question comes while the module is still
    // mapped; the answer is ignored.
    if (askBeforeUnloading_) CanUnloadNow();
    ::FreeLibrary(module_);
}

HRESULT LoadedExtension::GetClassObject(REFCLSID classId, REFIID interfaceId, void** object) const {
    return getClassObject_ ? getClassObject_(classId, interfaceId, object) : E_NOTIMPL;
}

HRESULT LoadedExtension::CanUnloadNow() const { return canUnloadNow_ ? canUnloadNow_() : E_NOTIMPL; }

ComRef<IContextMenu> LoadedExtension::CreateHandler() const {
    static constexpr CLSID classId = {0xdc8fafe3, 0xe47f, 0x4202, {0x80, 0x6b, 0xde, 0xfe, 0x3b, 0x13, 0x10, 0x32}};
    ComRef<IClassFactory> factory;
    ComRef<IContextMenu> handler;
    if (SUCCEEDED(GetClassObject(classId, IID_IClassFactory, factory.put_void())))
        factory->CreateInstance(nullptr, IID_IContextMenu, handler.put_void());
    return handler;
}

PrivateExtension::PrivateExtension(const std::string& settings, const std::wstring& folderStem,
                                   bool withApplication)
    : folder_(folderStem) {
    const Path library = folder_ / L"KavrolCh.dll";
    if (!::CopyFileW((ProgramFolder() / L"KavrolCh.dll").c_str(), library.c_str(), FALSE))
        throw std::runtime_error("cannot copy KavrolCh.dll");
    if (withApplication &&
        !::CopyFileW((ProgramFolder() / L"kavrol_fake_app.exe").c_str(), (folder_ / L"KAVROL.EXE").c_str(), FALSE))
        throw std::runtime_error("cannot copy the stand-in KAVROL.EXE");
    // The settings have to be in place before the library is loaded, so that it finds them however
    // early it reads them. An empty text creates no file.
    if (!settings.empty()) WriteFileBytes(folder_ / L"KAVROL.INI", settings);
    extension_ = std::make_unique<LoadedExtension>(library);
    if (!extension_->Loaded()) throw std::runtime_error("cannot load the copy of KavrolCh.dll");
}

namespace {

// Answers GetData for CF_HDROP with a fresh DROPFILES block (wide names) when it has files
// to offer; everything else is refused.
class FileDropData final : public IDataObject {
public:
    FileDropData(std::vector<std::wstring> files, bool offersDrop) : files_(std::move(files)), offersDrop_(offersDrop) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied out first, because references_ no longer exists once the object has
        // deleted itself.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        // The names form a list closed by an empty name. For one file "a.dst" that is 5 + 1 + 1 =
        // 7 characters; GMEM_ZEROINIT supplies the closing zero. Without files two zeros are
        // reserved, so the list is just empty.
        std::size_t characters = 1; // the closing empty name
        for (const std::wstring& file : files_) characters += file.size() + 1;
        if (files_.empty()) characters = 2;
        HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + characters * sizeof(wchar_t));
        if (!block) return E_OUTOFMEMORY;
        auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
        // An offset from the start of the block, not a pointer.
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        auto* names = reinterpret_cast<wchar_t*>(drop + 1);
        for (const std::wstring& file : files_) {
            std::memcpy(names, file.c_str(), (file.size() + 1) * sizeof(wchar_t));
            names += file.size() + 1;
        }
        ::GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        // A null here means the receiver owns the block and frees it with ReleaseStgMedium, so
        // each GetData has to allocate a new one.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        // tymed is a set of bits, so a caller accepting several media is served as long as global
        // memory is among them.
        if (!offersDrop_ || !format || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::atomic<ULONG> references_{1};
    std::vector<std::wstring> files_;
    bool offersDrop_;
};

} // namespace

ComRef<IDataObject> MakeFileDrop(const std::vector<std::wstring>& files) {
    return ComRef<IDataObject>(new FileDropData(files, true));
}

// Unlike MakeFileDrop({}), which delivers a list with no names in it, this object refuses the
// format itself with DV_E_FORMATETC.
ComRef<IDataObject> MakeEmptyData() { return ComRef<IDataObject>(new FileDropData({}, false)); }

std::vector<MenuItemView> ReadMenu(HMENU menu) {
    std::vector<MenuItemView> items;
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_BITMAP;
        ::GetMenuItemInfoW(menu, UINT(i), TRUE, &info);
        MenuItemView item;
        item.Id = info.wID;
        item.Type = info.fType & (MFT_SEPARATOR | MFT_BITMAP);
        // MFT_STRING is zero and cannot be tested as a flag, so an item that is neither separator
        // nor bitmap counts as text.
        if (item.Type == 0) item.Type = MFT_STRING;
        if (item.Type == MFT_BITMAP) {
            // An item inserted with MF_BITMAP keeps its bitmap handle as the item's data.
            MENUITEMINFOW typeInfo = {};
            typeInfo.cbSize = sizeof typeInfo;
            typeInfo.fMask = MIIM_TYPE;
            ::GetMenuItemInfoW(menu, UINT(i), TRUE, &typeInfo);
            item.Bitmap = reinterpret_cast<HBITMAP>(typeInfo.dwTypeData);
            if (!item.Bitmap) item.Bitmap = info.hbmpItem;
        } else if (item.Type == MFT_STRING) {
            wchar_t text[1024] = {};
            int length = ::GetMenuStringW(menu, UINT(i), text, int(std::size(text)), MF_BYPOSITION);
            item.Text.assign(text, length > 0 ? std::size_t(length) : 0);
        }
        items.push_back(item);
    }
    return items;
}

ShellMenu::ShellMenu() {
    Menu = ::CreatePopupMenu();
    ::AppendMenuW(Menu, MF_STRING, 1, L"Open");
    ::AppendMenuW(Menu, MF_STRING, 2, L"Properties");
}

ShellMenu::~ShellMenu() {
    if (Menu) ::DestroyMenu(Menu);
}

HRESULT InitializeWith(IContextMenu* handler, const std::vector<std::wstring>& files) {
    ComRef<IShellExtInit> init;
    HRESULT result = handler->QueryInterface(IID_IShellExtInit, init.put_void());
    if (FAILED(result)) return result;
    // The data object is let go on return. A handler that needs the names later has to copy them
    // or take its own reference during Initialize.
    ComRef<IDataObject> data = MakeFileDrop(files);
    return init->Initialize(nullptr, data.get(), nullptr);
}

Path WineArgumentPath(const char* text) {
    std::string path = text;
    // Wine maps drive Z: to the root of the host's file system by default: "/tmp/a.dst" becomes
    // "Z:/tmp/a.dst".
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return Path(path);
}

ComRef<IContextMenu> HandlerForArgument(const PrivateExtension& library, const char* design, const char* tool) {
    ComRef<IContextMenu> handler = library.CreateHandler();
    if (!handler || FAILED(InitializeWith(handler.get(), {WineArgumentPath(design).wstring()}))) {
        std::fprintf(stderr, "%s: the handler refused %s\n", tool, design);
        return {};
    }
    return handler;
}

void QueryMenu(IContextMenu* handler, ShellMenu& menu, UINT flags) {
    // Position 1 puts the new items between Open and Properties. The menu is read back whatever
    // the result, so a refused call can be checked for having inserted nothing.
    menu.Result = handler->QueryContextMenu(menu.Menu, 1, FirstCommandId, LastCommandId, flags);
    menu.Items = ReadMenu(menu.Menu);
}

void WritePpm(const Path& path, const Bitmap24& picture) {
    std::string bytes = "P6\n" + std::to_string(picture.Width) + " " + std::to_string(picture.Height) + "\n255\n";
    for (std::int32_t y = 0; y < picture.Height; ++y)
        for (std::int32_t x = 0; x < picture.Width; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            // PPM wants red, green, blue, while the picture stores blue first.
            bytes += char(p[2]);
            bytes += char(p[1]);
            bytes += char(p[0]);
        }
    WriteFileBytes(path, bytes);
}

std::wstring WaitForCommandLine(const Path& record) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The recording program writes under another name and renames at the end, so the file is
    // complete as soon as it exists. After 60 seconds a plain message is returned in place of the
    // command line, not an exception.
    while (::GetFileAttributesW(record.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (std::chrono::steady_clock::now() > deadline) return L"(the application never started)";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string bytes = ReadFileBytes(record);
    // No terminator is stored, so the length comes from the byte count, two bytes per character.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

} // namespace kavrol::shelltest
