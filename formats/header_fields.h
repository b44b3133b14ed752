// Header fields of design files, read at a position named by the format or by the file
// itself. A field that does not lie wholly inside the file is reported as missing, and
// the bytes the file does not hold read as zero: nothing is ever read past the end.
#pragma once

#include "core/stitch_file.h"

#include <cstdint>
#include <cstring>

namespace kavrol {

inline bool ReadField(File& file, std::int64_t fileSize, std::int64_t position, std::uint8_t* destination,
                      std::size_t count) {
    std::memset(destination, 0, count);
    if (position < 0 || position >= fileSize) return false;
    file.Seek(position);
    return ReadBlock(file, destination, std::uint16_t(count)) == count;
}

inline std::int32_t Int32Le(const std::uint8_t* b) {
    return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                        std::uint32_t(b[3]) << 24);
}
inline std::int32_t Int32Be(const std::uint8_t* b) {
    return std::int32_t(std::uint32_t(b[3]) | std::uint32_t(b[2]) << 8 | std::uint32_t(b[1]) << 16 |
                        std::uint32_t(b[0]) << 24);
}

} // namespace kavrol
