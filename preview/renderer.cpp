#include "preview/renderer.h"
#include "core/stitch_file.h"
#include "preview/outline_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>

namespace kavrol {

namespace {

constexpr ColourRef FrameGrey = MakeColour(127, 127, 127);

static_assert(std::endian::native == std::endian::little,
              "the downscale reads pixels, and the sharpening its flags, as little-endian words");

// One picture pixel may gather this many canvas pixels before its 32-bit sums could overflow.
constexpr std::int64_t MaxPixelsPerPictureCell = std::int64_t(0xFFFFFFFFu) / 255;

bool UsableSettings(const RenderSettings& s) {
    return s.ImageWidth >= 1 && s.ImageHeight >= 1 && s.ImageWidth <= MaxImageSide &&
           s.ImageHeight <= MaxImageSide && std::isfinite(s.PixelsPerMmX) && std::isfinite(s.PixelsPerMmY) &&
           s.PixelsPerMmX > 0 && s.PixelsPerMmY > 0;
}

// The picture pixel a canvas column (or row) at goes into: every side - box columns, one
// fewer picture column, spread evenly by Bresenham's rule.
std::int64_t CellOf(std::int64_t at, std::int64_t offset, std::int64_t side, std::int64_t box) {
    return offset + (side / 2 + at * box) / side;
}

// How many canvas columns (or rows) go into each picture column (or row).
std::vector<std::int64_t> CellSpans(std::int64_t side, std::int64_t box, std::int64_t offset, std::int32_t cells) {
    std::vector<std::int64_t> spans(std::size_t(cells), 0);
    std::int64_t err = side / 2, cell = offset;
    for (std::int64_t at = 0; at < side; ++at) {
        ++spans[std::size_t(cell)];
        err += box;
        if (err >= side) {
            err -= side;
            ++cell;
        }
    }
    return spans;
}

// A canvas value's difference from the background, channel by channel, packed into one
// word: blue + green x 2^21 + red x 2^42, in two's complement. Words add up like the
// differences they hold, so a pixel costs one addition, and a sum of up to PackedPixels of
// them still parts into its three channels (each below 2^20 in magnitude).
constexpr int PackedFieldBits = 21;
constexpr std::int64_t PackedPixels = ((std::int64_t(1) << (PackedFieldBits - 1)) - 1) / 255;

std::uint64_t PackDifference(std::int64_t blue, std::int64_t green, std::int64_t red) {
    return std::uint64_t(blue) + (std::uint64_t(green) << PackedFieldBits) + (std::uint64_t(red) << (2 * PackedFieldBits));
}

// Adds the three channels of a packed sum to sum[0..2].
void AddUnpacked(std::uint64_t packed, std::int64_t* sum) {
    auto lowField = [](std::int64_t v) {
        return std::int64_t(std::uint64_t(v) << (64 - PackedFieldBits)) >> (64 - PackedFieldBits);
    };
    std::int64_t rest = std::int64_t(packed);
    const std::int64_t blue = lowField(rest);
    rest = (rest - blue) >> PackedFieldBits;
    const std::int64_t green = lowField(rest);
    sum[0] += blue;
    sum[1] += green;
    sum[2] += (rest - green) >> PackedFieldBits;
}

// Every pixel of the m x l picture in the background colour.
void FillWithBackground(std::uint8_t* picture, std::int32_t m, std::int32_t l, std::size_t stride,
                        ColourRef background) {
    const std::size_t rowBytes = std::size_t(m) * 3;
    for (std::size_t y = 0; y < std::size_t(l); ++y) {
        std::uint8_t* row = picture + y * stride;
        if (BlueOf(background) == GreenOf(background) && GreenOf(background) == RedOf(background)) {
            std::memset(row, BlueOf(background), rowBytes);
            continue;
        }
        for (std::size_t i = 0; i < rowBytes; i += 3) {
            row[i] = BlueOf(background);
            row[i + 1] = GreenOf(background);
            row[i + 2] = RedOf(background);
        }
    }
}

// Every canvas value's colour as its packed difference from the background.
std::array<std::uint64_t, 256> PackedColours(const std::array<ColourRef, 255>& colours) {
    const ColourRef background = colours[0];
    std::array<std::uint64_t, 256> packed{};
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const ColourRef colour = i < colours.size() ? colours[i] : background;
        packed[i] = PackDifference(std::int64_t(BlueOf(colour)) - BlueOf(background),
                                   std::int64_t(GreenOf(colour)) - GreenOf(background),
                                   std::int64_t(RedOf(colour)) - RedOf(background));
    }
    return packed;
}

// The sums of the picture row being gathered, fed with the canvas's drawn pixels in pixel
// order, a piece of a canvas row at a time, and stored into the picture row by row.
//
// A cell's pixels in one canvas row are gathered as one packed sum, in pieces when the cell
// is wider than a packed sum may be; the packed sums of a picture row's canvas rows add up
// in packed form, and are unpacked into plain sums before they could hold too many pixels.
class CellSums {
public:
    CellSums(const Canvas& canvas, const std::array<ColourRef, 255>& colours, const Placement& at, std::int32_t m,
             std::int32_t l, std::uint8_t* picture, std::size_t stride, std::vector<PixelSpan>& changed)
        : canvas_(canvas), at_(at), m_(m), picture_(picture), stride_(stride), changed_(changed),
          background_{BlueOf(colours[0]), GreenOf(colours[0]), RedOf(colours[0])}, packed_(PackedColours(colours)),
          columns_(CellSpans(canvas.Width(), at.A, at.offX, m)), rows_(CellSpans(canvas.Height(), at.B, at.offY, l)),
          firstColumn_(std::size_t(m) + 1, 0), packedSums_(std::size_t(m), 0), sums_(std::size_t(m) * 3, 0),
          columnInverse_(std::size_t(m), 0.0) {
        for (std::size_t c = 0, start = 0; c <= std::size_t(m); ++c) {
            firstColumn_[c] = start;
            if (c < std::size_t(m)) start += std::size_t(columns_[c]);
        }
        for (std::size_t c = 0; c < std::size_t(m); ++c)
            if (columns_[c] != 0) columnInverse_[c] = 1.0 / double(columns_[c]);
        const std::int64_t widest = *std::max_element(columns_.begin(), columns_.end());
        wideCells_ = widest > PackedPixels;
        rowsPerUnpack_ = PackedPixels / std::clamp<std::int64_t>(widest, 1, PackedPixels);
        // Cells a few pixels wide (a menu picture of a design many times its size) are summed
        // from running sums over the whole piece, which take no branch per cell: prefix[i]
        // sums the piece's first i pixels. Wider cells are summed one by one.
        narrowCells_ = widest < 8;
        if (narrowCells_) prefix_.assign(std::size_t(canvas.Width()) + 1, 0);
    }

