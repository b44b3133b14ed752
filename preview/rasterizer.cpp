#include "preview/rasterizer.h"
#include "core/stitch_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace kavrol {

namespace {

std::int64_t Rnd(double v) { return std::llrint(v); }

// The design's scale (pixels per 0.1 mm, single precision) and where its first needle
// position lands, in 0.1 mm.
struct Fit {
    float sX = 0, sY = 0;
    std::int64_t x0 = 0, y0 = 0;
};

// Fits the measured box into the target, keeping the calibrated aspect ratio, and centres
// it. false for a design without any movement.
bool FitDesign(const StitchMeasure& m, const CanvasRect& target, double calibrationX, double calibrationY,
               Fit& fit) {
    std::int64_t designWidth = m.MaxX - m.MinX, designHeight = m.MaxY - m.MinY;
    if (designWidth == 0 && designHeight == 0) return false;
    // Stored in single precision after every step.
    float sX = float(calibrationX / 10);
    float sY = float(calibrationY / 10);
    if (designWidth > 0) sX = float(double(target.Right - target.Left) / double(designWidth));
    if (designHeight > 0) sY = float(double(target.Bottom - target.Top) / double(designHeight));
    if (double(sY) * calibrationX / calibrationY > double(sX))
        sY = float(double(sX) * calibrationY / calibrationX);
    else
        sX = float(double(sY) * calibrationX / calibrationY);
    fit.sX = sX;
    fit.sY = sY;
    fit.x0 = Rnd(target.Left / double(sX) + (double(target.Right - target.Left) / double(sX) - double(m.MaxX + m.MinX)) / 2);
    fit.y0 = Rnd(target.Top / double(sY) + (double(target.Bottom - target.Top) / double(sY) - double(m.MaxY + m.MinY)) / 2);
    return true;
}

struct ColourUsage {
    bool used = false;
    std::uint32_t records = 0;
};

// What drawing the records counts.
struct Tally {
    std::int64_t stitchCount = 0;
    std::uint16_t colourChangeRecords = 0;
    std::uint16_t threadChanges = 0;
    std::uint16_t current = 1; // the palette entry in use
    std::array<ColourUsage, 255> usage{};
};

// Draws records as Bresenham lines into a canvas.
class Drawer {
public:
    // Starts at the fitted first needle position, in the tally's current colour.
    Drawer(const Fit& fit, bool needleMode, const ThreadPalette& palette, Canvas& canvas, Tally& tally)
        : sX_(fit.sX), sY_(fit.sY), needleMode_(needleMode), palette_(palette), pixels_(canvas.Pixels()),
          marks_(canvas.Marks()), width_(canvas.Width()), height_(canvas.Height()), tally_(tally) {
        x_ = fit.x0;
        y_ = fit.y0;
        px_ = Rnd(double(x_) * double(sX_));
        py_ = Rnd(double(y_) * double(sY_));
    }

    // Draws the records up to the end record (supplying one when the file has none),
    // reading through block.
    void Draw(File& file, std::uint8_t* block) {
        file.Seek(StitchHeaderSize);
        while (!endSeen_) {
            std::uint16_t got = 0;
            const std::uint8_t* records = ViewBlock(file, block, std::uint16_t(BlockSize), got);
            DrawBlock(records, got / 3);
            if (got == 0) break;
        }
        // A truncated file ends as if an end record without movement followed.
        if (!endSeen_) {
            const std::uint8_t end[3] = {0xF8, 0, 0};
            DrawBlock(end, 1);
        }
        CountRun();
    }

private:
    static bool IsMoveWithoutThread(std::uint8_t kind) { return kind == 0x81 || kind == 0x83 || kind == 0x85; }

