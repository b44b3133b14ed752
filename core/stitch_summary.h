// What the passes over a stitch file learn of it: plain results, shared by the finalizer,
// the scanner and the rasterizer.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kavrol {

// The position track of the finalizer and the scanner: X = -(sum of dx), Y = -(sum of dy),
// in signed 16-bit arithmetic, with its extents.
struct TrackExtents {
    std::int16_t LastX = 0, LastY = 0;
    std::int16_t MinX = 0, MinY = 0;
    std::int16_t MaxX = 0, MaxY = 0;
};

struct ScanResult {
    TrackExtents Extents;
    std::int32_t ColourCount = 1;
    std::int32_t RecordCount = 0;
};

// What the rasterizer needs before it can draw: the extents it fits into the picture and
// the needle the design ends with.
struct StitchMeasure {
    // Positions in 0.1 mm from the first needle position, rows growing downwards.
    std::int64_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    // The needle the last needle-select record picked; 0 when there is none.
    std::uint8_t LastNeedle = 0;
};

// What the finalizer learnt of the stitch file it accepted last. The scanner takes it
// instead of reading the records again while the file is still as the finalizer left it.
struct FinishedStitchFile {
    std::filesystem::path Path; // empty: none
    std::int64_t Size = -1;     // after the cut, header included
    bool EndSeen = false;       // whether the last record is an end record
    ScanResult Scan;            // as a scan finds it before it appends a missing end record
    StitchMeasure Measure;
};

} // namespace kavrol