    // Adds the pixels x0 .. x1 - 1 of canvas row r (rows in order, pieces of a row in order).
    void AddRowPiece(std::int64_t r, std::size_t x0, std::size_t x1) {
        const std::int64_t row = CellOf(r, at_.offY, canvas_.Height(), at_.B);
        if (row != pictureRow_) {
            if (pictureRow_ >= 0) StorePictureRow();
            pictureRow_ = row;
        }
        if (r != canvasRow_) {
            canvasRow_ = r;
            if (rowsPacked_ == rowsPerUnpack_) Unpack();
            ++rowsPacked_;
        }
        const CanvasPixel* line = canvas_.Pixels() + std::size_t(r) * std::size_t(canvas_.Width());
        const std::size_t cell = std::size_t(CellOf(std::int64_t(x0), at_.offX, canvas_.Width(), at_.A));
        first_ = std::min(first_, std::int64_t(cell));
        const std::size_t lastCell = narrowCells_ ? AddNarrowCells(line, x0, x1, cell) : AddWideCells(line, x0, x1, cell);
        last_ = std::max(last_, std::int64_t(lastCell));
    }

    // Stores the picture row gathered last.
    void Finish() {
        if (pictureRow_ >= 0) StorePictureRow();
    }

private:
    // The piece's running sums, then cell by cell their differences at the cells' edges.
    // Eight pixels a turn, read as one word: a loop of one pixel a turn took 10 % to 70 %
    // longer, depending on where its code happened to lie. Returns the last cell reached.
    std::size_t AddNarrowCells(const CanvasPixel* line, std::size_t x0, std::size_t x1, std::size_t cell) {
        const std::uint64_t* const packed = packed_.data();
        std::uint64_t* const prefix = prefix_.data();
        std::uint64_t running = 0;
        const std::size_t count = x1 - x0;
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, line + x0 + i, 8);
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) { // little-endian: the first pixel is the lowest byte
                running += packed[(eight >> (8 * k)) & 0xFF];
                prefix[i + 1 + std::size_t(k)] = running;
            }
        }
        for (; i < count; ++i) {
            running += packed[line[x0 + i]];
            prefix[i + 1] = running;
        }
        std::size_t cellFrom = 0;
        for (; firstColumn_[cell + 1] < x1; ++cell) {
            const std::size_t cellEnd = firstColumn_[cell + 1] - x0;
            packedSums_[cell] += prefix[cellEnd] - prefix[cellFrom];
            cellFrom = cellEnd;
        }
        packedSums_[cell] += running - prefix[cellFrom];
        return cell;
    }

    // Cell by cell, each in pieces of at most PackedPixels. Returns the last cell reached.
    std::size_t AddWideCells(const CanvasPixel* line, std::size_t x0, std::size_t x1, std::size_t cell) {
        for (std::size_t x = x0;; ++cell) {
            const std::size_t cellEnd = std::min(firstColumn_[cell + 1], x1);
            while (x < cellEnd) {
                const std::size_t pieceEnd = std::min(cellEnd, x + std::size_t(PackedPixels));
                std::uint64_t sum = 0;
                for (; x < pieceEnd; ++x) sum += packed_[line[x]];
                if (wideCells_) AddUnpacked(sum, &sums_[cell * 3]);
                else packedSums_[cell] += sum;
            }
            if (cellEnd == x1) return cell;
        }
    }

    // Moves the packed sums of the cells reached into the plain sums.
    void Unpack() {
        for (std::int64_t c = first_; c <= last_; ++c) {
            AddUnpacked(packedSums_[std::size_t(c)], &sums_[std::size_t(c) * 3]);
            packedSums_[std::size_t(c)] = 0;
        }
        rowsPacked_ = 0;
    }

    // The average is the whole quotient of two integers: the dividend below 2^32 (at most
    // 255 n), the divisor n below 2^24. Multiplied by 1/n, formed as the product of the
    // column's and the row's reciprocals (a division per picture column and row, not three a
    // cell), it comes out within 2^-44 of the quotient, in any rounding mode. A quotient that
    // is no integer lies at least 1/n > 2^-24 from the integers, so adding 2^-26 before
    // truncating lifts an integral quotient that came out a little low without carrying any
    // other past the next integer.
    void StorePictureRow() {
        Unpack();
        if (first_ <= last_) changed_[std::size_t(pictureRow_)] = {std::int32_t(first_), std::int32_t(last_)};
        const std::int64_t height = rows_[std::size_t(pictureRow_)];
        const double rowInverse = height != 0 ? 1.0 / double(height) : 0.0;
        for (std::int64_t c = first_; c <= last_; ++c) {
            const std::int64_t n = columns_[std::size_t(c)] * height;
            std::int64_t* sum = &sums_[std::size_t(c) * 3];
            if (n != 0) {
                std::uint8_t* out = picture_ + std::size_t(pictureRow_) * stride_ + std::size_t(c) * 3;
                const double inverse = columnInverse_[std::size_t(c)] * rowInverse;
                for (std::size_t k = 0; k < 3; ++k)
                    out[k] = std::uint8_t(std::int64_t(double(n * background_[k] + sum[k]) * inverse + 0x1p-26));
            }
            sum[0] = sum[1] = sum[2] = 0;
        }
        first_ = m_;
        last_ = -1;
    }

    const Canvas& canvas_;
    const Placement at_;
    const std::int32_t m_;
    std::uint8_t* const picture_;
    const std::size_t stride_;
    std::vector<PixelSpan>& changed_;
    const std::int64_t background_[3];
    const std::array<std::uint64_t, 256> packed_;
    // Canvas columns (rows) per picture column (row), and each picture column's first one
    // (and W after the last).
    const std::vector<std::int64_t> columns_, rows_;
    std::vector<std::size_t> firstColumn_;
    std::vector<std::uint64_t> packedSums_;
    std::vector<std::int64_t> sums_;
    std::vector<double> columnInverse_;
    std::vector<std::uint64_t> prefix_;
    bool wideCells_ = false, narrowCells_ = false;
    std::int64_t rowsPerUnpack_ = 1;

    std::int64_t pictureRow_ = -1, canvasRow_ = -1, rowsPacked_ = 0;
    std::int64_t first_ = m_, last_ = -1; // the cells of the picture row reached so far
};

} // namespace

