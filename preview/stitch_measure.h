// What the rasterizer needs to know of a stitch file before it can draw: the extents it
// fits into the picture, the needle the design ends with, and the drawing state before a
// record in the middle, from which a second thread can draw the rest. Gathered record by
// record, by the rasterizer itself or on the scanner's pass over the same records.
#pragma once

#include "preview/stitch_file.h"

#include <cstdint>

namespace kavrol {

// Needle selection: 0x89..0x91 pick needles 1..9, or 11..19 after a 0x92 prefix record;
// 0x88 after the prefix picks needle 10.
constexpr std::uint8_t SelectedNeedle(std::uint8_t kind, std::uint8_t previousKind) {
    const std::uint8_t tens = previousKind == CodeNeedlePrefix ? 10 : 0;
    if (kind == CodeColourChange) return tens;
    if (kind >= CodeNeedleFirst && kind <= CodeNeedleLast) return std::uint8_t(kind - CodeColourChange + tens);
    return 0;
}

// A record that changes the colour: a plain colour change or a needle selection.
constexpr bool ChangesColour(std::uint8_t kind) { return kind >= CodeColourChange && kind <= CodeNeedleLast; }
// Whether a colour-change record selects a needle (needle 10 after the prefix).
constexpr bool SelectsNeedle(std::uint8_t kind, std::uint8_t previousKind) {
    return kind != CodeColourChange || previousKind == CodeNeedlePrefix;
}

struct StitchMeasure {
    // Positions in 0.1 mm from the first needle position, rows growing downwards.
    std::int64_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    // The needle the last needle-select record picked; 0 when there is none.
    std::uint8_t LastNeedle = 0;

    // The state before record number SplitRecord (counted from 0); SplitRecord 0 when the
    // records never reached it.
    std::int64_t SplitRecord = 0;
    std::int64_t SplitX = 0, SplitY = 0;
    std::uint8_t SplitPreviousKind = 0x80;
    std::uint8_t SplitNeedle = 0;
    // Records 0x88..0x91 before the split record.
    std::uint32_t SplitColourChanges = 0;
};

// Feeds records one by one into a StitchMeasure. splitAt: the record to note the state
// before (0: none).
class MeasureTrack {
public:
    MeasureTrack(StitchMeasure& measure, std::int64_t splitAt) : measure_(measure), splitAt_(splitAt) {
        measure_ = StitchMeasure{};
    }

    void Step(std::uint8_t flags, std::uint8_t vertical, std::uint8_t horizontal) {
        if (index_ == splitAt_ && splitAt_ > 0) NoteSplit();
        ++index_;
        // Picture rows grow downwards while the stitch file's dy grows upwards.
        x_ += (flags & 0x20) ? -int(horizontal) : int(horizontal);
        y_ += (flags & 0x40) ? int(vertical) : -int(vertical);
        if (x_ > measure_.MaxX) measure_.MaxX = x_;
        else if (x_ < measure_.MinX) measure_.MinX = x_;
        if (y_ > measure_.MaxY) measure_.MaxY = y_;
        else if (y_ < measure_.MinY) measure_.MinY = y_;
        const std::uint8_t kind = CommandCode(flags);
        if (ChangesColour(kind)) {
            ++colourChanges_;
            if (SelectsNeedle(kind, previousKind_)) measure_.LastNeedle = SelectedNeedle(kind, previousKind_);
        }
        previousKind_ = kind;
    }

private:
    void NoteSplit() {
        measure_.SplitRecord = index_;
        measure_.SplitX = x_;
        measure_.SplitY = y_;
        measure_.SplitPreviousKind = previousKind_;
        measure_.SplitNeedle = measure_.LastNeedle;
        measure_.SplitColourChanges = colourChanges_;
    }

    StitchMeasure& measure_;
    std::int64_t splitAt_;
    std::int64_t index_ = 0;
    std::int64_t x_ = 0, y_ = 0;
    std::uint8_t previousKind_ = 0x80;
    std::uint32_t colourChanges_ = 0;
};

} // namespace kavrol
