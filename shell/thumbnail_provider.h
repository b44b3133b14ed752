// The thumbnail handler object that Explorer's thumbnail host creates for a design file:
// it is handed the file as a stream and draws the design alone, fitted into the square size
// Explorer asks for, on a transparent background.
#pragma once

#include "shell/stream_bytes.h"

#include <windows.h>
#include <propsys.h>
#include <thumbcache.h>

#include <atomic>

namespace kavrol::shell {

class TKavrolThumbnailProvider final : public IInitializeWithStream, public IThumbnailProvider {
public:
    TKavrolThumbnailProvider();
    ~TKavrolThumbnailProvider();
    TKavrolThumbnailProvider(const TKavrolThumbnailProvider&) = delete;
    TKavrolThumbnailProvider& operator=(const TKavrolThumbnailProvider&) = delete;

    // IUnknown (one reference count for both interfaces)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IInitializeWithStream: keeps the stream; only the first call is accepted.
    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD mode) override;

    // IThumbnailProvider: a 32-bit top-down DIB section whose longer side is `size` pixels,
    // with straight alpha (WTSAT_ARGB). A design that cannot be drawn fails, so that the
    // shell keeps the file type's icon.
    HRESULT STDMETHODCALLTYPE GetThumbnail(UINT size, HBITMAP* bitmap, WTS_ALPHATYPE* alphaType) override;

private:
    // Reads the stream once, on the first thumbnail asked for; the stream is let go after.
    HRESULT ReadDesign();

    std::atomic<ULONG> references_{1};
    bool initialized_ = false;
    IStream* stream_ = nullptr;
    HRESULT readResult_ = S_FALSE; // S_FALSE: not read yet
    StreamContents design_;
};

} // namespace kavrol::shell
