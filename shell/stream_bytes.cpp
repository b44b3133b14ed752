#include "shell/stream_bytes.h"

#include <algorithm>

namespace kavrol::shell {

namespace {

constexpr ULONG ChunkBytes = 64 * 1024;

// The stream's name and reported size; the size is only a claim to check against.
struct StreamStat {
    bool Known = false;
    std::uint64_t Size = 0;
    std::wstring Name;
};

StreamStat StatOf(IStream* stream) {
    StreamStat result;
    STATSTG stat = {};
    if (FAILED(stream->Stat(&stat, STATFLAG_DEFAULT))) return result;
    if (stat.pwcsName != nullptr) {
        result.Name = stat.pwcsName;
        ::CoTaskMemFree(stat.pwcsName);
    }
    result.Known = true;
    result.Size = stat.cbSize.QuadPart;
    return result;
}

} // namespace

HRESULT ReadWholeStream(IStream* stream, StreamContents& contents, std::uint64_t limit) {
    if (stream == nullptr) return E_POINTER;
    const StreamStat stat = StatOf(stream);
    if (stat.Known && stat.Size > limit) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);

    // A stream that cannot seek is read from where it stands.
    LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);

    std::vector<std::uint8_t> bytes;
    if (stat.Known) bytes.reserve(std::size_t(stat.Size));
    std::vector<std::uint8_t> chunk(ChunkBytes);
    for (;;) {
        // Never more than one byte past the limit: enough to tell a stream of exactly
        // `limit` bytes from a longer one.
        const ULONG wanted = ULONG(std::min<std::uint64_t>(ChunkBytes, limit + 1 - bytes.size()));
        ULONG got = 0;
        const HRESULT result = stream->Read(chunk.data(), wanted, &got);
        if (FAILED(result)) return result;
        if (got > wanted) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        if (got == 0) break; // the end (S_FALSE, or S_OK with nothing: either way no more)
        if (got > limit - bytes.size()) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        if (stat.Known && bytes.size() > stat.Size) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    if (stat.Known && stat.Size != bytes.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    contents.Bytes = std::move(bytes);
    contents.Name = stat.Name;
    return S_OK;
}

} // namespace kavrol::shell
