// The design converters: each reads one family of machine formats and writes a finalized
// stitch file (or sets the error flag and leaves no output).
#pragma once

#include "core/file_system.h"
#include "core/types.h"

#include <cstdint>
#include <string>

namespace kavrol {

// Tajima three-byte stitch encoding. Variants: 0 .dst (records at 512, label in bytes 3..18),
// 2 .tap (records at 0), 4 .exy (records at 256), 8 .t01 (records at 12); others as .dst
// without a label.
namespace TajimaVariant {
constexpr std::uint8_t Dst = 0, Tap = 2, Exy = 4, T01 = 8;
}
void ConvertDst(const Path& source, const Path& output, std::uint8_t variant, WorkBuffer& work,
                bool rejectIsError, ErrorFlag& error, std::string& designLabel);

// Brother .pes (variant 12), .pec (13) and .phc (16): the PEC stitch stream, or the PES
// object blocks when a .pes file has no usable PEC block. Gives the hoop size class and the
// design's colour numbers, one byte per colour section.
namespace BrotherVariant {
constexpr std::uint8_t Pes = 12, Pec = 13, Phc = 16;
}
void ConvertBrother(const Path& source, const Path& output, std::uint8_t variant, std::uint8_t& hoopCode,
                    WorkBuffer& work, std::string& colourList, bool rejectIsError, ErrorFlag& error);

// The object-block route of .pes files: stitches read from the "CSewSeg" segments.
void ConvertPesObjects(const Path& source, const Path& output, WorkBuffer& work, std::string& colourList,
                       bool rejectIsError, ErrorFlag& error);

// Barudan records (already flags, |y|, |x|) behind a header. Variants: 1 .dsb (records at 512,
// label in bytes 3..18), 6 .uxy (256), 7 .dat (0; a file that looks like another kind of .dat
// is rejected and foreignFile set), 9 .t03 (12); others as .dsb without a label.
namespace BarudanVariant {
constexpr std::uint8_t Dsb = 1, Uxy = 6, Dat = 7, T03 = 9;
}
void ConvertBarudan(const Path& source, const Path& output, std::uint8_t variant, bool& foreignFile, WorkBuffer& work,
                    bool rejectIsError, ErrorFlag& error, std::string& designLabel);

// ZSK three-byte records with needle-select and cut codes. Variants: 5 .fxy (records at 256),
// 10 .t04 and 11 .t05 (12), 3 and others headerless.
namespace ZskVariant {
constexpr std::uint8_t Headerless = 3, Fxy = 5, T04 = 10, T05 = 11;
}
void ConvertZsk(const Path& source, const Path& output, std::uint8_t variant, WorkBuffer& work, bool rejectIsError,
                ErrorFlag& error);

// First stage of a .dsz file: its label, and its records (from byte 512, up to the end code,
// which is added when missing) copied into a headerless file for ConvertZsk.
void ExtractDszRecords(const Path& source, const Path& intermediate, WorkBuffer& work, ErrorFlag& error,
                       std::string& designLabel);

// Pfaff .ksm: records at 512, plain moves are jumps or stitches by the mode the codes set.
void ConvertKsm(const Path& source, const Path& output, WorkBuffer& work, bool rejectIsError, ErrorFlag& error);

// Melco .exp (variant 18, records at 0) and Data-Stitch .stx (17, records at the position
// stored at byte 20).
namespace MelcoVariant {
constexpr std::uint8_t Stx = 17, Exp = 18;
}
void ConvertExp(const Path& source, const Path& output, std::uint8_t variant, WorkBuffer& work, bool rejectIsError,
                ErrorFlag& error);

// Janome .sew (variant 14), .jef (15) and Elna .emd (21). Writes the hoop size class; for
// .sew the value handed in (107 or 108: hoop already known) decides the design's start.
namespace JanomeVariant {
constexpr std::uint8_t Sew = 14, Jef = 15, Emd = 21;
}
void ConvertJanome(const Path& source, const Path& output, std::uint8_t variant, std::uint8_t& hoopCode,
                   WorkBuffer& work, bool rejectIsError, ErrorFlag& error);

// Pfaff .pcs and .pcm: give the file's hoop byte and the colour index of every colour
// section (into the file's own table for .pcs, into the fixed Pfaff chart for .pcm).
void ConvertPcs(const Path& source, const Path& output, std::uint8_t& hoopCode, WorkBuffer& work,
                std::string& colourList, bool rejectIsError, ErrorFlag& error);
void ConvertPcm(const Path& source, const Path& output, std::uint8_t& hoopCode, WorkBuffer& work,
                std::string& colourList, bool rejectIsError, ErrorFlag& error);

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

// Husqvarna Viking .hus (variant 19) and Pfaff .vip (variant 20): three compressed streams
// of commands, x and y moves. Gives the design name, the colour numbers of a .hus file (one
// byte per colour section) and the hoop size class.
namespace HusqvarnaVariant {
constexpr std::uint8_t Hus = 19, Vip = 20;
}
void ConvertHusVip(const Path& source, const Path& output, std::uint8_t variant, std::string& designLabel,
                   ErrorFlag& error, bool rejectIsError, std::string& colourList, WorkBuffer& work,
                   std::uint8_t& hoopCode);

// Viking Designer 1 .shv: gives the hoop size class, the palette index of every colour block
// and the design label.
void ConvertShv(const Path& source, const Path& output, std::uint8_t& hoopCode, WorkBuffer& work,
                std::string& colourList, bool rejectIsError, ErrorFlag& error, std::string& designLabel);

} // namespace kavrol
