// The dispatcher: which converter, with which variant, reads each kind of design file.
#pragma once

#include "core/file_system.h"
#include "core/format_tables.h"
#include "core/types.h"

#include <cstdint>
#include <string>

namespace kavrol {

// Where a conversion writes, and what converters hand back besides the stitch file.
struct Conversion {
    Path Source;
    Path Output;       // the stitch file a converter writes
    Path SecondOutput; // the stitch file of the second stage of a two-stage conversion
    std::string DesignLabel;
    std::uint8_t HoopCode = 255;
    std::string ColourIndexList;
};

// Runs the converter of the format case on conversion.Source. Returns the file to draw: the
// stitch file written, or the design file itself for kinds that carry their own picture (the
// error flag is set when there is nothing to draw).
Path RunConverter(FormatCase formatCase, Conversion& conversion, WorkBuffer& work, ErrorFlag& error);

} // namespace kavrol
