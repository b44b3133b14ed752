#include "preview/rasterizer.h"
#include "preview/stitch_file.h"

#include <array>
#include <cmath>
#include <cstring>

namespace kavrol {

namespace {

constexpr std::uint8_t KindNeedlePrefix = 0x92;

bool IsMoveWithoutThread(std::uint8_t kind) { return kind == 0x81 || kind == 0x83 || kind == 0x85; }
bool IsNeedleSelect(std::uint8_t kind) { return kind >= 0x89 && kind <= 0x91; }

std::int64_t Rnd(double v) { return std::llrint(v); }

struct ColourUsage {
    bool used = false;
    std::uint32_t records = 0;
};

class Rasterizer {
public:
    Rasterizer(const CanvasRect& target, std::uint8_t* canvas, std::int32_t width, std::int32_t height,
               const ThreadPalette& palette, double calibrationX, double calibrationY, ErrorFlag& error,
               DesignFigures& figures)
        : target_(target), canvas_(canvas), width_(width), height_(height), palette_(palette),
          calibrationX_(calibrationX), calibrationY_(calibrationY), error_(error), figures_(figures) {}

    void Run(File& file, WorkBuffer& work) {
        figures_.MinX = figures_.MaxX = figures_.MinY = figures_.MaxY = 0;
        RunPass<false>(file, work);
        if (error_ == 0) PrepareDrawing();
        if (error_ == 0) RunPass<true>(file, work);
        CountColours();
    }

private:
    template <bool Drawing>
    void RunPass(File& file, WorkBuffer& work) {
        file.Seek(StitchHeaderSize);
        previousKind_ = 0x80;
        endSeen_ = false;
        std::uint8_t* block = work.Source();
        for (;;) {
            std::uint16_t got = ReadBlock(file, block, std::uint16_t(BlockSize));
            for (std::size_t at = 0; at + 2 < got && !endSeen_ && error_ == 0; at += 3)
                Process<Drawing>(block[at], block[at + 1], block[at + 2]);
            if (got == 0 || endSeen_ || error_ != 0) break;
        }
        // A truncated file ends as if an end record without movement followed.
        if (!endSeen_) Process<Drawing>(0xF8, 0, 0);
        fetchedColour_ = 0;
    }

    template <bool Drawing>
    void Process(std::uint8_t flags, std::uint8_t m1, std::uint8_t m2) {
        // Picture rows grow downwards while the stitch file's dy grows upwards.
        int ry = (flags & 0x40) ? int(m1) : -int(m1);
        int rx = (flags & 0x20) ? -int(m2) : int(m2);
        ++stitchCount_;
        x_ += rx;
        y_ += ry;
        std::uint8_t kind = flags & 0x9F;
        if constexpr (!Drawing) {
            if (x_ > maxX_) maxX_ = x_;
            else if (x_ < minX_) minX_ = x_;
            if (y_ > maxY_) maxY_ = y_;
            else if (y_ < minY_) minY_ = y_;
            if (kind == 0x88 && previousKind_ == KindNeedlePrefix) lastNeedle_ = 10;
            else if (IsNeedleSelect(kind))
                lastNeedle_ = std::uint8_t(kind - 0x88 + (previousKind_ == KindNeedlePrefix ? 10 : 0));
            else if (kind == CodeEnd) endSeen_ = true;
        } else {
            DrawRecord(kind);
        }
        previousKind_ = kind;
        if (kind == KindNeedlePrefix) --stitchCount_;
    }

    void PrepareDrawing() {
        needleMode_ = lastNeedle_ != 0;
        if (needleMode_) {
            current_ = lastNeedle_;
            threadChanges_ = 0;
        } else {
            current_ = 1;
            threadChanges_ = 1;
        }
        colourChangeRecords_ = 0;
        stitchCount_ = 0;
        usage_.fill(ColourUsage{});
        usage_[current_].used = true;

        std::int64_t designWidth = maxX_ - minX_, designHeight = maxY_ - minY_;
        if (designWidth == 0 && designHeight == 0) {
            error_ = 1;
            return;
        }
        // Pixels per 0.1 mm, stored in single precision after every step.
        float sX = float(calibrationX_ / 10);
        float sY = float(calibrationY_ / 10);
        if (designWidth > 0) sX = float(double(target_.Right - target_.Left) / double(designWidth));
        if (designHeight > 0) sY = float(double(target_.Bottom - target_.Top) / double(designHeight));
        if (double(sY) * calibrationX_ / calibrationY_ > double(sX))
            sY = float(double(sX) * calibrationY_ / calibrationX_);
        else
            sX = float(double(sY) * calibrationX_ / calibrationY_);
        sX_ = sX;
        sY_ = sY;
        // Centre the design's box in the target rectangle.
        x_ = Rnd(target_.Left / double(sX) +
                 (double(target_.Right - target_.Left) / double(sX) - double(maxX_ + minX_)) / 2);
        y_ = Rnd(target_.Top / double(sY) +
                 (double(target_.Bottom - target_.Top) / double(sY) - double(maxY_ + minY_)) / 2);
        px_ = Rnd(double(x_) * double(sX));
        py_ = Rnd(double(y_) * double(sY));
    }

