// Colour files kept beside a design: the main application's palette files (.kdr, .rgb),
// thread lists in text form (.txt) and the .col thread lists that come with .emd designs.
#pragma once

#include "core/file_system.h"
#include "core/types.h"

#include <optional>
#include <string>

namespace kavrol {

// Where the colours read go: palette entries 1..254 and the background.
struct ColourTarget {
    ThreadPalette& Palette;
    ColourRef& Background;
};

// Index 0 sets the background, 1..254 a palette entry; anything above is ignored.
void SetPaletteEntry(ColourTarget target, unsigned index, ColourRef colour);

// The path with the extension of its file name (from the last dot) replaced, or appended
// when the name has no dot. `extension` includes its dot.
Path CompanionPath(const Path& designPath, const char* extension);

// An integer field: leading spaces, an optional sign, then decimal digits or a hexadecimal
// number after "$", "x", "X", "0x" or "0X". Anything else (also a trailing space, an empty
// field, or a value outside 32 bits) makes the field invalid.
std::optional<long> ParseNumberField(const std::string& field);

// One line of a .txt thread list ("Needle 3,Gold,255,200,0", "3 255 200 0", "3: 255/200/0",
// "Background,White,255,255,255"). Returns true when it stored a colour.
bool ParseColourLine(const std::string& line, ColourTarget target);

// One line of a .col thread list after its count line ("index,red,green,blue").
std::optional<ColourRef> ParseColLine(const std::string& line);

// Reads a colour file of the kind its lower-cased extension names: ".txt" thread list,
// ".rgb" palette, anything else (".kdr") palette followed by the background. Returns true
// when a .txt file stored at least one colour, and always for the other kinds.
// I/O errors are raised.
bool ReadColourFile(const Path& path, ColourTarget target);

// Reads a .col thread list: the first line (the count) is skipped; every later line that
// gives a colour fills the next palette entry from 1 on.
void ReadColFile(const Path& path, ColourTarget target);

} // namespace kavrol
