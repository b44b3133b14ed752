// Walking the records of a stitch file: the one place of the rules for the position track,
// its extents, the record count, the colour changes and the end record, which the
// finalizer, the scanner and the rasterizer's measuring pass all follow.
#pragma once

#include "core/stitch_file.h"
#include "core/stitch_summary.h"

#include <algorithm>
#include <cstddef>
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

// The colour side of the measure: colour changes and the needle last selected.
struct ColourTrack {
    std::uint8_t PreviousKind = 0x80;
    std::uint8_t Needle = 0;
    std::uint32_t Changes = 0;

    void Step(std::uint8_t kind) {
        if (ChangesColour(kind)) [[unlikely]] {
            ++Changes;
            if (SelectsNeedle(kind, PreviousKind)) Needle = SelectedNeedle(kind, PreviousKind);
        }
        PreviousKind = kind;
    }
};

// The position track (X = -(sum of dx), Y = -(sum of dy)) with its extents, in plain
// integers.
struct PlainTrack {
    std::int64_t X = 0, Y = 0, MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;

    static PlainTrack From(const TrackExtents& e) { return {e.LastX, e.LastY, e.MinX, e.MaxX, e.MinY, e.MaxY}; }
    // Back into 16 bits, for a track that stayed Within the 16-bit range.
    TrackExtents Narrowed() const {
        return {std::int16_t(X), std::int16_t(Y), std::int16_t(MinX), std::int16_t(MinY), std::int16_t(MaxX),
                std::int16_t(MaxY)};
    }
    bool Within(std::int64_t low, std::int64_t high) const {
        return MinX >= low && MinY >= low && MaxX <= high && MaxY <= high;
    }
    // This track followed by later, a track that started where this one ends.
    PlainTrack Then(const PlainTrack& later) const {
        return {X + later.X,
                Y + later.Y,
                std::min(MinX, X + later.MinX),
                std::max(MaxX, X + later.MaxX),
                std::min(MinY, Y + later.MinY),
                std::max(MaxY, Y + later.MaxY)};
    }

    void Step(const std::uint8_t* record) {
        X -= RecordDx(record);
        Y -= RecordDy(record);
        MinX = std::min(MinX, X);
        MaxX = std::max(MaxX, X);
        MinY = std::min(MinY, Y);
        MaxY = std::max(MaxY, Y);
    }
};

// Under the size limit, a needle position beyond this (either way, either axis) rejects the
// design.
constexpr std::int32_t PositionLimit = 10000;

// A walk over the records from the first on: the position track in signed 16-bit arithmetic
// with its extents (as the header and the scan give them), the same track without the
// wrap (as the rasterizer measures the design), the record count, the colour changes and
// the needle last selected. Under the size limit a position beyond +-PositionLimit rejects
// the design, and the walk stops after that record; every walk stops after an end record.
class RecordWalk {
public:
    explicit RecordWalk(bool sizeLimit = false) : sizeLimit_(sizeLimit) {}

    // Takes the next count records.
    void Walk(const std::uint8_t* block, std::size_t count);
    bool Done() const { return EndSeen || !Accepted; }

    TrackExtents Extents;
    PlainTrack Unwrapped;
    std::int32_t Records = 0;
    ColourTrack Colours;
    bool EndSeen = false;
    bool Accepted = true;

    // What the scanner reports of the records walked (before it appends a missing end record).
    ScanResult Scan() const { return {Extents, std::int32_t(1 + Colours.Changes), Records}; }
    // The rasterizer's measure: x turned round, rows growing downwards as Y does.
    StitchMeasure Measure() const {
        return {-Unwrapped.MaxX, -Unwrapped.MinX, Unwrapped.MinY, Unwrapped.MaxY, Colours.Needle};
    }

private:
    void Step(const std::uint8_t* record);
    void Extend(std::int16_t position, std::int16_t& least, std::int16_t& most);

    const bool sizeLimit_;
};

// Walks the records of an open stitch file from the header on, reading through buffer
// (BlockSize bytes), until the walk is done or the file ends.
void WalkStitchFile(File& file, std::uint8_t* buffer, RecordWalk& walk);

} // namespace kavrol
