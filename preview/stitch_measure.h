// Gathering a StitchMeasure record by record: by the rasterizer itself, on the scanner's
// pass, or on the finalizer's.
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

// Feeds records one by one into a StitchMeasure.
class MeasureTrack {
public:
    explicit MeasureTrack(StitchMeasure& measure) : measure_(measure) { measure_ = StitchMeasure{}; }

    void Step(std::uint8_t flags, std::uint8_t vertical, std::uint8_t horizontal) {
        // Picture rows grow downwards while the stitch file's dy grows upwards.
        x_ += (flags & 0x20) ? -int(horizontal) : int(horizontal);
        y_ += (flags & 0x40) ? int(vertical) : -int(vertical);
        if (x_ > measure_.MaxX) measure_.MaxX = x_;
        else if (x_ < measure_.MinX) measure_.MinX = x_;
        if (y_ > measure_.MaxY) measure_.MaxY = y_;
        else if (y_ < measure_.MinY) measure_.MinY = y_;
        colours_.Step(CommandCode(flags));
        measure_.LastNeedle = colours_.Needle;
    }

private:
    StitchMeasure& measure_;
    std::int64_t x_ = 0, y_ = 0;
    ColourTrack colours_;
};

} // namespace kavrol