    // Draws up to count records of the block, stopping after an end record. The drawing state
    // lives in locals here: the loop runs once per record, and what it counts (records per
    // colour, stitches) follows from where it stopped, so that only the rare records touch a
    // counter.
    void DrawBlock(const std::uint8_t* block, std::size_t count) {
        std::int64_t x = x_, y = y_, px = px_, py = py_;
        std::uint8_t previousKind = previousKind_;
        const double sX = double(sX_), sY = double(sY_);
        const std::uint8_t* record = block;
        const std::uint8_t* const end = block + 3 * count;
        std::size_t runFrom = 0, prefixes = 0; // where the current colour's records start; needle prefixes
        bool endSeen = false;
        while (record < end) {
            const std::uint8_t flags = record[0];
            // Picture rows grow downwards while the stitch file's dy grows upwards.
            y += (flags & 0x40) ? int(record[1]) : -int(record[1]);
            x += (flags & 0x20) ? -int(record[2]) : int(record[2]);
            record += 3;
            const std::uint8_t kind = CommandCode(flags);
            const std::int64_t tx = Rnd(double(x) * sX);
            const std::int64_t ty = Rnd(double(y) * sY);
            if (!IsMoveWithoutThread(kind) && !IsMoveWithoutThread(previousKind)) DrawLine(px, py, tx, ty);
            px = tx;
            py = ty;
            if (kind >= CodeColourChange) [[unlikely]] {
                // This record is counted for the colour in use after it.
                const std::size_t index = std::size_t(record - block) / 3 - 1;
                if (ChangesColour(kind)) {
                    runRecords_ += std::uint32_t(index - runFrom);
                    runFrom = index;
                    if (needleMode_ && SelectsNeedle(kind, previousKind))
                        SelectNeedle(SelectedNeedle(kind, previousKind));
                    else
                        PlainColourChange();
                } else if (kind == CodeEnd) {
                    endSeen = true;
                } else if (kind == CodeNeedlePrefix) {
                    ++prefixes;
                }
            }
            previousKind = kind;
            if (endSeen) break;
        }
        const std::size_t done = std::size_t(record - block) / 3;
        endSeen_ = endSeen;
        previousKind_ = previousKind;
        x_ = x;
        y_ = y;
        px_ = px;
        py_ = py;
        tally_.stitchCount += std::int64_t(done - prefixes);
        runRecords_ += std::uint32_t(done - runFrom);
    }

    // Adds the records drawn since the colour last changed to the colour's count.
    void CountRun() {
        tally_.usage[tally_.current].records += runRecords_;
        runRecords_ = 0;
    }

    void SelectNeedle(std::uint16_t needle) {
        CountRun();
        const std::uint16_t before = tally_.current;
        tally_.current = needle;
        tally_.usage[needle].used = true;
        if (palette_[needle] != palette_[before]) ++tally_.threadChanges;
    }

    void PlainColourChange() {
        if (!needleMode_) {
            CountRun();
            const std::uint16_t before = tally_.current;
            const std::uint16_t next = before == 254 ? 1 : std::uint16_t(before + 1);
            tally_.current = next;
            tally_.usage[next].used = true;
            if (palette_[next] != palette_[before]) ++tally_.threadChanges;
        }
        ++tally_.colourChangeRecords;
    }

    // One axis of a line: its length in pixels and the pixel step along it.
    struct Axis {
        std::int64_t length;
        int stepX, stepY;
    };

    // Bresenham from (px, py) towards (tx, ty); the end pixel is left to the next segment.
    void DrawLine(std::int64_t px, std::int64_t py, std::int64_t tx, std::int64_t ty) {
        const std::int64_t ddx = tx - px, ddy = ty - py;
        if (ddx == 0 && ddy == 0) return;
        // The fit keeps every position inside the target rectangle, and a segment whose two
        // ends lie on the canvas stays on it; anything else is clipped pixel by pixel.
        if (!(Inside(px, py) && Inside(tx, ty))) return Walk<true>(px, py, ddx, ddy);
        // Lines along a row or a column (fill stitches at 0 and 90 degrees draw most of
        // their pixels so) are the same pixels without the error term; a row is one fill.
        const std::int64_t offset = py * width_ + px;
        if (ddy == 0) return FillRow(offset, ddx);
        if (ddx == 0) return FillColumn(offset, ddy);
        // Walk along the longer axis (the vertical one when both are equal).
        const std::int64_t across = ddx < 0 ? -ddx : ddx, down = ddy < 0 ? -ddy : ddy;
        if (across <= down) return Walk<false>(px, py, ddx, ddy);
        const std::int64_t rowStep = ddy < 0 ? -std::int64_t(width_) : std::int64_t(width_);
        if (ddx < 0) WalkAlongRows<true>(offset, across, down, rowStep);
        else WalkAlongRows<false>(offset, across, down, rowStep);
    }

