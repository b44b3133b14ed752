// The full-scale canvas a design is drawn into before it is scaled down to its picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kavrol {

struct WorkBuffer;

// The canvas holds one byte per pixel: 0 for the background, or the palette entry (1..254)
// of the thread the pixel was last drawn in.
using CanvasPixel = std::uint8_t;

struct FreeCanvasPixels {
    void operator()(CanvasPixel* p) const { std::free(p); }
};

// Canvas memory (and a work buffer) that a caller keeps from one preview to the next, for
// hosts that preview many designs one after the other on one thread (a folder of designs, a
// fuzzer): their canvases then reuse memory that is already there instead of asking the
// system for fresh pages, and only what was drawn is cleared again. One canvas at a time.
class CanvasMemory {
public:
    CanvasMemory();
    ~CanvasMemory();
    CanvasMemory(const CanvasMemory&) = delete;
    CanvasMemory& operator=(const CanvasMemory&) = delete;

    // The preview's work buffer, kept here as well for the same reason; handed out as a new
    // one would be, all zero.
    WorkBuffer& FreshWork();

private:
    std::unique_ptr<WorkBuffer> work_;
    friend class Canvas;
    std::unique_ptr<CanvasPixel[], FreeCanvasPixels> pixels_; // all background
    std::size_t capacity_ = 0;
    std::vector<std::uint8_t> marks_; // all 0
    bool lent_ = false;
};

// Pixels, rows top-down, all background to begin with. Next to them, one mark per stretch
// of 16 pixels (in the order the pixels are stored, rows running on into each other) that
// drawing reached: whatever reads the canvas back visits the marked stretches only. The
// pixel memory comes zeroed from the system, so a large canvas costs only what is drawn.
class Canvas {
public:
    static constexpr int StretchShift = 4;
    static constexpr std::size_t StretchPixels = std::size_t(1) << StretchShift;

    // Raises std::bad_alloc when the memory is not there. With memory (not lent to another
    // canvas), the pixels and marks are borrowed from it (and given back all background when
    // the canvas goes).
    Canvas(std::int32_t width, std::int32_t height, CanvasMemory* memory = nullptr);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::size_t PixelCount() const { return std::size_t(width_) * std::size_t(height_); }

    CanvasPixel* Pixels() { return pixels_.get(); }
    const CanvasPixel* Pixels() const { return pixels_.get(); }
    CanvasPixel At(std::int32_t x, std::int32_t y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }

    // One byte per stretch, non-zero once anything was drawn in it. Drawing code writes
    // pixels and marks directly: Pixels()[offset] = value; Marks()[offset >> StretchShift] = 1.
    std::uint8_t* Marks() { return marks_.data(); }
    const std::uint8_t* Marks() const { return marks_.data(); }
    // Marks every stretch (for pictures drawn without marks).
    void MarkAll();

    // Calls visit(first, end) for every run of marked stretches, in pixel order: the pixels
    // at offsets first .. end - 1 may have been drawn; all others are background.
    template <class Visit>
    void ForEachMarkedRun(Visit&& visit) const {
        const std::size_t count = marks_.size(), pixels = PixelCount();
        std::size_t at = 0;
        const std::uint8_t* marks = marks_.data();
        while (at < count) {
            if (marks[at] == 0) {
                // Untouched stretches come in long runs: skip them eight at a time.
                std::uint64_t eight = 1;
                if (at + 8 <= count) std::memcpy(&eight, marks + at, 8);
                at += eight == 0 ? 8 : 1;
                continue;
            }
            std::size_t end = at + 1;
            while (end < count && marks[end] != 0) ++end;
            const std::size_t last = end << StretchShift;
            visit(at << StretchShift, last < pixels ? last : pixels);
            at = end;
        }
    }

private:
    // Sets the marks of the stretches that hold the pixels first .. end - 1.
    void SetMarks(std::size_t first, std::size_t end, std::uint8_t value);

    std::int32_t width_, height_;
    CanvasMemory* lender_ = nullptr; // where the memory was borrowed from, or null
    std::unique_ptr<CanvasPixel[], FreeCanvasPixels> pixels_;
    std::vector<std::uint8_t> marks_;
};

} // namespace kavrol
