#include "preview/thumbnail.h"
#include "core/stitch_file.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kavrol {

namespace {

// Canvas pixels per 0.1 mm at which one canvas pixel is about one thread wide (0.3 mm),
// as on the menu's full-scale canvas.
constexpr double ThreadWidthScale = 1.0 / 3.0;
constexpr std::int32_t MaxSupersampling = 8;

// Designs beyond a metre a side are refused, as the menu refuses them.
constexpr std::int64_t MaxExtent = 10000;

// The shorter side of the thumbnail: the design's proportions, at least one pixel. The
// design's box spans from the first pixel to the last, size - 1 pixel steps on the longer
// side.
std::int32_t ShorterSide(std::int64_t shorterExtent, std::int64_t longerExtent, std::int32_t size) {
    const std::int64_t side = std::llround(double(shorterExtent) * (size - 1) / double(longerExtent)) + 1;
    return std::int32_t(std::clamp<std::int64_t>(side, 1, size));
}

// Box downscale of the canvas by factor in each direction: a pixel's alpha is the share of
// its canvas pixels that a thread covers, its colour the average colour of those. Returns
// whether any pixel got an alpha above 0.
bool Downscale(const Canvas& canvas, std::int32_t factor, const ThreadPalette& palette,
               ThumbnailPicture& picture) {
    const std::array<ColourRef, 255> colours = CanvasColours(palette, White);
    const std::size_t width = std::size_t(picture.Width), canvasWidth = width * std::size_t(factor);
    const std::uint32_t cellPixels = std::uint32_t(factor) * std::uint32_t(factor);
    std::vector<std::uint32_t> sums(width * 3), counts(width);
    std::uint8_t anyAlpha = 0;
    for (std::size_t row = 0; row < std::size_t(picture.Height); ++row) {
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        for (std::size_t r = 0; r < std::size_t(factor); ++r) {
            const CanvasPixel* source = canvas.Pixels() + (row * std::size_t(factor) + r) * canvasWidth;
            for (std::size_t c = 0; c < canvasWidth; ++c) {
                const CanvasPixel value = source[c];
                if (value == 0) continue;
                const std::size_t cell = c / std::size_t(factor);
                const ColourRef colour = colours[value];
                ++counts[cell];
                sums[cell * 3] += BlueOf(colour);
                sums[cell * 3 + 1] += GreenOf(colour);
                sums[cell * 3 + 2] += RedOf(colour);
            }
        }
        std::uint8_t* out = picture.Pixels.data() + row * width * 4;
        for (std::size_t cell = 0; cell < width; ++cell, out += 4) {
            const std::uint32_t n = counts[cell];
            if (n == 0) continue; // stays transparent black
            for (std::size_t k = 0; k < 3; ++k) out[k] = std::uint8_t((sums[cell * 3 + k] + n / 2) / n);
            out[3] = std::uint8_t((n * 255 + cellPixels / 2) / cellPixels);
            anyAlpha |= out[3];
        }
    }
    return anyAlpha != 0;
}

} // namespace

void PremultiplyAlpha(ThumbnailPicture& picture) {
    for (std::size_t at = 0; at + 3 < picture.Pixels.size(); at += 4) {
        const std::uint32_t alpha = picture.Pixels[at + 3];
        for (std::size_t k = 0; k < 3; ++k)
            picture.Pixels[at + k] = std::uint8_t((picture.Pixels[at + k] * alpha + 127) / 255);
    }
}

std::int32_t ThumbnailSupersampling(std::int64_t longerExtent, std::int32_t size) {
    if (longerExtent <= 0 || size <= 0) return 1;
    const double pictureScale = double(size) / double(longerExtent); // pixels per 0.1 mm
    const std::int64_t factor = std::llround(ThreadWidthScale / pictureScale);
    return std::int32_t(std::clamp<std::int64_t>(factor, 1, MaxSupersampling));
}

void DrawThumbnail(const Path& stitchPath, const ThreadPalette& palette, WorkBuffer& work, std::int32_t size,
                   ThumbnailPicture& picture, DesignFigures& figures, ErrorFlag& error) {
    picture = ThumbnailPicture{};
    if (error != 0 || !FileExistsQuietly(stitchPath)) return;
    if (size < MinThumbnailSize || size > MaxThumbnailSize) {
        error = 1;
        return;
    }
    ScanResult scan;
    StitchMeasure measure;
    ScanStitchFile(stitchPath, error, work, scan, &measure);
    if (error != 0) return;
    const std::int64_t dx = measure.MaxX - measure.MinX, dy = measure.MaxY - measure.MinY;
    if ((dx == 0 && dy == 0) || dx > MaxExtent || dy > MaxExtent) {
        error = 1;
        return;
    }
    const std::int64_t longer = std::max(dx, dy);
    const std::int32_t width = dx >= dy ? size : ShorterSide(dx, longer, size);
    const std::int32_t height = dy > dx ? size : ShorterSide(dy, longer, size);
    std::int32_t factor = ThumbnailSupersampling(longer, size);
    // A design that is not flat but one pixel across in the picture still needs a canvas
    // with room across: a single canvas pixel has no extent to fit the design into.
    if (factor == 1 && ((height == 1 && dy > 0) || (width == 1 && dx > 0))) factor = 2;
    const std::int32_t canvasWidth = width * factor, canvasHeight = height * factor;

    // The design's box spans the canvas; the rasterizer centres the shorter side.
    Canvas canvas(canvasWidth, canvasHeight);
    const CanvasRect target{0, 0, canvasWidth - 1, canvasHeight - 1};
    const double pixelsPerMm = double(std::max(canvasWidth, canvasHeight) - 1) / double(longer) * 10;
    RasterizeStitchFile(stitchPath, target, canvas, palette, pixelsPerMm, pixelsPerMm, work, error, figures,
                        measure);
    if (error != 0) return;

    picture.Width = width;
    picture.Height = height;
    picture.Pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    if (!Downscale(canvas, factor, palette, picture)) {
        // Jumps only, or stitches too short to leave their canvas pixel: an all-transparent
        // picture would show an empty tile where the file's own icon belongs.
        picture = ThumbnailPicture{};
        error = 1;
    }
}

} // namespace kavrol
