// Makes the framed menu picture of a design: full-scale canvas, box downscale, sharpening.
#pragma once

#include "core/file_system.h"
#include "core/format_tables.h"
#include "core/types.h"
#include "preview/rasterizer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kavrol {

struct RenderSettings {
    std::int32_t ImageWidth = 200;  // inner picture size in pixels
    std::int32_t ImageHeight = 100;
    double PixelsPerMmX = 200.0 / 60.0;
    double PixelsPerMmY = 200.0 / 60.0;
    // Where the canvases come from: the caller's memory kept between previews, or fresh.
    CanvasMemory* Canvases = nullptr;
};

// Draws the stitch file into picture (framed, (width + 2) x (height + 2)) and fills the
// figures, or sets the error flag. A missing stitch file draws nothing and sets no flag.
void DrawDesignPicture(const Path& stitchPath, const ThreadPalette& palette, ColourRef background,
                       WorkBuffer& work, const RenderSettings& settings, Bitmap24& picture, FormatCase formatCase,
                       DesignFigures& figures, ErrorFlag& error);

// The full-scale canvas size of a design: rnd(extent / 10 x pixels per mm + 10).
std::int64_t CanvasSide(std::int32_t extent, double pixelsPerMm);

// The pixels First .. Last of a picture row; none when First > Last.
struct PixelSpan {
    std::int32_t First = 0, Last = -1;
};

// Where a canvas lands in its picture when scaled down: A x B pixels from (offX, offY).
struct Placement {
    std::int64_t A, B, offX, offY;
};

// Box downscale with integer sums: every canvas pixel goes into one picture pixel, which
// becomes the average of its canvas pixels (colours maps canvas values, 0 the background).
// picture (m x l, blue, green, red, rows stride bytes apart) is filled; picture pixels that
// no canvas pixel reaches keep the background. Only the canvas's marked stretches are read:
// a picture pixel gathering n canvas pixels sums n x background plus the drawn pixels'
// differences from it. changed receives, for each picture row, the pixels that may differ
// from the background.
void BoxDownscale(const Canvas& canvas, const std::array<ColourRef, 255>& colours, const Placement& at,
                  std::int32_t m, std::int32_t l, std::uint8_t* picture, std::size_t stride,
                  std::vector<PixelSpan>& changed);

// Filters a width x height buffer of blue, green, red pixels with the fixed sharpening
// kernel (2.2 at the centre, -0.3 at the four neighbours) into out, whose rows lie
// outStride bytes apart. With changed (one span per row), the pixels outside the spans all
// hold one and the same colour; those whose neighbours do too keep it and are copied ...
void SharpenPicture(const std::uint8_t* buffer, std::int32_t width, std::int32_t height, std::uint8_t* out,
                    std::size_t outStride, const std::vector<PixelSpan>* changed = nullptr);
// ... or in place: in a buffer of its own size, or in rows stride bytes apart.
void SharpenPicture(std::vector<std::uint8_t>& buffer, std::int32_t width, std::int32_t height);
void SharpenPictureInPlace(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::size_t stride,
                           const std::vector<PixelSpan>* changed = nullptr);

// Draws the one-pixel sunken frame (grey top and left, white bottom and right) into an
// existing bitmap; the framed picture is (width + 2) x (height + 2).
void DrawSunkenFrame(Bitmap24& bitmap);

// Limits that keep a hostile file or absurd settings from asking for an absurd canvas.
constexpr std::int32_t MaxImageSide = 4096;
constexpr std::int64_t MaxCanvasPixels = std::int64_t(8192) * 8192;

} // namespace kavrol
