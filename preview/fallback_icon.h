// The picture shown when a design cannot be displayed: the format's icon centred on a
// white field in the same sunken frame as a preview. The icon pixels are drawn here, in
// portable code, so that the Windows resources and the command-line previewer use the
// very same images.
#pragma once

#include "core/file_system.h"
#include "core/types.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kavrol {

// The 16 standard colours icons are drawn with (index 0..15, the classic VGA order:
// black, maroon, green, olive, navy, purple, teal, silver, grey, red, lime, yellow, blue,
// fuchsia, aqua, white).
extern const std::array<ColourRef, 16> IconColours;

// A square 16-colour icon image with a transparency mask.
struct IconImage {
    std::int32_t Size = 0;                 // 16 or 32
    std::vector<std::uint8_t> ColourIndex; // Size x Size, rows top-down, 0..15
    std::vector<std::uint8_t> Transparent; // Size x Size, 1 where the background shows
};

// The icon of a display-table icon number (2..32) at 16 or 32 pixels.
IconImage DrawFormatIcon(std::uint8_t iconNumber, std::int32_t size);

// A plain generic page, for files whose extension is not in the display table (the shell
// would show its own icon for them; there is no such icon off Windows).
IconImage DrawGenericPageIcon(std::int32_t size);

// The display-table icon number of a path's extension (".kdr" included), 0 when none.
std::uint8_t FallbackIconNumber(const Path& designPath);

// Portable fallback picture: white field, sunken frame when framed, the 32 x 32 icon at
// ((w - 32) / 2, (h - 32) / 2) of the bitmap. Always succeeds (generic page icon for an
// unknown extension).
void DrawFallbackPicture(const Path& designPath, std::int32_t width, std::int32_t height, bool framed,
                         Bitmap24& picture);

} // namespace kavrol