    // Walk for a line on the canvas that is longer across than down, a run at a time, to the
    // left when Leftwards. Between two minor steps Bresenham's pixels form a run along a row:
    // with the error e where a run starts (below the minor length m after the first run), the
    // run is M / m pixels long, or one more when e is below the remainder M % m, M being the
    // major length; the next run starts at e - remainder, plus m after a longer run. The
    // line's m minor steps end its first m runs, and what is left of the M pixels is the
    // last run (none when the last step follows the last pixel). Widths are int32, so the one
    // division is done in 32 bits. Inlined into the record loop: a satin stitch is two or
    // three runs, and a call cost about as much as one of them.
    template <bool Leftwards>
    [[gnu::always_inline]] void WalkAlongRows(std::int64_t offset, std::int64_t majorLength,
                                              std::int64_t minorLength, std::int64_t rowStep) {
        const std::uint32_t M = std::uint32_t(majorLength), m = std::uint32_t(minorLength); // 0 < m < M
        const std::uint64_t fill = Fill(CanvasPixel(tally_.current));
        auto paint = [&](std::uint32_t length) {
            PaintRun(Leftwards ? offset - std::int64_t(length - 1) : offset, length, fill);
            offset += (Leftwards ? -std::int64_t(length) : std::int64_t(length)) + rowStep;
        };
        if (m == 1) {
            // One minor step, after the first M - M / 2 pixels (the error starts at M / 2).
            paint(M - M / 2);
            paint(M / 2);
            return;
        }
        const std::uint32_t whole = M / m, remainder = M % m;
        // The first run ends at the first pixel whose error, from M / 2 on, reaches M: after
        // ceil((M - M / 2) / m) pixels, which is whole / 2 + 1 unless the quotient is even
        // and nothing remains (then whole / 2); no second division.
        std::uint32_t length = whole / 2 + ((whole & 1) | (remainder != 0 ? 1 : 0));
        std::uint32_t e = M / 2 + length * m - M;
        std::uint32_t left = M;
        for (std::uint32_t step = m; step != 0; --step) {
            paint(length);
            left -= length;
            const bool longer = e < remainder;
            length = whole + (longer ? 1 : 0);
            e = e - remainder + (longer ? m : 0);
        }
        if (left != 0) paint(left);
    }

    // A canvas value repeated over a word, for stores of up to eight pixels.
    static std::uint64_t Fill(CanvasPixel colour) { return std::uint64_t(colour) * 0x0101010101010101u; }

    // Paints the length pixels from first on along one row, in the canvas value that fill
    // repeats, and marks their stretches. A run of up to 16 pixels is two stores that overlap
    // in its middle (two words of 8 pixels, or of 4, or single pixels): nothing is read back,
    // and nothing past the run is touched. Such a run lies within one or two stretches: its
    // ends' marks are all it needs.
    void PaintRun(std::int64_t first, std::uint32_t length, std::uint64_t fill) {
        CanvasPixel* const at = pixels_ + first;
        // Read before the stores, which could change it for all the compiler knows.
        std::uint8_t* const marks = marks_;
        const std::int64_t firstStretch = first >> Canvas::StretchShift;
        const std::int64_t lastStretch = (first + std::int64_t(length) - 1) >> Canvas::StretchShift;
        if (length >= 8) {
            if (length > 16) {
                // Stores of 16 pixels, the last one ending with the run, rather than a call of
                // memset: a call in the walk would make the record loop around it give up
                // its registers for every line.
                const std::uint64_t sixteen[2] = {fill, fill};
                for (std::uint32_t i = 0; i + 16 < length; i += 16) std::memcpy(at + i, sixteen, 16);
                std::memcpy(at + length - 16, sixteen, 16);
                for (std::int64_t k = firstStretch + 1; k < lastStretch; ++k) marks[k] = 1;
            } else {
                std::memcpy(at, &fill, 8);
                std::memcpy(at + length - 8, &fill, 8);
            }
        } else if (length >= 4) {
            std::memcpy(at, &fill, 4); // any four bytes of fill
            std::memcpy(at + length - 4, &fill, 4);
        } else {
            const CanvasPixel colour = CanvasPixel(fill);
            at[0] = colour;
            at[length / 2] = colour;
            at[length - 1] = colour;
        }
        marks[firstStretch] = 1;
        marks[lastStretch] = 1;
    }