void BoxDownscale(const Canvas& canvas, const std::array<ColourRef, 255>& colours, const Placement& at,
                  std::int32_t m, std::int32_t l, std::uint8_t* picture, std::size_t stride,
                  std::vector<PixelSpan>& changed) {
    changed.assign(std::size_t(l), PixelSpan{});
    FillWithBackground(picture, m, l, stride, colours[0]);
    CellSums sums(canvas, colours, at, m, l, picture, stride, changed);
    const std::size_t W = std::size_t(canvas.Width());
    canvas.ForEachMarkedRun([&](std::size_t first, std::size_t end) {
        // A run of drawn stretches may go on from one canvas row into the next.
        for (std::size_t offset = first; offset < end;) {
            const std::size_t r = offset / W, rowStart = r * W, rowEnd = std::min(end, rowStart + W);
            sums.AddRowPiece(std::int64_t(r), offset - rowStart, rowEnd - rowStart);
            offset = rowEnd;
        }
    });
    sums.Finish();
}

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
    // The last canvas column and row must land inside the picture.
    if (offX < 0 || offY < 0 || CellOf(W - 1, offX, W, A) >= m || CellOf(H - 1, offY, H, B) >= l ||
        cellSpan(W, A) * cellSpan(H, B) > MaxPixelsPerPictureCell) {
        error = 1;
        return;
    }

    Canvas canvas{std::int32_t(W), std::int32_t(H), settings.Canvases};
    CanvasRect target{4, 4, std::int32_t(W - 4), std::int32_t(H - 4)};
    // The colour each canvas value stands for.
    std::array<ColourRef, 255> colours;
    if (outlineFile) {
        colours.fill(background);
        DrawKofPicture(stitchPath, work, canvas.Pixels(), colours, error, std::int32_t(W), std::int32_t(H), figures);
        canvas.MarkAll();
    } else {
        RasterizeStitchFile(stitchPath, target, canvas, palette, settings.PixelsPerMmX, settings.PixelsPerMmY, work,
                            error, figures, measure);
        colours = CanvasColours(palette, background);
    }
    if (error != 0) return;

    // Scaled down into the framed picture and sharpened there.
    picture.Resize(m + 2, l + 2, White);
    DrawSunkenFrame(picture);
    std::vector<PixelSpan> changed;
    const std::size_t stride = std::size_t(m + 2) * 3;
    BoxDownscale(canvas, colours, Placement{A, B, offX, offY}, m, l, picture.At(1, 1), stride, changed);
    SharpenPictureInPlace(picture.At(1, 1), m, l, stride, &changed);
}

