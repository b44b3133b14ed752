// Plain types shared by the preview engine, the converters and the front ends.
#pragma once

#include "core/stitch_summary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrol {

// The sticky error byte of one preview: 0 = no error; set to 1 on failure and never cleared.
using ErrorFlag = std::uint8_t;

// A Windows colour reference: red in the low byte, then green, then blue, high byte 0.
using ColourRef = std::uint32_t;

constexpr ColourRef MakeColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return ColourRef(red) | (ColourRef(green) << 8) | (ColourRef(blue) << 16);
}
// A colour written as RRGGBB, red first, as thread charts list them.
constexpr ColourRef Rgb(std::uint32_t rrggbb) {
    return MakeColour(std::uint8_t(rrggbb >> 16), std::uint8_t(rrggbb >> 8), std::uint8_t(rrggbb));
}
constexpr std::uint8_t RedOf(ColourRef c) { return std::uint8_t(c & 0xFF); }
constexpr std::uint8_t GreenOf(ColourRef c) { return std::uint8_t((c >> 8) & 0xFF); }
constexpr std::uint8_t BlueOf(ColourRef c) { return std::uint8_t((c >> 16) & 0xFF); }

constexpr ColourRef White = MakeColour(255, 255, 255);

// 254 thread colours, indexed 1..254 (element 0 is unused; index 0 means the background
// wherever a colour is stored by index).
struct ThreadPalette {
    std::array<ColourRef, 255> Entries{};
    ColourRef& operator[](std::size_t index) { return Entries[index]; }
    const ColourRef& operator[](std::size_t index) const { return Entries[index]; }
};

// Every design file, colour file and stitch file is read and written in blocks of this
// size: a whole number of 3-byte records.
constexpr std::size_t BlockSize = 28800;
constexpr std::size_t WorkBufferSize = 65521;


// The one scratch block of a preview. Its first 28800 bytes hold the block last read from
// a source; the next 28800 bytes stage output records.
struct WorkBuffer {
    std::array<std::uint8_t, WorkBufferSize> Bytes{};
    // Kept by the finalizer for the scanner, so that the records are not read once more.
    FinishedStitchFile Finished;
    std::uint8_t* Source() { return Bytes.data(); }
    std::uint8_t* Staging() { return Bytes.data() + BlockSize; }
};

// A 24-bit picture, rows top-down without padding, 3 bytes per pixel: blue, green, red.
struct Bitmap24 {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Pixels;

    bool Empty() const { return Width <= 0 || Height <= 0; }
    std::uint8_t* At(std::int32_t x, std::int32_t y) {
        return Pixels.data() + (std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 3;
    }
    const std::uint8_t* At(std::int32_t x, std::int32_t y) const {
        return Pixels.data() + (std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 3;
    }
    void Resize(std::int32_t width, std::int32_t height, ColourRef fill) {
        Width = width;
        Height = height;
        const std::size_t bytes = std::size_t(width) * std::size_t(height) * 3;
        Pixels.assign(bytes, BlueOf(fill));
        if (BlueOf(fill) == GreenOf(fill) && GreenOf(fill) == RedOf(fill)) return;
        for (std::size_t i = 0; i < bytes; i += 3) {
            Pixels[i + 1] = GreenOf(fill);
            Pixels[i + 2] = RedOf(fill);
        }
    }
};

// Raised when a file cannot be opened, positioned, read, cut or closed. Such errors leave
// the preview through exceptions and are turned into a failed preview at the entry point.
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kavrol