    // The |toward| pixels from offset on along its row, in the direction of toward's sign.
    void FillRow(std::int64_t offset, std::int64_t toward) {
        const std::int64_t length = toward < 0 ? -toward : toward;
        const std::int64_t first = toward > 0 ? offset : offset - length + 1;
        PaintRun(first, std::uint32_t(length), Fill(CanvasPixel(tally_.current)));
    }

    // The |toward| pixels from offset on down its column (up for a negative toward).
    void FillColumn(std::int64_t offset, std::int64_t toward) {
        const std::int64_t length = toward < 0 ? -toward : toward;
        const std::int64_t step = toward < 0 ? -std::int64_t(width_) : std::int64_t(width_);
        const CanvasPixel colour = CanvasPixel(tally_.current);
        CanvasPixel* const pixels = pixels_;
        std::uint8_t* const marks = marks_;
        for (std::int64_t i = 0; i < length; ++i) {
            pixels[offset] = colour;
            marks[offset >> Canvas::StretchShift] = 1;
            offset += step;
        }
    }

    // Bresenham pixel by pixel, from (x, y) by (ddx, ddy), along the longer axis (the
    // vertical one when both are equal). Kept out of line so that the pixel loop gets all
    // the registers it needs.
    template <bool Clipped>
    [[gnu::noinline]] void Walk(std::int64_t x, std::int64_t y, std::int64_t ddx, std::int64_t ddy) {
        const int stepX = ddx < 0 ? -1 : 1, stepY = ddy < 0 ? -1 : 1;
        ddx = ddx < 0 ? -ddx : ddx;
        ddy = ddy < 0 ? -ddy : ddy;
        const bool alongX = ddx > ddy;
        const Axis major = alongX ? Axis{ddx, stepX, 0} : Axis{ddy, 0, stepY};
        const Axis minor = alongX ? Axis{ddy, 0, stepY} : Axis{ddx, stepX, 0};
        const std::int64_t majorLength = major.length, minorLength = minor.length;
        const std::int64_t majorOffset = std::int64_t(major.stepY) * width_ + major.stepX;
        const std::int64_t minorOffset = std::int64_t(minor.stepY) * width_ + minor.stepX;
        const CanvasPixel colour = CanvasPixel(tally_.current);
        CanvasPixel* const pixels = pixels_;
        std::uint8_t* const marks = marks_;
        std::int64_t offset = y * width_ + x;
        std::int64_t e = majorLength / 2;
        for (std::int64_t i = 0; i < majorLength; ++i) {
            e += minorLength;
            if (!Clipped || Inside(x, y)) {
                pixels[offset] = colour;
                marks[offset >> Canvas::StretchShift] = 1;
            }
            // The minor step: whether it is taken follows the slope.
            const bool step = e >= majorLength;
            e -= step ? majorLength : 0;
            offset += majorOffset + (step ? minorOffset : 0);
            if constexpr (Clipped) {
                x += major.stepX + (step ? minor.stepX : 0);
                y += major.stepY + (step ? minor.stepY : 0);
            }
        }
    }

    // Unsigned, a negative position lies past the end as well: two comparisons, not four.
    bool Inside(std::int64_t x, std::int64_t y) const {
        return (std::uint64_t(x) < std::uint64_t(width_)) & (std::uint64_t(y) < std::uint64_t(height_));
    }

    const float sX_, sY_;
    const bool needleMode_;
    const ThreadPalette& palette_;
    CanvasPixel* const pixels_;
    std::uint8_t* const marks_;
    const std::int32_t width_, height_;
    Tally& tally_;

