// Plays the shell's thumbnail host against KavrolCh.dll: creates the thumbnail handler
// through the class factory, initializes it with a stream and reads back the bitmap.
#pragma once

#include "harness.h"

#include <propsys.h>
#include <thumbcache.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrol::shelltest {

// {4CAEF220-9C1F-4751-A571-B09C58CC354F}
constexpr CLSID ThumbnailClass = {0x4caef220, 0x9c1f, 0x4751, {0xa5, 0x71, 0xb0, 0x9c, 0x58, 0xcc, 0x35, 0x4f}};

// A new thumbnail handler of the library through its class factory; empty on failure.
ComRef<IThumbnailProvider> CreateThumbnailProvider(const LoadedExtension& library);

// A read-only stream on a file, as the thumbnail host opens it.
ComRef<IStream> FileStream(const Path& path);

// What GetThumbnail handed out, read from the bitmap (which is deleted again).
struct ThumbnailView {
    HRESULT Result = E_FAIL;
    bool BitmapReturned = false;
    WTS_ALPHATYPE Alpha = WTSAT_UNKNOWN;
    bool IsDibSection = false;
    bool TopDown = false;
    int BitCount = 0;
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Bgra; // rows top-down, 4 bytes a pixel

    const std::uint8_t* At(int x, int y) const { return Bgra.data() + (std::size_t(y) * Width + x) * 4; }
};

// Initialize with the stream (unless null), then GetThumbnail(size).
ThumbnailView ThumbnailOf(IThumbnailProvider* provider, IStream* stream, UINT size);
// GetThumbnail(size) of a provider already initialized.
ThumbnailView AskThumbnail(IThumbnailProvider* provider, UINT size);

// The picture as a PAM file (RGB_ALPHA, straight alpha as handed out), for comparison outside Wine.
void WritePam(const Path& path, const ThumbnailView& view);

// A stream under test control: serves `Content` (or, when `Endless`, ever more bytes),
// reports `ReportedSize` (default: the content's size) and `Name` from Stat, and fails
// reads with `ReadFailure` once `FailAfter` bytes are served.
class TestStream final : public IStream {
public:
    std::vector<std::uint8_t> Content;
    std::wstring Name = L"design.dst";
    std::optional<std::uint64_t> ReportedSize;
    bool StatFails = false;
    bool Endless = false;
    std::optional<std::uint64_t> FailAfter;
    HRESULT ReadFailure = STG_E_READFAULT;

    std::uint64_t Served() const { return position_; }
    ULONG References() const { return references_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> references_{1};
    std::uint64_t position_ = 0;
};

} // namespace kavrol::shelltest
