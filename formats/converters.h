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

// Brother .pes (variant 12), .pec (13) and .phc (16): the PEC stitch stream, or the PES
// object blocks when a .pes file has no usable PEC block. Gives the hoop size class and the
// design's colour numbers, one byte per colour section.
void ConvertBrother(const Path& source, const Path& output, std::uint8_t variant, std::uint8_t& hoopCode,
                    WorkBuffer& work, std::string& colourList, bool rejectIsError, ErrorFlag& error);

// The object-block route of .pes files: stitches read from the "CSewSeg" segments.
void ConvertPesObjects(const Path& source, const Path& output, WorkBuffer& work, std::string& colourList,
                       bool rejectIsError, ErrorFlag& error);

// Toyota .10o: three-byte records from byte 0 with Toyota's own function codes.
void Convert10o(const Path& source, const Path& output, WorkBuffer& work, bool rejectIsError, ErrorFlag& error);

// Bits & Volts .bro: short stitches and control sequences with long jumps. Gives the design
// label of bytes 3..10.
void ConvertBro(const Path& source, const Path& output, WorkBuffer& work, bool rejectIsError, ErrorFlag& error,
                std::string& designLabel);

// Compucon .xxx: short stitches, long moves and commands. Gives the hoop size class and the
// design's colour numbers (1..20), one byte per colour section.
void ConvertXxx(const Path& source, const Path& output, std::uint8_t& hoopCode, WorkBuffer& work,
                std::string& colourList, bool rejectIsError, ErrorFlag& error);
// Where the stitch data of an open .xxx file ends; its colour table lies 7 bytes further on.
std::int64_t XxxStitchDataEnd(File& design);

} // namespace kavrol
