// The tables that tie file extensions to converters, drawable kinds and icons.
#pragma once

#include "core/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <filesystem>

namespace kavrol {

using FormatCase = std::uint8_t;

// The format case each extension selects: it picks the converter, its variant and the
// machine family name.
namespace Case {
constexpr FormatCase Dst = 3, Dsb = 4, Dsz = 5, Exp = 6, Ksm = 7, Toyota10o = 8, Cnd = 9, Pes = 10, Pec = 11,
                     Pcs = 12, Pcm = 13, Sew = 14, Tap = 15, Uxy = 16, Exy = 17, Fxy = 18, Dat = 19, T01 = 20,
                     T03 = 21, T04 = 22, T05 = 23, Blk = 24, Xxx = 25, Hus = 26, Zip = 27, Bro = 28, Shv = 29,
                     Jef = 30, Phc = 31, Stx = 32, Vip = 33, Emd = 34, Rar = 35, Kof = 36;
} // namespace Case

struct ExtensionEntry {
    std::string_view Extension; // three characters, lower case, no dot
    FormatCase Case;
};

// Searched linearly from the first entry.
extern const std::array<ExtensionEntry, 34> ExtensionTable;

struct DisplayEntry {
    std::string_view Extension; // with its dot, lower case
    std::uint8_t IconNumber;
};

// The kinds that can be drawn, with the icon of each. The entry with icon number 2 (".kdr",
// the main application's colour file) is not a design.
extern const std::array<DisplayEntry, 31> DisplayTable;
constexpr std::uint8_t ColourFileIconNumber = 2;

// The 36 default thread colours, entry 0 = colour 1.
extern const std::array<ColourRef, 36> DefaultPalette;

// Colour ((n - 1) mod 36) + 1 of the default palette in every entry n.
void FillDefaultPalette(ThreadPalette& palette);

// The extension of the file name of a path: from the last "." to the end, dot included,
// in lower case; empty when the file name has no dot.
// Characters outside ASCII come back as '?', which no table entry contains.
std::string LowerExtension(const std::filesystem::path& path);

// The machine family name of a format case ("Barudan" for unknown values).
std::string_view MachineFamilyName(FormatCase formatCase);

} // namespace kavrol
