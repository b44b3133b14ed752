// Reads a design handed over as a COM stream (as the shell hands files to thumbnail
// handlers) into memory, bounded and checked.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavrol::shell {

// More than any real design file holds; a longer stream is refused rather than read.
constexpr std::uint64_t MaxStreamBytes = std::uint64_t(64) << 20;

struct StreamContents {
    std::vector<std::uint8_t> Bytes;
    std::wstring Name; // the name the stream reports (a file name or path), may be empty
};

// Reads the whole stream from its start. Fails (contents untouched) when the stream is
// longer than `limit`, a read fails, or the stream delivers other than the size it reports.
HRESULT ReadWholeStream(IStream* stream, StreamContents& contents, std::uint64_t limit = MaxStreamBytes);

} // namespace kavrol::shell
