/*
 * Supplies a canvas with pixels and marks, either freshly allocated or on loan from a
 * CanvasMemory. The constructor moves both buffers out of the lender; the destructor clears the
 * marked stretches and moves them back, so the next canvas starts from all background. This relies
 * on drawing code marking each stretch it writes. The lender must outlive the canvas, which keeps
 * a plain pointer to it.
 */
#include "preview/canvas.h"
#include "core/types.h"

#include <algorithm>
#include <new>

namespace kavrol {

namespace {

// calloc rather than a zero-filled vector: fresh memory is zero already, and pages that
// nothing is drawn in are then never touched at all.
CanvasPixel* NewPixels(std::size_t count) {
    auto* pixels = static_cast<CanvasPixel*>(std::calloc(count > 0 ? count : 1, 1));
    if (pixels == nullptr) throw std::bad_alloc();
    return pixels;
}

} // namespace

CanvasMemory::CanvasMemory() = default;
CanvasMemory::~CanvasMemory() = default;

WorkBuffer& CanvasMemory::FreshWork() {
    if (!work_) {
        work_ = std::make_unique<WorkBuffer>();
    } else {
        work_->Bytes.fill(0);
        work_->Finished = FinishedStitchFile{};
    }
    return *work_;
}

Canvas::Canvas(std::int32_t width, std::int32_t height, CanvasMemory* memory)
    : width_(std::max<std::int32_t>(width, 0)), height_(std::max<std::int32_t>(height, 0)) {
    // Rounded up so that a partial last stretch has a mark too: 100 pixels give (100 + 15) >> 4 =
    // 7 stretches.
    const std::size_t count = PixelCount(), stretches = (count + StretchPixels - 1) >> StretchShift;
    if (memory == nullptr || memory->lent_) {
        pixels_.reset(NewPixels(count));
        marks_.assign(stretches, 0);
        return;
    }
    if (memory->capacity_ < count) {
        // The old block goes first, so the two never coexist, and capacity_ drops to 0 with it: if
        // NewPixels throws, the memory is left empty but consistent and can be lent later.
        memory->pixels_.reset();
        memory->capacity_ = 0;
        memory->pixels_.reset(NewPixels(count));
        memory->capacity_ = count;
    }
    memory->marks_.resize(stretches, 0);
    pixels_ = std::move(memory->pixels_);
    marks_ = std::move(memory->marks_);
    memory->lent_ = true;
    lender_ = memory;
}

Canvas::~Canvas() {
    if (lender_ == nullptr) return;
    // Back to all background: only the drawn stretches need clearing.
    ForEachMarkedRun([&](std::size_t first, std::size_t end) {
        std::fill(pixels_.get() + first, pixels_.get() + end, CanvasPixel(0));
        SetMarks(first, end, 0);
    });
    lender_->pixels_ = std::move(pixels_);
    lender_->marks_ = std::move(marks_);
    lender_->lent_ = false;
}

void Canvas::MarkAll() { std::fill(marks_.begin(), marks_.end(), std::uint8_t(1)); }

void Canvas::SetMarks(std::size_t first, std::size_t end, std::uint8_t value) {
    std::fill(marks_.begin() + std::ptrdiff_t(first >> StretchShift),
              marks_.begin() + std::ptrdiff_t((end + StretchPixels - 1) >> StretchShift), value);
}

} // namespace kavrol
