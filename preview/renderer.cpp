#include "preview/renderer.h"
#include "preview/outline_files.h"
#include "preview/pipeline.h"
#include "preview/stitch_file.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavrol {

namespace {

constexpr ColourRef FrameGrey = MakeColour(127, 127, 127);

// One picture pixel may gather this many canvas pixels before its 32-bit sums could overflow.
constexpr std::int64_t MaxPixelsPerPictureCell = std::int64_t(0xFFFFFFFFu) / 255;

bool UsableSettings(const RenderSettings& s) {
    return s.ImageWidth >= 1 && s.ImageHeight >= 1 && s.ImageWidth <= MaxImageSide &&
           s.ImageHeight <= MaxImageSide && std::isfinite(s.PixelsPerMmX) && std::isfinite(s.PixelsPerMmY) &&
           s.PixelsPerMmX > 0 && s.PixelsPerMmY > 0;
}

// Where the last canvas column (or row) of a box-downscaled side lands.
std::int64_t LastTarget(std::int64_t offset, std::int64_t side, std::int64_t box) {
    return offset + (side / 2 + (side - 1) * box) / side;
}

} // namespace

std::int64_t CanvasSide(std::int32_t extent, double pixelsPerMm) {
    // Extended precision, as the main application sizes its own canvas.
    long double side = static_cast<long double>(extent) / 10 * static_cast<long double>(pixelsPerMm) + 10;
    if (!(side < 1e15L)) return -1;
    return std::llrint(side);
}

void DrawDesignPicture(const Path& stitchPath, const ThreadPalette& palette, ColourRef background,
                       WorkBuffer& work, const RenderSettings& settings, Bitmap24& picture, FormatCase formatCase,
                       DesignFigures& figures, ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(stitchPath)) return;
    if (!UsableSettings(settings)) {
        error = 1;
        return;
    }
    // The application's outline files carry a picture of a fixed size instead of stitches.
    const bool outlineFile = formatCase == OutlineFormatCase;
    ScanResult scan;
    StitchMeasure measure;
    std::int64_t W = 0, H = 0;
    if (outlineFile) {
        const KofPictureSize size = ReadKofPictureSize(stitchPath);
        W = size.Width;
        H = size.Height;
    } else {
        ScanStitchFile(stitchPath, error, work, scan, &measure);
        if (error != 0) return;
        std::int32_t dx = std::int32_t(scan.Extents.MaxX) - scan.Extents.MinX;
        std::int32_t dy = std::int32_t(scan.Extents.MaxY) - scan.Extents.MinY;
        if (dx > 10000 || dy > 10000) {
            error = 1;
            return;
        }
        W = CanvasSide(dx, settings.PixelsPerMmX);
        H = CanvasSide(dy, settings.PixelsPerMmY);
    }
    // A calibration far outside anything a screen has would ask for an absurd canvas.
    if (W < 9 || H < 9 || W * H > MaxCanvasPixels) {
        error = 1;
        return;
    }
    const std::int32_t m = settings.ImageWidth, l = settings.ImageHeight;

    // Scale into the picture, never enlarging; the design's box is centred.
    float sx = float(static_cast<long double>(m - 1) / W);
    float sy = float(static_cast<long double>(l - 1) / H);
    float s = sx >= sy ? sy : sx;
    if (s > 1) s = 1;
    const std::int64_t A = std::llrint(double(W) * double(s));
    const std::int64_t B = std::llrint(double(H) * double(s));
    const std::int64_t offX = (m - A) / 2, offY = (l - B) / 2;
    auto cellSpan = [](std::int64_t side, std::int64_t box) { return side / (box > 0 ? box : 1) + 1; };
    if (offX < 0 || offY < 0 || LastTarget(offX, W, A) >= m || LastTarget(offY, H, B) >= l ||
        cellSpan(W, A) * cellSpan(H, B) > MaxPixelsPerPictureCell) {
        error = 1;
        return;
    }

    std::vector<CanvasPixel> canvas(std::size_t(W) * std::size_t(H), 0);
    CanvasRect target{4, 4, std::int32_t(W - 4), std::int32_t(H - 4)};
    // The colour each canvas value stands for.
    std::array<ColourRef, 255> colours;
    if (outlineFile) {
        colours.fill(background);
        DrawKofPicture(stitchPath, work, canvas.data(), colours, error, std::int32_t(W), std::int32_t(H), figures);
    } else {
        RasterizeStitchFile(stitchPath, target, canvas.data(), std::int32_t(W), std::int32_t(H), palette,
                            settings.PixelsPerMmX, settings.PixelsPerMmY, work, error, figures, measure);
        colours = CanvasColours(palette, background);
    }
    if (error != 0) return;

    // Box downscale with integer error terms: every canvas pixel goes into one picture pixel.
    // Canvas rows feed picture rows in order, so one picture row is gathered at a time.
    const std::size_t cells = std::size_t(m) * std::size_t(l);
    std::vector<std::uint8_t> buffer(cells * 3);
    for (std::size_t i = 0; i < cells; ++i) {
        buffer[i * 3] = BlueOf(background);
        buffer[i * 3 + 1] = GreenOf(background);
        buffer[i * 3 + 2] = RedOf(background);
    }
    {
        std::vector<std::uint32_t> sums(std::size_t(m) * 3, 0);
        std::vector<std::uint32_t> counts(std::size_t(m), 0);
        // Picture pixels that no canvas pixel reaches keep the background.
        auto storeRow = [&](std::int64_t row) {
            for (std::size_t c = 0; c < std::size_t(m); ++c) {
                if (counts[c] == 0) continue;
                std::uint8_t* out = buffer.data() + (std::size_t(row) * std::size_t(m) + c) * 3;
                for (std::size_t k = 0; k < 3; ++k) out[k] = std::uint8_t(sums[c * 3 + k] / counts[c]);
            }
            std::fill(sums.begin(), sums.end(), 0);
            std::fill(counts.begin(), counts.end(), 0);
        };
        std::int64_t errY = H / 2, py = offY;
        // The canvas value's colour, channel by channel.
        std::array<std::uint8_t, 256> blue{}, green{}, red{};
        for (std::size_t i = 0; i < colours.size(); ++i) {
            blue[i] = BlueOf(colours[i]);
            green[i] = GreenOf(colours[i]);
            red[i] = RedOf(colours[i]);
        }
        const CanvasPixel* source = canvas.data();
        for (std::int64_t r = 0; r < H; ++r) {
            std::int64_t errX = W / 2;
            std::size_t cell = std::size_t(offX);
            for (std::int64_t c = 0; c < W; ++c, ++source) {
                ++counts[cell];
                sums[cell * 3] += blue[*source];
                sums[cell * 3 + 1] += green[*source];
                sums[cell * 3 + 2] += red[*source];
                errX += A;
                if (errX >= W) {
                    errX -= W;
                    ++cell;
                }
            }
            errY += B;
            if (errY >= H) {
                errY -= H;
                storeRow(py);
                ++py;
            }
        }
        storeRow(py);
    }
    canvas = {};
    SharpenPicture(buffer, m, l);
    StorePicture(buffer, picture, m, l);
}

