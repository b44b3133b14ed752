// Fixed thread charts of the machine formats that store colour numbers, and the key that
// unscrambles the colour table of a Pfaff .vip file.
#pragma once

#include "core/types.h"

#include <array>
#include <cstdint>

namespace kavrol {

// The colour a chart gives to a number it does not cover.
constexpr ColourRef Grey = MakeColour(192, 192, 192);

extern const std::array<ColourRef, 95> PecPalette;    // Brother .pes, .pec, .phc: numbers 0..94
extern const std::array<ColourRef, 16> PcmPalette;    // Pfaff .pcm: numbers 0..15
extern const std::array<ColourRef, 78> JanomePalette; // Janome .jef, .sew: numbers 1..78 (element 0 = number 1)
extern const std::array<ColourRef, 29> VikingPalette; // Husqvarna Viking .hus, .shv: numbers 0..28

// Chart colour of number c, grey when the chart (which starts at number `first`) has no c.
template <std::size_t N>
constexpr ColourRef ChartColour(const std::array<ColourRef, N>& chart, unsigned c, unsigned first = 0) {
    return c >= first && c - first < N ? chart[c - first] : Grey;
}

extern const std::array<std::uint8_t, 400> VipColourKey;

} // namespace kavrol
