/*
 * Drives a thumbnail handler over COM and copies what it hands out into plain memory, so that a
 * test can look at the pixels after the bitmap is deleted. A provider made through the class
 * factory is given its stream, then asked for bitmaps; a failure on the way comes back as an
 * HRESULT or an empty reference. The test stream keeps one position that Read and Seek move, and
 * the tests read that same number as the bytes served.
 */
#include "thumbnail_harness.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>

namespace kavrol::shelltest {

ComRef<IThumbnailProvider> CreateThumbnailProvider(const LoadedExtension& library) {
    ComRef<IClassFactory> factory;
    ComRef<IThumbnailProvider> provider;
    // A failure of either call leaves the reference empty, which is what callers test; the factory
    // must not be used when GetClassObject failed.
    if (SUCCEEDED(library.GetClassObject(ThumbnailClass, IID_IClassFactory, factory.put_void())))
        factory->CreateInstance(nullptr, __uuidof(IThumbnailProvider), provider.put_void());
    return provider;
}

ComRef<IStream> FileStream(const Path& path) {
    ComRef<IStream> stream;
    ::SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr,
                             stream.put());
    return stream;
}

ThumbnailView AskThumbnail(IThumbnailProvider* provider, UINT size) {
    ThumbnailView view;
    HBITMAP bitmap = nullptr;
    view.Result = provider->GetThumbnail(size, &bitmap, &view.Alpha);
    // The bitmap is tested, not the result, so that a handler which fails and still hands one out
    // is noticed and the bitmap freed.
    if (bitmap == nullptr) return view;
    view.BitmapReturned = true;
    DIBSECTION section = {};
    // GetObject fills a whole DIBSECTION for a DIB section alone; for a device-dependent bitmap it
    // returns the smaller size of a BITMAP.
    if (::GetObjectW(bitmap, sizeof section, &section) == int(sizeof section) && section.dsBm.bmBits != nullptr) {
        view.IsDibSection = true;
        view.BitCount = section.dsBm.bmBitsPixel;
        view.Width = section.dsBm.bmWidth;
        view.Height = section.dsBm.bmHeight;
    }
    if (view.IsDibSection && view.BitCount == 32 && view.Width > 0 && view.Height > 0) {
        // The pixels as the system reads them top-down; the section's own memory must hold
        // them in that order, as the host takes them from there.
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = view.Width;
        info.bmiHeader.biHeight = -view.Height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        view.Bgra.resize(std::size_t(view.Width) * view.Height * 4);
        HDC screen = ::GetDC(nullptr);
        const int rows = ::GetDIBits(screen, bitmap, 0, UINT(view.Height), view.Bgra.data(), &info, DIB_RGB_COLORS);
        ::ReleaseDC(nullptr, screen);
        if (rows != view.Height) view.Bgra.clear();
        // One memcmp covers the picture because 32-bit rows have no padding: 96 x 40 is 96 * 40 *
        // 4 = 15360 bytes on both sides.
        view.TopDown = !view.Bgra.empty() && std::memcmp(section.dsBm.bmBits, view.Bgra.data(), view.Bgra.size()) == 0;
    }
    ::DeleteObject(bitmap);
    return view;
}

ThumbnailView ThumbnailOf(IThumbnailProvider* provider, IStream* stream, UINT size) {
    if (stream != nullptr) {
        ComRef<IInitializeWithStream> init;
        // Carries a failed QueryInterface or Initialize back with the other fields at their
        // defaults; GetThumbnail is then not called.
        ThumbnailView refused;
        refused.Result = provider->QueryInterface(IID_IInitializeWithStream, init.put_void());
        if (FAILED(refused.Result)) return refused;
        refused.Result = init->Initialize(stream, STGM_READ);
        if (FAILED(refused.Result)) return refused;
    }
    return AskThumbnail(provider, size);
}

void WritePam(const Path& path, const ThumbnailView& view) {
    std::string bytes = "P7\nWIDTH " + std::to_string(view.Width) + "\nHEIGHT " + std::to_string(view.Height) +
                        "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int y = 0; y < view.Height; ++y)
        for (int x = 0; x < view.Width; ++x) {
            // Needs a filled Bgra, as At does no range check. Bytes are stored B, G, R, A and PAM
            // wants R, G, B, A, hence 2, 1, 0, 3.
            const std::uint8_t* p = view.At(x, y);
            bytes += char(p[2]);
            bytes += char(p[1]);
            bytes += char(p[0]);
            bytes += char(p[3]);
        }
    WriteFileBytes(path, bytes);
}

HRESULT STDMETHODCALLTYPE TestStream::QueryInterface(REFIID id, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ISequentialStream) || IsEqualIID(id, IID_IStream)) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The test owns the object; the count only shows whether the handler let go of it.
ULONG STDMETHODCALLTYPE TestStream::Release() { return --references_; }

HRESULT STDMETHODCALLTYPE TestStream::Read(void* buffer, ULONG count, ULONG* read) {
    if (read) *read = 0;
    if (!buffer) return STG_E_INVALIDPOINTER;
    // Seek may leave the position past the end, where the plain subtraction would wrap round; that
    // counts as nothing left.
    std::uint64_t available = Endless ? count : (position_ < Content.size() ? Content.size() - position_ : 0);
    if (FailAfter) {
        // A read that crosses the limit is cut short first: with FailAfter 100, position 90 and
        // count 64 it serves 10 bytes and returns S_FALSE, and the next read fails.
        if (position_ >= *FailAfter) return ReadFailure;
        available = std::min<std::uint64_t>(available, *FailAfter - position_);
    }
    const ULONG served = ULONG(std::min<std::uint64_t>(available, count));
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (ULONG i = 0; i < served; ++i)
        out[i] = Endless ? std::uint8_t(position_ + i) : Content[std::size_t(position_ + i)];
    position_ += served;
    if (read) *read = served;
    return served == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE TestStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    // The base stays -1 for an unknown origin, which is refused below before the position changes.
    std::int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? std::int64_t(position_) : -1;
    if (origin == STREAM_SEEK_END) base = std::int64_t(Content.size());
    if (base < 0 || base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position_ = std::uint64_t(base + move.QuadPart);
    if (position) position->QuadPart = position_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestStream::Stat(STATSTG* stat, DWORD flags) {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (StatFails) return E_NOTIMPL;
    *stat = {};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = ReportedSize ? *ReportedSize : Content.size();
    if (!(flags & STATFLAG_NONAME)) {
        // Room for the terminator too; the caller frees the name with CoTaskMemFree.
        const std::size_t bytes = (Name.size() + 1) * sizeof(wchar_t);
        stat->pwcsName = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
        if (!stat->pwcsName) return E_OUTOFMEMORY;
        std::memcpy(stat->pwcsName, Name.c_str(), bytes);
    }
    return S_OK;
}

} // namespace kavrol::shelltest
