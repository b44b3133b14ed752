/*
 * Serves one right-click on a design file. Initialize must succeed first: it stores the file name
 * that QueryContextMenu and InvokeCommand work from, and both fail while it is empty.
 * QueryContextMenu renders the design on the worker thread, turns the result or a fallback icon
 * into a bitmap and inserts the menu items around it; InvokeCommand then opens the same file in
 * the main application. The COM methods catch exceptions and return an error code, because none
 * may cross into the host.
 */
#include "shell/context_menu.h"
#include "shell/bitmap.h"
#include "shell/error_message.h"
#include "shell/fallback_icon_win32.h"
#include "shell/menu_layout.h"
#include "shell/module.h"
#include "shell/process.h"
#include "shell/worker_thread.h"

#include "engine/pipeline.h"
#include "preview/menu_text.h"
#include "preview/settings.h"

#include <shellapi.h>

namespace kavrol::shell {

namespace {

// The items inserted are the command offsets 0..3; any of them opens the design.
constexpr UINT_PTR LastCommandOffset = 3;

// A menu handler reports its item count in the code part of a success result: 4 items give the
// value 4, and 0 is plain S_OK.
HRESULT CommandsUsed(UINT count) { return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, count); }

// Releases a storage medium however the function that holds it is left.
class MediumGuard {
public:
    explicit MediumGuard(STGMEDIUM& medium) : medium_(medium) {}
    ~MediumGuard() { ::ReleaseStgMedium(&medium_); }
    MediumGuard(const MediumGuard&) = delete;
    MediumGuard& operator=(const MediumGuard&) = delete;

private:
    STGMEDIUM& medium_;
};

} // namespace

TKavrolContextMenu::TKavrolContextMenu() { ModuleAddRef(); }

// The module reference goes last, since it keeps the library loaded while the object still has
// work to do.
TKavrolContextMenu::~TKavrolContextMenu() {
    for (HBITMAP bitmap : menuBitmaps_) ::DeleteObject(bitmap);
    ModuleRelease();
}

