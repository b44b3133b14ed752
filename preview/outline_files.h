// The main application's own outline (.kof) files: they carry no stitches but a ready-made
// picture of the design, 192 x 192 pixels (outline file) or 32 x 32 (compact file), in a
// palette of 49 colours.
#pragma once

#include "core/file_system.h"
#include "core/format_tables.h"
#include "core/types.h"
#include "preview/rasterizer.h"

#include <array>
#include <cstdint>

namespace kavrol {

// The format case of the .kof extension: no converter runs, the renderer draws the file.
constexpr FormatCase OutlineFormatCase = Case::Kof;

constexpr std::int32_t OutlinePictureSide = 192;
constexpr std::int32_t CompactPictureSide = 32;
constexpr std::size_t KofPaletteSize = 49;

struct KofPictureSize {
    std::int32_t Width = OutlinePictureSide;
    std::int32_t Height = OutlinePictureSide;
};

// The picture size a .kof file announces in its header text: 32 x 32 for a compact file,
// else (also for a missing file) 192 x 192. Reads only the header text.
KofPictureSize ReadKofPictureSize(const Path& path);

// Copies the picture of a .kof file into canvas (width x height pixels, rows from the top,
// holding 0 for the background). Pixel value v (1..49) stands for the file's palette colour
// v - 1, which is stored in colours[v]; palette indexes above 48 leave the background. An
// empty or unknown header text or a version below 2.0 sets the error flag. A short file
// leaves its missing pixels in the background. Unless the flag was set on entry or the file
// is missing, the figures come back as stitch count -1 and zeros.
void DrawKofPicture(const Path& path, WorkBuffer& work, CanvasPixel* canvas, std::array<ColourRef, 255>& colours,
                    ErrorFlag& error, std::int32_t width, std::int32_t height, DesignFigures& figures);

} // namespace kavrol
