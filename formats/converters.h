// The design converters: each reads one family of machine formats and writes a finalized
// stitch file (or sets the error flag and leaves no output).
#pragma once

#include "preview/file_system.h"
#include "preview/types.h"

#include <cstdint>
#include <string>

namespace kavrol {

// Tajima three-byte stitch encoding. Variants: 0 .dst (records at 512, label in bytes 3..18),
// 2 .tap (records at 0), 4 .exy (records at 256), 8 .t01 (records at 12); others as .dst
// without a label.
void ConvertDst(const Path& source, const Path& output, std::uint8_t variant, WorkBuffer& work,
                bool rejectIsError, ErrorFlag& error, std::string& designLabel);

} // namespace kavrol