HRESULT STDMETHODCALLTYPE TKavrolContextMenu::QueryInterface(REFIID interfaceId, void** object) {
    if (object == nullptr) return E_POINTER;
    // IUnknown is answered through the same base each time, because COM compares IUnknown pointers
    // to tell whether two interfaces belong to one object.
    if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IShellExtInit))
        *object = static_cast<IShellExtInit*>(this);
    else if (IsEqualIID(interfaceId, IID_IContextMenu))
        *object = static_cast<IContextMenu*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE TKavrolContextMenu::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE TKavrolContextMenu::Release() {
    // The count is kept in a local because the member is gone after the delete.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE TKavrolContextMenu::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
    try {
        if (data == nullptr) return E_FAIL;
        FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium = {};
        HRESULT result = data->GetData(&format, &medium);
        if (FAILED(result)) return result;
        // The guard is set up only after GetData has succeeded; from here on every return releases
        // the medium.
        MediumGuard release(medium);
        auto drop = static_cast<HDROP>(medium.hGlobal);
        // Index 0xFFFFFFFF asks for the number of files, so a selection of several is refused.
        if (::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1) return E_FAIL;
        // An empty name is no file (some systems report one for an empty list).
        const UINT length = ::DragQueryFileW(drop, 0, nullptr, 0);
        if (length == 0) return E_FAIL;
        // The length leaves out the terminator, which the call writes as well: a name of 20
        // characters needs room for 21. The resize below drops it again.
        std::wstring name(std::size_t(length) + 1, L'\0');
        if (::DragQueryFileW(drop, 0, name.data(), length + 1) != length) return E_FAIL;
        name.resize(length);
        fileName_ = std::move(name);
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE TKavrolContextMenu::QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst,
                                                               UINT idCmdLast, UINT flags) {
    try {
        if (flags & CMF_DEFAULTONLY) return CommandsUsed(0);
        if (fileName_.empty()) return E_FAIL;

        DisplaySettings settings;
        PreviewRequest request;
        request.DesignPath = Path(fileName_);
        request.BackgroundColour = White;
        request.DefaultBackground = White;
        request.ErrorFlag = 0;
        // The engine runs on the library's own worker thread: whatever per-thread state the
        // language runtime creates there goes with that thread, which ends before the library
        // is unloaded, not with Explorer's, which outlives it.
        bool shown = false;
        // The lambda fills these locals by reference and they are read right after the call, so
        // the call must not return before the lambda is done. Being noexcept, the lambda has to
        // catch everything itself; an escaping exception would end the process. A failure just
        // leaves shown false and leads to the fallback icon.
        RunOnWorkerThread([&](CanvasMemory* canvases) noexcept {
            try {
                settings = ReadDisplaySettings(SettingsFilePath(ModuleFolder()));
                request.ImageWidth = settings.ImageWidth;
                request.ImageHeight = settings.ImageHeight;
                request.PixelsPerMmX = settings.PixelsPerMmX();
                request.PixelsPerMmY = settings.PixelsPerMmY();
                request.Canvases = canvases;
                shown = RunPreview(request);
            } catch (...) {
                shown = false;
            }
        });

        const std::wstring fileName = request.DesignPath.filename().wstring();
        HBITMAP bitmap = nullptr;
        MenuLayout layout;
        if (shown) {
            bitmap = CreatePictureBitmap(request.Picture);
            layout = PictureMenu(bitmap, fileName, SizeText(settings.UnitsMm, request.MaxX - request.MinX,
                                                            request.MaxY - request.MinY, request.StitchCount),
                                 ThreadText(request.ThreadChanges, request.Colours), request.StitchCount >= 0);
        } else if (DrawFallbackIcon(ModuleHandle(), request.DesignPath, bitmap, request.ImageWidth,
                                    request.ImageHeight, true)) {
            layout = MessageMenu(bitmap, fileName, CannotDisplayText, CorruptHintText);
        }
        if (bitmap == nullptr) return CommandsUsed(0);
        // Stored before the range check, so the destructor frees the bitmap even if no item is
        // inserted.
        menuBitmaps_.push_back(bitmap);

        // Identifiers past idCmdLast belong to someone else: insert nothing rather than clash.
        const UINT needed = CommandCount(layout);
        // Comparing differences avoids overflow near the top of the range. With identifiers 100 to
        // 103 the difference is 3, so four items fit (4 - 1 = 3) and five do not. The order test
        // comes first because the unsigned subtraction would otherwise wrap.
        if (idCmdFirst > idCmdLast || needed - 1 > idCmdLast - idCmdFirst) return CommandsUsed(0);
        return CommandsUsed(InsertMenuLayout(menu, indexMenu, idCmdFirst, layout));
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE TKavrolContextMenu::InvokeCommand(CMINVOKECOMMANDINFO* command) {
    // Declared outside the try block so that the handler can still use it as the message box's
    // parent.
    HWND owner = nullptr;
    try {
        if (command == nullptr) return E_INVALIDARG;
        owner = command->hwnd;
        const auto verb = reinterpret_cast<UINT_PTR>(command->lpVerb);
        // The field holds either a command offset or a pointer to a string; an offset has nothing
        // above its low 16 bits.
        if (!IS_INTRESOURCE(verb)) return E_FAIL; // a verb given as text
        if (LOWORD(verb) > LastCommandOffset) return E_INVALIDARG;
        if (fileName_.empty()) return E_FAIL;
        OpenInMainApplication(Path(fileName_), owner);
        return S_OK;
    } catch (...) {
        ShowErrorMessage(owner, L"Error obtaining design information.");
        return E_FAIL;
    }
}

HRESULT STDMETHODCALLTYPE TKavrolContextMenu::GetCommandString(UINT_PTR offset, UINT kind, UINT*, CHAR* buffer,
                                                               UINT bufferSize) {
    try {
        // The ANSI and Unicode help-text requests share this bit, so one test admits both;
        // GCS_UNICODE below tells them apart.
        if (offset > LastCommandOffset || (kind & GCS_HELPTEXTA) == 0) return E_INVALIDARG;
        if (buffer == nullptr || bufferSize == 0) return E_INVALIDARG;
        const char* text = HelpText;
        // The buffer size counts characters, and one is kept for the terminator: a size of 10
        // takes at most 9 characters of text. A size of 0, which would wrap here, was refused
        // above.
        const UINT length = UINT(::strlen(text)) < bufferSize - 1 ? UINT(::strlen(text)) : bufferSize - 1;
        if (kind & GCS_UNICODE) {
            auto* wide = reinterpret_cast<wchar_t*>(buffer);
            for (UINT i = 0; i < length; ++i) wide[i] = wchar_t(static_cast<unsigned char>(text[i]));
            wide[length] = L'\0';
        } else {
            ::memcpy(buffer, text, length);
            buffer[length] = '\0';
        }
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace kavrol::shell