    void FetchColour() {
        fetchedColour_ = current_;
        ColourRef c = palette_[current_];
        std::uint8_t r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
        // Near-white threads would vanish on a white background.
        if (r > 230 && g > 230 && b > 230) {
            r = std::uint8_t(Rnd(r * 0.9));
            g = std::uint8_t(Rnd(g * 0.9));
            b = std::uint8_t(Rnd(b * 0.9));
        }
        blue_ = b;
        green_ = g;
        red_ = r;
    }

    void DrawRecord(std::uint8_t kind) {
        bool penUp = IsMoveWithoutThread(kind) || IsMoveWithoutThread(previousKind_);
        if (current_ != fetchedColour_) FetchColour();
        std::int64_t tx = Rnd(double(x_) * double(sX_));
        std::int64_t ty = Rnd(double(y_) * double(sY_));
        if (!penUp) DrawLine(tx, ty);
        px_ = tx;
        py_ = ty;

        switch (kind) {
        case 0x88:
            if (needleMode_ && previousKind_ == KindNeedlePrefix) SelectNeedle(10);
            else PlainColourChange();
            break;
        case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: case 0x90: case 0x91:
            if (needleMode_) SelectNeedle(std::uint16_t(kind - 0x88 + (previousKind_ == KindNeedlePrefix ? 10 : 0)));
            else PlainColourChange();
            break;
        case CodeEnd: endSeen_ = true; break;
        default: break;
        }
        ++usage_[current_].records;
    }

    void SelectNeedle(std::uint16_t needle) {
        current_ = needle;
        usage_[current_].used = true;
        if (palette_[current_] != palette_[fetchedColour_]) ++threadChanges_;
    }

    void PlainColourChange() {
        if (!needleMode_) {
            current_ = current_ == 254 ? 1 : std::uint16_t(current_ + 1);
            usage_[current_].used = true;
            if (palette_[current_] != palette_[fetchedColour_]) ++threadChanges_;
        }
        ++colourChangeRecords_;
    }

    // One axis of a line: its length in pixels and the pixel step along it.
    struct Axis {
        std::int64_t length;
        int stepX, stepY;
    };

    // Bresenham from (px, py) towards (tx, ty); the end pixel is left to the next segment.
    void DrawLine(std::int64_t tx, std::int64_t ty) {
        std::int64_t ddx = tx - px_, ddy = ty - py_;
        if (ddx == 0 && ddy == 0) return;
        const int stepX = ddx < 0 ? -1 : 1, stepY = ddy < 0 ? -1 : 1;
        ddx = ddx < 0 ? -ddx : ddx;
        ddy = ddy < 0 ? -ddy : ddy;
        // Walk along the longer axis (the vertical one when both are equal).
        const bool alongX = ddx > ddy;
        const Axis major = alongX ? Axis{ddx, stepX, 0} : Axis{ddy, 0, stepY};
        const Axis minor = alongX ? Axis{ddy, 0, stepY} : Axis{ddx, stepX, 0};
        // The fit keeps every position inside the target rectangle, and a segment whose two
        // ends lie on the canvas stays on it; anything else is clipped pixel by pixel.
        if (Inside(px_, py_) && Inside(tx, ty)) Walk<false>(major, minor);
        else Walk<true>(major, minor);
    }