void SharpenPicture(std::vector<std::uint8_t>& buffer, std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> output(buffer.size());
    const std::size_t stride = std::size_t(width) * 3;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(y) * stride + std::size_t(x) * 3;
            for (std::size_t k = 0; k < 3; ++k) {
                const int c = buffer[at + k];
                const int u = y > 0 ? buffer[at - stride + k] : c;
                const int d = y + 1 < height ? buffer[at + stride + k] : c;
                const int lt = x > 0 ? buffer[at - 3 + k] : c;
                const int rt = x + 1 < width ? buffer[at + 3 + k] : c;
                // The weights sum to 1; extended precision decides the halves as the
                // main application does.
                long double v = 2.2L * c - 0.3L * (u + d + lt + rt);
                long long rounded = std::llrint(v);
                output[at + k] = std::uint8_t(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
            }
        }
    }
    buffer.swap(output);
}

void DrawSunkenFrame(Bitmap24& bitmap) {
    const std::int32_t BW = bitmap.Width, BH = bitmap.Height;
    if (BW < 1 || BH < 1) return;
    auto set = [&](std::int32_t x, std::int32_t y, ColourRef c) {
        std::uint8_t* p = bitmap.At(x, y);
        p[0] = BlueOf(c);
        p[1] = GreenOf(c);
        p[2] = RedOf(c);
    };
    // Grey from the lower left up to the top left, on to the top right (end points excluded).
    for (std::int32_t y = 0; y <= BH - 2; ++y) set(0, y, FrameGrey);
    for (std::int32_t x = 0; x <= BW - 2; ++x) set(x, 0, FrameGrey);
    // White along the bottom, then up the right side.
    for (std::int32_t x = 0; x <= BW - 2; ++x) set(x, BH - 1, White);
    for (std::int32_t y = 0; y <= BH - 1; ++y) set(BW - 1, y, White);
}

void StorePicture(const std::vector<std::uint8_t>& buffer, Bitmap24& bitmap, std::int32_t width,
                  std::int32_t height) {
    bitmap.Resize(width + 2, height + 2, White);
    DrawSunkenFrame(bitmap);
    const std::size_t rowBytes = std::size_t(width) * 3;
    for (std::int32_t r = 0; r < height; ++r)
        std::copy(buffer.begin() + std::ptrdiff_t(r * rowBytes), buffer.begin() + std::ptrdiff_t((r + 1) * rowBytes),
                  bitmap.At(1, r + 1));
}

} // namespace kavrol