    std::int64_t x_ = 0, y_ = 0, px_ = 0, py_ = 0;
    std::uint8_t previousKind_ = 0x80;
    bool endSeen_ = false;
    std::uint32_t runRecords_ = 0;
};

// The figures from the counts of the whole design.
void CountColours(const Tally& tally, bool needleMode, const ThreadPalette& palette, const StitchMeasure& measure,
                  DesignFigures& figures) {
    std::array<ColourUsage, 255> usage = tally.usage;
    std::uint16_t threadChanges = tally.threadChanges;
    std::int32_t colourCount = 0;
    if (needleMode) {
        for (std::size_t i = 1; i <= 254; ++i) colourCount += usage[i].used ? 1 : 0;
    } else {
        colourCount = std::int32_t(tally.colourChangeRecords) + 1;
    }
    // A colour change just before the end, followed by a few records, is no colour.
    if (usage[tally.current].records < 10 && colourCount > 1) {
        usage[tally.current].used = false;
        --colourCount;
        if (threadChanges > 0) --threadChanges;
    }
    if (threadChanges == 0) threadChanges = 1;

    // Entries of identical colour count once.
    std::int32_t colours = colourCount, seen = 0;
    for (std::size_t i = 1; i <= 254 && seen < colourCount; ++i) {
        if (!usage[i].used) continue;
        ++seen;
        std::int32_t remaining = colourCount - seen, looked = 0;
        for (std::size_t j = i + 1; j <= 254 && looked < remaining; ++j) {
            if (!usage[j].used) continue;
            ++looked;
            if (palette[j] == palette[i]) {
                --colours;
                break;
            }
        }
    }
    figures.StitchCount = std::int32_t(tally.stitchCount);
    figures.MinX = std::int32_t(measure.MinX);
    figures.MaxX = std::int32_t(measure.MaxX);
    figures.MinY = std::int32_t(measure.MinY);
    figures.MaxY = std::int32_t(measure.MaxY);
    figures.ThreadChanges = threadChanges;
    figures.Colours = std::uint16_t(colours);
    for (std::size_t i = 1; i <= 254; ++i) figures.UsedEntries[i] = usage[i].used;
}

void Rasterize(File& file, const CanvasRect& target, Canvas& canvas, const ThreadPalette& palette,
               double calibrationX, double calibrationY, WorkBuffer& work, ErrorFlag& error, DesignFigures& figures,
               const StitchMeasure& measure) {
    // With needle numbers, drawing starts in the colour of the last needle selected.
    const bool needleMode = measure.LastNeedle != 0;
    Tally tally;
    tally.current = needleMode ? measure.LastNeedle : 1;
    tally.usage[tally.current].used = true;
    tally.threadChanges = needleMode ? 0 : 1;

    Fit fit;
    if (!FitDesign(measure, target, calibrationX, calibrationY, fit)) {
        error = 1;
    } else {
        Drawer drawer(fit, needleMode, palette, canvas, tally);
        drawer.Draw(file, work.Source());
    }
    CountColours(tally, needleMode, palette, measure, figures);
}

} // namespace

std::array<ColourRef, 255> CanvasColours(const ThreadPalette& palette, ColourRef background) {
    std::array<ColourRef, 255> colours{};
    colours[0] = background;
    for (std::size_t i = 1; i < colours.size(); ++i) {
        const ColourRef c = palette[i];
        std::uint8_t r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
        // Near-white threads would vanish on a white background.
        if (r > 230 && g > 230 && b > 230) {
            r = std::uint8_t(Rnd(r * 0.9));
            g = std::uint8_t(Rnd(g * 0.9));
            b = std::uint8_t(Rnd(b * 0.9));
        }
        colours[i] = MakeColour(r, g, b);
    }
    return colours;
}

void RasterizeStitchFile(const Path& path, const CanvasRect& target, Canvas& canvas, const ThreadPalette& palette,
                         double calibrationX, double calibrationY, WorkBuffer& work, ErrorFlag& error,
                         DesignFigures& figures) {
    if (error != 0 || !FileExistsQuietly(path)) return;
    File file(path, File::Mode::Read);
    RecordWalk walk;
    WalkStitchFile(file, work.Source(), walk);
    Rasterize(file, target, canvas, palette, calibrationX, calibrationY, work, error, figures, walk.Measure());
    file.Close();
}

void RasterizeStitchFile(const Path& path, const CanvasRect& target, Canvas& canvas, const ThreadPalette& palette,
                         double calibrationX, double calibrationY, WorkBuffer& work, ErrorFlag& error,
                         DesignFigures& figures, const StitchMeasure& measure) {
    if (error != 0 || !FileExistsQuietly(path)) return;
    File file(path, File::Mode::Read);
    Rasterize(file, target, canvas, palette, calibrationX, calibrationY, work, error, figures, measure);
    file.Close();
}

} // namespace kavrol
