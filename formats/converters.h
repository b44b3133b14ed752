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

// Husqvarna Viking .hus (variant 19) and Pfaff .vip (variant 20): three compressed streams
// of commands, x and y moves. Gives the design name, the colour numbers of a .hus file (one
// byte per colour section) and the hoop size class.
void ConvertHusVip(const Path& source, const Path& output, std::uint8_t variant, std::string& designLabel,
                   ErrorFlag& error, bool rejectIsError, std::string& colourList, WorkBuffer& work,
                   std::uint8_t& hoopCode);

// Viking Designer 1 .shv: gives the hoop size class, the palette index of every colour block
// and the design label.
void ConvertShv(const Path& source, const Path& output, std::uint8_t& hoopCode, WorkBuffer& work,
                std::string& colourList, bool rejectIsError, ErrorFlag& error, std::string& designLabel);

} // namespace kavrol
