// The tables that tie file extensions to converters, drawable kinds and icons.
#pragma once

#include "preview/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <filesystem>

namespace kavrol {

using FormatCase = std::uint8_t;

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