namespace {

// One sharpened channel value: 2.2 c - 0.3 s, s the sum of the four neighbours, rounded to
// the nearest integer and clamped. The weights sum to 1; extended precision decides the
// halves as the main application does.
std::uint8_t SharpenedInExtendedPrecision(int c, int s) {
    long double v = 2.2L * c - 0.3L * s;
    long long rounded = std::llrint(v);
    return std::uint8_t(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
}

// Ten times the exact value is an integer (22 c - 3 s), so every value that is no half
// rounds the same way in integers whenever rounding is to nearest. The interior bytes of a
// row (those with both horizontal neighbours) in a loop the compiler can vectorise; returns
// whether any of them was a half, left for the caller to decide.
bool SharpenInteriorInIntegers(const std::uint8_t* row, const std::uint8_t* up, const std::uint8_t* down,
                               std::size_t from, std::size_t end, std::uint8_t* to, std::uint8_t* halves) {
    std::uint8_t any = 0;
    for (std::size_t at = from; at < end; ++at) {
        const std::int16_t s = std::int16_t(up[at] + down[at] + row[at - 3] + row[at + 3]);
        const std::int16_t lifted = std::int16_t(22 * row[at] - 3 * s + 5); // ten times the value, + a half
        const std::int16_t rounded = std::int16_t(lifted / 10);
        to[at] = std::uint8_t(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
        halves[at] = std::uint8_t(lifted >= 10 && rounded * 10 == lifted);
        any |= halves[at];
    }
    return any != 0;
}

// The sharpening of one row into to, which overlaps none of row, up and down. The row's
// width is stride / 3 pixels; changed: see SharpenPicture.
class RowSharpener {
public:
    RowSharpener(std::int32_t width, std::int32_t height, const std::vector<PixelSpan>* changed)
        : width_(width), height_(height), stride_(std::size_t(width) * 3), changed_(changed),
          roundsToNearest_(std::fegetround() == FE_TONEAREST), halves_(roundsToNearest_ ? stride_ : 0) {}

    void Sharpen(std::int32_t y, const std::uint8_t* row, const std::uint8_t* up, const std::uint8_t* down,
                 std::uint8_t* to) {
        const std::size_t stride = stride_;
        // The bytes from .. end that may change; a pixel whose neighbours all share its
        // value keeps it (2.2 c - 1.2 c), so the rest is copied.
        std::size_t from = 0, end = stride;
        if (changed_ != nullptr) {
            std::int64_t first = width_, last = -1;
            for (std::int32_t r = std::max(y - 1, 0); r <= std::min(y + 1, height_ - 1); ++r) {
                const PixelSpan& span = (*changed_)[std::size_t(r)];
                if (span.First > span.Last) continue;
                first = std::min<std::int64_t>(first, span.First - 1);
                last = std::max<std::int64_t>(last, span.Last + 1);
            }
            first = std::max<std::int64_t>(first, 0);
            last = std::min<std::int64_t>(last, width_ - 1);
            from = first <= last ? std::size_t(first) * 3 : 0;
            end = first <= last ? std::size_t(last + 1) * 3 : 0;
            std::memcpy(to, row, from);
            std::memcpy(to + end, row + end, stride - end);
        }
        auto sharpen = [&](std::size_t at) {
            const int c = row[at];
            const int left = at >= 3 ? row[at - 3] : c;
            const int right = at + 3 < stride ? row[at + 3] : c;
            to[at] = SharpenedInExtendedPrecision(c, up[at] + down[at] + left + right);
        };
        if (!roundsToNearest_) {
            for (std::size_t at = from; at < end; ++at) sharpen(at);
            return;
        }
        // The first and last pixels, and every half, the exact way; the rest in integers.
        const std::size_t inner = std::max<std::size_t>(from, 3);
        const std::size_t innerEnd = std::max(inner, std::min(end, stride > 3 ? stride - 3 : 0));
        for (std::size_t at = from; at < end && at < inner; ++at) sharpen(at);
        for (std::size_t at = innerEnd; at < end; ++at) sharpen(at);
        if (inner < innerEnd && SharpenInteriorInIntegers(row, up, down, inner, innerEnd, to, halves_.data()))
            for (std::size_t at = inner; at < innerEnd; ++at) {
                // Halves are few: look for them eight flags at a time.
                if (at + 8 <= innerEnd) {
                    std::uint64_t flags;
                    std::memcpy(&flags, &halves_[at], 8);
                    if (flags == 0) {
                        at += 7;
                        continue;
                    }
                    at += std::size_t(std::countr_zero(flags)) >> 3; // the first flag set, little-endian
                } else if (halves_[at] == 0) {
                    continue;
                }
                sharpen(at);
            }
    }

private:
    const std::int32_t width_, height_;
    const std::size_t stride_;
    const std::vector<PixelSpan>* const changed_;
    const bool roundsToNearest_;
    std::vector<std::uint8_t> halves_;
};

} // namespace

void SharpenPicture(const std::uint8_t* buffer, std::int32_t width, std::int32_t height, std::uint8_t* out,
                    std::size_t outStride, const std::vector<PixelSpan>* changed) {
    RowSharpener sharpener(width, height, changed);
    const std::size_t stride = std::size_t(width) * 3;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = buffer + std::size_t(y) * stride;
        // Neighbours outside the picture are the pixel itself.
        const std::uint8_t* up = y > 0 ? row - stride : row;
        const std::uint8_t* down = y + 1 < height ? row + stride : row;
        sharpener.Sharpen(y, row, up, down, out + std::size_t(y) * outStride);
    }
}

void SharpenPictureInPlace(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::size_t stride,
                           const std::vector<PixelSpan>* changed) {
    if (width <= 0 || height <= 0) return;
    RowSharpener sharpener(width, height, changed);
    const std::size_t rowBytes = std::size_t(width) * 3;
    // The rows above and at y as they were before sharpening; the row below is still
    // untouched in the picture.
    std::vector<std::uint8_t> saved(2 * rowBytes);
    std::uint8_t* above = saved.data();
    std::uint8_t* current = saved.data() + rowBytes;
    std::memcpy(current, pixels, rowBytes);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* to = pixels + std::size_t(y) * stride;
        const std::uint8_t* up = y > 0 ? above : current;
        const std::uint8_t* down = y + 1 < height ? to + stride : current;
        sharpener.Sharpen(y, current, up, down, to);
        if (y + 1 < height) {
            std::swap(above, current);
            std::memcpy(current, to + stride, rowBytes);
        }
    }
}

void SharpenPicture(std::vector<std::uint8_t>& buffer, std::int32_t width, std::int32_t height) {
    SharpenPictureInPlace(buffer.data(), width, height, std::size_t(width) * 3);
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

} // namespace kavrol
