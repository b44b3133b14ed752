#include "corpus_support.h"
#include "engine/pipeline.h"
#include "preview/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kavrol {
namespace {

namespace fs = std::filesystem;
using test::CorpusDir;
using test::PreviewDesign;

// Draws a pixel the way the rasterizer does: the pixel and the mark of its stretch.
void Put(Canvas& canvas, std::int32_t x, std::int32_t y, CanvasPixel value) {
    const std::size_t offset = std::size_t(y) * std::size_t(canvas.Width()) + std::size_t(x);
    canvas.Pixels()[offset] = value;
    canvas.Marks()[offset >> Canvas::StretchShift] = 1;
}

bool AllBackground(const Canvas& canvas) {
    const std::size_t stretches = (canvas.PixelCount() + Canvas::StretchPixels - 1) / Canvas::StretchPixels;
    return std::all_of(canvas.Pixels(), canvas.Pixels() + canvas.PixelCount(), [](CanvasPixel p) { return p == 0; }) &&
           std::all_of(canvas.Marks(), canvas.Marks() + stretches, [](std::uint8_t m) { return m == 0; });
}

std::vector<std::pair<std::size_t, std::size_t>> MarkedRuns(const Canvas& canvas) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    canvas.ForEachMarkedRun([&](std::size_t first, std::size_t end) { runs.emplace_back(first, end); });
    return runs;
}

TEST(Canvas, MarkedRunsCoverWhatWasDrawnAndEndAtTheLastPixel) {
    static_assert(Canvas::StretchPixels == 16, "the runs below are in stretches of 16 pixels");
    Canvas canvas(100, 7); // 700 pixels: 44 stretches of 16, the last one short
    EXPECT_TRUE(AllBackground(canvas));
    EXPECT_TRUE(MarkedRuns(canvas).empty());
    Put(canvas, 0, 0, 3);   // stretch 0
    Put(canvas, 30, 1, 4);  // offset 130: stretch 8
    Put(canvas, 90, 1, 5);  // offset 190: stretch 11
    Put(canvas, 99, 6, 6);  // offset 699: stretch 43, the short one
    Put(canvas, 40, 6, 7);  // offset 640: stretch 40
    Put(canvas, 20, 6, 7);  // offset 620: stretch 38, next to none
    const std::vector<std::pair<std::size_t, std::size_t>> expected{{0, 16}, {128, 144}, {176, 192},
                                                                    {608, 624}, {640, 656}, {688, 700}};
    EXPECT_EQ(MarkedRuns(canvas), expected);
}

TEST(Canvas, BorrowedMemoryComesBackAllBackground) {
    CanvasMemory memory;
    const CanvasPixel* first = nullptr;
    {
        Canvas canvas(300, 200, &memory);
        first = canvas.Pixels();
        for (int i = 0; i < 200; ++i) Put(canvas, (i * 37) % 300, i, CanvasPixel(1 + i % 200));
        // A second canvas at the same time gets memory of its own.
        Canvas second(10, 10, &memory);
        EXPECT_NE(second.Pixels(), first);
        EXPECT_TRUE(AllBackground(second));
        Put(second, 5, 5, 2);
    }
    // Smaller and larger canvases after it: the same memory, or a larger block, all clear.
    std::size_t capacity = 300 * 200;
    for (const auto& [width, height] : {std::pair{250, 120}, {300, 200}, {640, 480}, {20, 20}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        Canvas canvas(width, height, &memory);
        if (canvas.PixelCount() <= capacity) {
            EXPECT_EQ(canvas.Pixels(), first);
        } else {
            capacity = canvas.PixelCount();
            first = canvas.Pixels();
        }
        EXPECT_TRUE(AllBackground(canvas));
        for (int i = 0; i < height; ++i) Put(canvas, (i * 11) % width, i, 7);
        Put(canvas, width - 1, height - 1, 8);
    }
}

// A host that keeps canvas memory between previews gets the same pictures and figures as
// one that does not, whatever was drawn before.
TEST(Canvas, PreviewsWithKeptMemoryEqualFreshOnes) {
    CanvasMemory memory;
    const std::vector<fs::path> designs = {CorpusDir / "dst/emm__Embroidermodder.dst", CorpusDir / "pes/emm__Star.pes",
                                           CorpusDir / "dst/catty__square.dst", CorpusDir / "dst/emm__Embroidermodder.dst"};
    for (const fs::path& design : designs) {
        SCOPED_TRACE(design.string());
        PreviewRequest fresh = PreviewDesign(design);
        PreviewRequest kept;
        kept.DesignPath = design;
        kept.Canvases = &memory;
        ASSERT_TRUE(RunPreview(kept));
        ASSERT_TRUE(fresh.ErrorFlag == 0);
        EXPECT_EQ(kept.Picture.Pixels, fresh.Picture.Pixels);
        EXPECT_EQ(kept.StitchCount, fresh.StitchCount);
        EXPECT_EQ(kept.Colours, fresh.Colours);
        EXPECT_EQ(kept.ThreadChanges, fresh.ThreadChanges);
    }
    // The work buffer kept with the canvases comes out as a new one would, whatever the
    // previews before left in it.
    WorkBuffer& work = memory.FreshWork();
    EXPECT_TRUE(std::all_of(work.Bytes.begin(), work.Bytes.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(work.Finished.Path.empty());
}

} // namespace
} // namespace kavrol
