// Thumbnails: the design alone, fitted into a square of the size a file manager asks for,
// drawn from its stitches at that size, on a transparent background and without a frame.
#pragma once

#include "core/file_system.h"
#include "core/types.h"
#include "preview/rasterizer.h"

#include <cstdint>
#include <vector>

namespace kavrol {

// The sizes a thumbnail may be asked for (the longer side, in pixels).
constexpr std::int32_t MinThumbnailSize = 16;
constexpr std::int32_t MaxThumbnailSize = 2560;

// A 32-bit picture, rows top-down without padding, 4 bytes per pixel: blue, green, red,
// alpha. Alpha is straight (not premultiplied): a pixel's colour is the average colour of
// the thread drawn in it, its alpha the share of it the thread covers. PNG files take this
// as it is; the Windows thumbnail host wants PremultiplyAlpha applied first.
struct ThumbnailPicture {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Pixels;

    bool Empty() const { return Width <= 0 || Height <= 0; }
    const std::uint8_t* At(std::int32_t x, std::int32_t y) const {
        return Pixels.data() + (std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 4;
    }
};

// The premultiplied form of a straight-alpha picture, in place: every colour channel
// becomes (channel x alpha + 127) / 255. Both front ends compare pictures through this.
void PremultiplyAlpha(ThumbnailPicture& picture);

// How many canvas pixels a side of one thumbnail pixel holds when the design's longer
// extent (0.1 mm) is drawn size pixels long: about one canvas pixel per thread width, so
// that a small thumbnail shows how densely the design is sewn; 1 once the thumbnail is
// that fine itself.
std::int32_t ThumbnailSupersampling(std::int64_t longerExtent, std::int32_t size);

// Draws the stitch file as a thumbnail whose longer side is size pixels (the other side
// keeps the design's proportions, at least 1 pixel) and fills the figures, or sets the
// error flag. A drawing that covers no pixel at all (alpha 0 everywhere) sets the flag too,
// with the figures filled. A missing stitch file draws nothing and sets no flag.
void DrawThumbnail(const Path& stitchPath, const ThreadPalette& palette, WorkBuffer& work, std::int32_t size,
                   ThumbnailPicture& picture, DesignFigures& figures, ErrorFlag& error);

} // namespace kavrol
