// The reading loop of the converters whose sources are plain three-byte records.
#pragma once

#include "core/file_system.h"
#include "core/stitch_file.h"
#include "core/types.h"

#include <cstdint>

namespace kavrol {

// Reads the source from its current position in chunks of 28800 bytes (a whole number of
// records) into the source half of the work buffer and hands every complete record to
// convert(b0, b1, b2), which returns true at the end of the design. Stops there, when the
// error flag is set, or at the end of the file (a trailing partial record is ignored).
// Returns whether the end was seen.
template <typename Convert>
bool ForEachSourceRecord(File& source, WorkBuffer& work, const ErrorFlag& error, Convert&& convert) {
    std::uint8_t* block = work.Source();
    bool endSeen = false;
    for (;;) {
        const std::uint16_t got = ReadBlock(source, block, std::uint16_t(BlockSize));
        for (std::size_t at = 0; at + 2 < got && !endSeen && error == 0; at += 3)
            endSeen = convert(block[at], block[at + 1], block[at + 2]);
        if (got == 0 || endSeen || error != 0) return endSeen;
    }
}

} // namespace kavrol
