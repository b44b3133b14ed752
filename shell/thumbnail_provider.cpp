#include "shell/thumbnail_provider.h"
#include "shell/module.h"
#include "shell/worker_thread.h"

#include "engine/pipeline.h"
#include "preview/thumbnail.h"

#include <cstring>
#include <memory>

namespace kavrol::shell {

namespace {

// A new 32-bit top-down DIB section with the picture's pixels (blue, green, red, alpha);
// nullptr when the system cannot make it. The caller owns it.
HBITMAP CreateThumbnailBitmap(const ThumbnailPicture& picture) {
    if (picture.Empty() || picture.Pixels.size() != std::size_t(picture.Width) * std::size_t(picture.Height) * 4)
        return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.Width;
    info.bmiHeader.biHeight = -picture.Height; // negative: first row at the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap) ::DeleteObject(bitmap);
        return nullptr;
    }
    // 32-bit rows need no padding.
    std::memcpy(bits, picture.Pixels.data(), picture.Pixels.size());
    ::GdiFlush();
    return bitmap;
}

} // namespace

TKavrolThumbnailProvider::TKavrolThumbnailProvider() { ModuleAddRef(); }

TKavrolThumbnailProvider::~TKavrolThumbnailProvider() {
    if (stream_) stream_->Release();
    ModuleRelease();
}

HRESULT STDMETHODCALLTYPE TKavrolThumbnailProvider::QueryInterface(REFIID interfaceId, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IInitializeWithStream))
        *object = static_cast<IInitializeWithStream*>(this);
    else if (IsEqualIID(interfaceId, __uuidof(IThumbnailProvider)))
        *object = static_cast<IThumbnailProvider*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE TKavrolThumbnailProvider::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE TKavrolThumbnailProvider::Release() {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE TKavrolThumbnailProvider::Initialize(IStream* stream, DWORD) {
    if (stream == nullptr) return E_INVALIDARG;
    if (initialized_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    stream->AddRef();
    stream_ = stream;
    initialized_ = true;
    return S_OK;
}

HRESULT TKavrolThumbnailProvider::ReadDesign() {
    if (readResult_ != S_FALSE) return readResult_;
    StreamContents contents;
    readResult_ = ReadWholeStream(stream_, contents);
    stream_->Release();
    stream_ = nullptr;
    if (SUCCEEDED(readResult_)) {
        // The name only selects the converter; nothing is read from beside it.
        if (contents.Bytes.empty() || contents.Name.empty())
            readResult_ = WTS_E_FAILEDEXTRACTION;
        else
            design_ = std::move(contents);
    }
    return readResult_;
}

HRESULT STDMETHODCALLTYPE TKavrolThumbnailProvider::GetThumbnail(UINT size, HBITMAP* bitmap,
                                                                 WTS_ALPHATYPE* alphaType) {
    if (bitmap == nullptr || alphaType == nullptr) return E_POINTER;
    *bitmap = nullptr;
    *alphaType = WTSAT_UNKNOWN;
    try {
        if (!initialized_) return E_UNEXPECTED;
        if (size < UINT(MinThumbnailSize)) return E_INVALIDARG;
        // Larger requests get the largest thumbnail drawn: still within the size asked for.
        const std::int32_t side = size > UINT(MaxThumbnailSize) ? MaxThumbnailSize : std::int32_t(size);

        const HRESULT read = ReadDesign();
        if (FAILED(read)) return read;

        // The design is converted from memory, and its temporary stitch files are kept in
        // memory too: nothing is written to disk.
        auto request = std::make_unique<PreviewRequest>();
        request->DesignPath = Path(design_.Name).filename();
        request->DesignBytes = design_.Bytes;
        ThumbnailPicture picture;
        // On a thread of its own, as the menu's preview: per-thread state of the language
        // runtime goes with that thread, not with the host's.
        bool drawn = false;
        RunOnWorkerThread([&]() noexcept { drawn = RunThumbnail(*request, side, picture); });
        if (!drawn) return WTS_E_FAILEDEXTRACTION;
        HBITMAP result = CreateThumbnailBitmap(picture);
        if (result == nullptr) return E_OUTOFMEMORY;
        *bitmap = result;
        *alphaType = WTSAT_ARGB;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace kavrol::shell
