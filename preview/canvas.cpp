#include "preview/canvas.h"
#include "preview/helper_thread.h"
#include "preview/types.h"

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
        helper_ = std::make_unique<HelperThread>();
        work_->Helper = helper_.get(); // for the life of both
    } else {
        work_->Bytes.fill(0);
        work_->Finished = FinishedStitchFile{};
        work_->SecondThreadFrom = MinRecordsForSecondThread;
    }
    return *work_;
}

Canvas::Canvas(std::int32_t width, std::int32_t height, CanvasMemory* memory)
    : width_(std::max<std::int32_t>(width, 0)), height_(std::max<std::int32_t>(height, 0)), memory_(memory) {
    const std::size_t count = PixelCount(), stretches = (count + StretchPixels - 1) >> StretchShift;
    CanvasMemory::Block* block = nullptr;
    if (memory != nullptr)
        for (CanvasMemory::Block& b : memory->blocks_)
            if (!b.Lent) {
                block = &b;
                break;
            }
    if (block == nullptr) {
        pixels_.reset(NewPixels(count));
        marks_.assign(stretches, 0);
        return;
    }
    if (block->Capacity < count) {
        block->Pixels.reset();
        block->Capacity = 0;
        block->Pixels.reset(NewPixels(count));
        block->Capacity = count;
    }
    block->Marks.resize(stretches, 0);
    pixels_ = std::move(block->Pixels);
    marks_ = std::move(block->Marks);
    block->Lent = true;
    block_ = block;
}

Canvas::~Canvas() {
    if (block_ == nullptr) return;
    // Back to all background: only the drawn stretches need clearing.
    ForEachMarkedRun([&](std::size_t first, std::size_t end) {
        std::fill(pixels_.get() + first, pixels_.get() + end, CanvasPixel(0));
        SetMarks(first, end, 0);
    });
    block_->Pixels = std::move(pixels_);
    block_->Marks = std::move(marks_);
    block_->Lent = false;
}

void Canvas::MarkAll() { std::fill(marks_.begin(), marks_.end(), std::uint8_t(1)); }

void Canvas::SetMarks(std::size_t first, std::size_t end, std::uint8_t value) {
    std::fill(marks_.begin() + std::ptrdiff_t(first >> StretchShift),
              marks_.begin() + std::ptrdiff_t((end + StretchPixels - 1) >> StretchShift), value);
}

void Canvas::LayOver(const Canvas& later) {
    const CanvasPixel* from = later.Pixels();
    CanvasPixel* to = Pixels();
    later.ForEachMarkedRun([&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (from[i] != 0) to[i] = from[i];
        SetMarks(first, end, 1);
    });
}

} // namespace kavrol
