// Makes the framed menu picture of a design: full-scale canvas, box downscale, sharpening.
#pragma once

#include "preview/file_system.h"
#include "preview/format_tables.h"
#include "preview/rasterizer.h"
#include "preview/types.h"

#include <cstdint>
#include <vector>

namespace kavrol {

struct RenderSettings {
    std::int32_t ImageWidth = 200;  // inner picture size in pixels
    std::int32_t ImageHeight = 100;
    double PixelsPerMmX = 200.0 / 60.0;
    double PixelsPerMmY = 200.0 / 60.0;
};

// Draws the stitch file into picture (framed, (width + 2) x (height + 2)) and fills the
// figures, or sets the error flag. A missing stitch file draws nothing and sets no flag.
void DrawDesignPicture(const Path& stitchPath, const ThreadPalette& palette, ColourRef background,
                       WorkBuffer& work, const RenderSettings& settings, Bitmap24& picture, FormatCase formatCase,
                       DesignFigures& figures, ErrorFlag& error);

// The full-scale canvas size of a design: rnd(extent / 10 x pixels per mm + 10).
std::int64_t CanvasSide(std::int32_t extent, double pixelsPerMm);

// Filters a width x height buffer of blue, green, red pixels in place with the fixed
// sharpening kernel (2.2 at the centre, -0.3 at the four neighbours).
void SharpenPicture(std::vector<std::uint8_t>& buffer, std::int32_t width, std::int32_t height);

// Makes bitmap (width + 2) x (height + 2) with a one-pixel sunken frame (grey top and left,
// white bottom and right) around the buffer.
void StorePicture(const std::vector<std::uint8_t>& buffer, Bitmap24& bitmap, std::int32_t width,
                  std::int32_t height);

// Draws only the sunken frame into an existing bitmap.
void DrawSunkenFrame(Bitmap24& bitmap);

} // namespace kavrol
