// The design name that several machine formats keep in their 512-byte header.
#pragma once

#include "core/file_system.h"
#include "core/stitch_file.h"

#include <cstdint>
#include <string>

namespace kavrol {

// The 16 bytes at offset 3 (after "LA:"), cleaned of blanks and control characters; only
// the bytes a short file holds count.
inline std::string ReadDesignLabel(File& file) {
    file.Seek(3);
    std::uint8_t label[16];
    const std::uint16_t got = ReadBlock(file, label, sizeof label);
    return CleanLabelText(std::string(reinterpret_cast<const char*>(label), got));
}

} // namespace kavrol