    // Kept out of line so that the pixel loop gets all the registers it needs.
    template <bool Clipped>
    [[gnu::noinline]] void Walk(const Axis& major, const Axis& minor) {
        const std::int64_t majorOffset = (std::int64_t(major.stepY) * width_ + major.stepX) * 3;
        const std::int64_t minorOffset = (std::int64_t(minor.stepY) * width_ + minor.stepX) * 3;
        const std::uint8_t blueGreen[2] = {blue_, green_};
        const std::uint8_t red = red_;
        std::uint8_t* const canvas = canvas_;
        std::int64_t x = px_, y = py_, offset = (y * width_ + x) * 3;
        std::int64_t e = major.length / 2;
        for (std::int64_t i = 0; i < major.length; ++i) {
            e += minor.length;
            if (!Clipped || Inside(x, y)) {
                std::uint8_t* pixel = canvas + offset;
                std::memcpy(pixel, blueGreen, 2);
                pixel[2] = red;
            }
            if (e >= major.length) {
                e -= major.length;
                offset += minorOffset;
                if constexpr (Clipped) x += minor.stepX, y += minor.stepY;
            }
            offset += majorOffset;
            if constexpr (Clipped) x += major.stepX, y += major.stepY;
        }
    }

    bool Inside(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    void CountColours() {
        std::int32_t colourCount = 0;
        if (needleMode_) {
            for (std::size_t i = 1; i <= 254; ++i) colourCount += usage_[i].used ? 1 : 0;
        } else {
            colourCount = std::int32_t(colourChangeRecords_) + 1;
        }
        // A colour change just before the end, followed by a few records, is no colour.
        if (usage_[current_].records < 10 && colourCount > 1) {
            usage_[current_].used = false;
            --colourCount;
            if (threadChanges_ > 0) --threadChanges_;
        }
        if (threadChanges_ == 0) threadChanges_ = 1;

        // Entries of identical colour count once.
        std::int32_t colours = colourCount, seen = 0;
        for (std::size_t i = 1; i <= 254 && seen < colourCount; ++i) {
            if (!usage_[i].used) continue;
            ++seen;
            std::int32_t remaining = colourCount - seen, looked = 0;
            for (std::size_t j = i + 1; j <= 254 && looked < remaining; ++j) {
                if (!usage_[j].used) continue;
                ++looked;
                if (palette_[j] == palette_[i]) {
                    --colours;
                    break;
                }
            }
        }
        figures_.StitchCount = std::int32_t(stitchCount_);
        figures_.MinX = std::int32_t(minX_);
        figures_.MaxX = std::int32_t(maxX_);
        figures_.MinY = std::int32_t(minY_);
        figures_.MaxY = std::int32_t(maxY_);
        figures_.ThreadChanges = threadChanges_;
        figures_.Colours = std::uint16_t(colours);
        for (std::size_t i = 1; i <= 254; ++i) figures_.UsedEntries[i] = usage_[i].used;
    }

    const CanvasRect target_;
    std::uint8_t* canvas_;
    std::int32_t width_, height_;
    const ThreadPalette& palette_;
    double calibrationX_, calibrationY_;
    ErrorFlag& error_;
    DesignFigures& figures_;

    std::int64_t x_ = 0, y_ = 0;
    std::int64_t minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
    std::int64_t stitchCount_ = 0;
    std::uint8_t previousKind_ = 0x80;
    bool endSeen_ = false;
    std::uint8_t lastNeedle_ = 0;
    bool needleMode_ = false;
    std::uint16_t current_ = 1;
    std::uint16_t fetchedColour_ = 0;
    std::uint8_t red_ = 0, green_ = 0, blue_ = 0;
    std::uint16_t colourChangeRecords_ = 0;
    std::uint16_t threadChanges_ = 0;
    float sX_ = 0, sY_ = 0;
    std::int64_t px_ = 0, py_ = 0;
    std::array<ColourUsage, 255> usage_{};
};

} // namespace

void RasterizeStitchFile(const Path& path, const CanvasRect& target, std::uint8_t* canvas, std::int32_t width,
                         std::int32_t height, const ThreadPalette& palette, double calibrationX,
                         double calibrationY, WorkBuffer& work, ErrorFlag& error, DesignFigures& figures) {
    if (error != 0 || !FileExistsQuietly(path)) return;
    File file(path, File::Mode::Read);
    Rasterizer rasterizer(target, canvas, width, height, palette, calibrationX, calibrationY, error, figures);
    rasterizer.Run(file, work);
    file.Close();
}

} // namespace kavrol

