/*
 * Serialises icon images into the bytes of one icon file. EncodeIcoFile writes the directory
 * first, with lengths and offsets worked out by ImageBytes, and then lets PutImage append the
 * images in the same order. ImageBytes and PutImage have to agree to the byte, or the directory
 * points to the wrong places. Put16 and Put32 append the low byte first, as the format requires.
 */
#include "preview/ico_file.h"

#include <cstddef>

namespace kavrol {

namespace {

constexpr std::size_t DirectoryHeaderSize = 6;
constexpr std::size_t DirectoryEntrySize = 16;
constexpr std::size_t InfoHeaderSize = 40;
constexpr std::size_t PaletteSize = 16 * 4;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Bitmap rows are padded to whole 32-bit words.
std::size_t ColourRowBytes(std::int32_t size) { return (std::size_t(size) * 4 + 31) / 32 * 4; }
std::size_t MaskRowBytes(std::int32_t size) { return (std::size_t(size) + 31) / 32 * 4; }

// Size 16 gives 40 + 64 + (8 + 4) * 16 = 296 bytes, size 32 gives 40 + 64 + (16 + 4) * 32 = 744.
std::size_t ImageBytes(const IconImage& image) {
    return InfoHeaderSize + PaletteSize + (ColourRowBytes(image.Size) + MaskRowBytes(image.Size)) * std::size_t(image.Size);
}

void PutImage(std::vector<std::uint8_t>& out, const IconImage& image) {
    const std::int32_t n = image.Size;
    const std::size_t colourRow = ColourRowBytes(n), maskRow = MaskRowBytes(n);
    Put32(out, InfoHeaderSize);
    Put32(out, std::uint32_t(n));
    Put32(out, std::uint32_t(n) * 2); // colour bits and mask stacked
    Put16(out, 1);                    // planes
    Put16(out, 4);                    // bits per pixel
    Put32(out, 0);                    // uncompressed
    Put32(out, std::uint32_t((colourRow + maskRow) * std::size_t(n)));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (ColourRef c : IconColours) {
        out.push_back(BlueOf(c));
        out.push_back(GreenOf(c));
        out.push_back(RedOf(c));
        out.push_back(0);
    }
    auto index = [&](std::int32_t x, std::int32_t y) { return std::size_t(y) * std::size_t(n) + std::size_t(x); };
    // Both bitmaps run bottom-up; the leftmost pixel sits in the high bits.
    for (std::int32_t y = n - 1; y >= 0; --y) {
        // Has to start at zero, because pixels are ORed in and the padding is never written.
        std::vector<std::uint8_t> row(colourRow, 0);
        for (std::int32_t x = 0; x < n; ++x) {
            const std::size_t i = index(x, y);
            const std::uint8_t ink = image.Transparent[i] ? 0 : std::uint8_t(image.ColourIndex[i] & 15);
            // Two pixels share a byte: x = 4 goes to the high half of byte 2, x = 5 to its low
            // half.
            row[std::size_t(x) / 2] |= std::uint8_t(x % 2 == 0 ? ink << 4 : ink);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (std::int32_t y = n - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskRow, 0);
        // One bit per pixel from the top bit down: x = 10 sets 0x20 in byte 1.
        for (std::int32_t x = 0; x < n; ++x)
            if (image.Transparent[index(x, y)]) row[std::size_t(x) / 8] |= std::uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
}

} // namespace

std::vector<std::uint8_t> EncodeIcoFile(const std::vector<IconImage>& images) {
    std::vector<std::uint8_t> out;
    Put16(out, 0);
    Put16(out, 1); // icon
    Put16(out, std::uint32_t(images.size()));
    // The first image follows the directory directly. With two images that is 6 + 2 * 16 = 38, and
    // if the first has size 16, the second starts at 38 + 296 = 334.
    std::size_t offset = DirectoryHeaderSize + DirectoryEntrySize * images.size();
    for (const IconImage& image : images) {
        const std::size_t bytes = ImageBytes(image);
        out.push_back(std::uint8_t(image.Size >= 256 ? 0 : image.Size)); // 0 stands for 256
        out.push_back(std::uint8_t(image.Size >= 256 ? 0 : image.Size));
        out.push_back(16); // colours
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 4);
        Put32(out, std::uint32_t(bytes));
        Put32(out, std::uint32_t(offset));
        offset += bytes;
    }
    for (const IconImage& image : images) PutImage(out, image);
    return out;
}

} // namespace kavrol
