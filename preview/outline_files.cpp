// .kof layout (offsets from the start of the file):
//   0      n, the length of the header text (1..255)
//   1      the header text: "Kavrol Outline Format v" or "Kavrol Compact Format v", the
//          version number (at least 2.0) and a space
//   33     red components of palette colours 0..48
//   82     green components
//   131    blue components
//   531    the picture: one palette index per pixel, column by column from the left, each
//          column from the top row down
#include "preview/outline_files.h"
#include "core/stitch_file.h"

#include <charconv>
#include <string>
#include <string_view>

namespace kavrol {

namespace {

constexpr std::string_view OutlineHeader = "Kavrol Outline Format v";
constexpr std::string_view CompactHeader = "Kavrol Compact Format v";
constexpr std::int64_t PaletteOffset = 33;
constexpr std::int64_t PictureOffset = 531;
constexpr std::size_t PaletteBytes = 3 * KofPaletteSize;
constexpr float LowestVersion = 2.0f;

// The header text, or empty when its length byte is 0 or missing.
std::string ReadHeaderText(File& file) {
    std::uint8_t length = 0;
    if (file.Read(&length, 1) != 1 || length == 0) return {};
    char text[255];
    const std::size_t got = file.Read(text, length);
    return std::string(text, got);
}

// A decimal number as the application writes and reads it: an optional sign, digits with
// at most one point, and an optional exponent.
bool ParseDecimal(std::string_view text, float& value) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    bool point = false;
    for (; at < text.size(); ++at) {
        if (text[at] >= '0' && text[at] <= '9') {
            ++digits;
        } else if (text[at] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponentDigits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    if (at != text.size()) return false;
    // from_chars takes no leading '+'.
    const std::size_t from = text[0] == '+' ? 1 : 0;
    const auto result = std::from_chars(text.data() + from, text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Whether the header text names an outline or compact file of version 2.0 or later.
bool AcceptedHeader(std::string text) {
    std::size_t marker = text.find(OutlineHeader);
    if (marker == std::string::npos) marker = text.find(CompactHeader);
    if (marker == std::string::npos) return false;
    text.erase(marker, OutlineHeader.size());
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) return false;
    float version = 0;
    return ParseDecimal(std::string_view(text).substr(0, space), version) && version >= LowestVersion;
}

} // namespace

KofPictureSize ReadKofPictureSize(const Path& path) {
    KofPictureSize size;
    if (!FileExistsQuietly(path)) return size;
    File file(path, File::Mode::Read);
    if (ReadHeaderText(file).find(CompactHeader) != std::string::npos)
        size.Width = size.Height = CompactPictureSide;
    file.Close();
    return size;
}

void DrawKofPicture(const Path& path, WorkBuffer& work, CanvasPixel* canvas, std::array<ColourRef, 255>& colours,
                    ErrorFlag& error, std::int32_t width, std::int32_t height, DesignFigures& figures) {
    if (error != 0 || !FileExistsQuietly(path)) return;
    {
        File file(path, File::Mode::Read);
        if (!AcceptedHeader(ReadHeaderText(file))) error = 1;
        // Only the two picture sizes the format has; anything else would not fit the buffer.
        const bool knownSize = (width == OutlinePictureSide && height == OutlinePictureSide) ||
                               (width == CompactPictureSide && height == CompactPictureSide);
        if (!knownSize) error = 1;
        if (error == 0) {
            std::uint8_t* planes = work.Bytes.data();
            file.Seek(PaletteOffset);
            const std::size_t paletteGot = file.Read(planes, PaletteBytes);
            // A palette cut short by the end of the file: its missing components are 0.
            for (std::size_t i = paletteGot; i < PaletteBytes; ++i) planes[i] = 0;
            for (std::size_t c = 0; c < KofPaletteSize; ++c)
                colours[c + 1] = MakeColour(planes[c], planes[KofPaletteSize + c], planes[2 * KofPaletteSize + c]);

            std::uint8_t* pixels = planes + PaletteBytes;
            const std::size_t count = std::size_t(width) * std::size_t(height);
            file.Seek(PictureOffset);
            const std::size_t got = file.Read(pixels, count);
            for (std::size_t k = 0; k < got; ++k) {
                const std::uint8_t c = pixels[k];
                if (c >= KofPaletteSize) continue;
                const std::size_t column = k / std::size_t(height), row = k % std::size_t(height);
                canvas[row * std::size_t(width) + column] = CanvasPixel(c + 1);
            }
        }
        file.Close();
    }
    figures.StitchCount = -1;
    figures.MinX = figures.MaxX = figures.MinY = figures.MaxY = 0;
    figures.ThreadChanges = 0;
    figures.Colours = 0;
}

} // namespace kavrol
