// Draws the stitches of a stitch file into a full-scale canvas and measures the design.
#pragma once

#include "core/file_system.h"
#include "core/stitch_measure.h"
#include "core/types.h"
#include "preview/canvas.h"

#include <array>
#include <cstdint>

namespace kavrol {

// The colour each canvas value stands for: the background for 0, the palette's colours for
// the threads, near-white threads darkened so that they show on a white background.
std::array<ColourRef, 255> CanvasColours(const ThreadPalette& palette, ColourRef background);

struct CanvasRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The figures the menu shows, in stitch-file units (0.1 mm) where they are lengths.
struct DesignFigures {
    std::int32_t StitchCount = 0;
    std::int32_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    std::uint16_t ThreadChanges = 0;
    std::uint16_t Colours = 0;
    // The palette entries the design was drawn with (after the short trailing section rule).
    std::array<bool, 255> UsedEntries{};
};

// canvas: all background, or holding what was drawn before. The design is fitted into
// target, keeping the calibrated aspect ratio. Sets the error flag for a design without
// any movement.
void RasterizeStitchFile(const Path& path, const CanvasRect& target, Canvas& canvas, const ThreadPalette& palette,
                         double calibrationX, double calibrationY, WorkBuffer& work, ErrorFlag& error,
                         DesignFigures& figures);

// The same, with the measure of this very file gathered on an earlier pass (the finalizer's
// or the scanner's), so that the records are read once more only.
void RasterizeStitchFile(const Path& path, const CanvasRect& target, Canvas& canvas, const ThreadPalette& palette,
                         double calibrationX, double calibrationY, WorkBuffer& work, ErrorFlag& error,
                         DesignFigures& figures, const StitchMeasure& measure);

} // namespace kavrol
