// The fallback picture: the format's 32 x 32 icon on a white field, framed like a preview.
#include "preview/fallback_icon.h"
#include "core/format_tables.h"
#include "preview/renderer.h"

#include <cstddef>

namespace kavrol {

std::uint8_t FallbackIconNumber(const Path& designPath) {
    const std::string ext = LowerExtension(designPath);
    for (const DisplayEntry& e : DisplayTable)
        if (e.Extension == ext) return e.IconNumber;
    return 0;
}

void DrawFallbackPicture(const Path& designPath, std::int32_t width, std::int32_t height, bool framed,
                         Bitmap24& picture) {
    const std::int64_t border = framed ? 2 : 0;
    const std::int64_t bitmapWidth = std::int64_t(width) + border;
    const std::int64_t bitmapHeight = std::int64_t(height) + border;
    if (bitmapWidth < 1 || bitmapHeight < 1 || bitmapWidth > INT32_MAX || bitmapHeight > INT32_MAX) {
        picture.Resize(0, 0, White); // nothing to draw on
        return;
    }
    picture.Resize(std::int32_t(bitmapWidth), std::int32_t(bitmapHeight), White);
    if (framed) DrawSunkenFrame(picture);

    const std::uint8_t number = FallbackIconNumber(designPath);
    const IconImage icon = number != 0 ? DrawFormatIcon(number, 32) : DrawGenericPageIcon(32);
    // An icon drawn on a bitmap shows its colour where the mask is clear and leaves the
    // bitmap where it is set.
    const std::int32_t left = (picture.Width - icon.Size) / 2;
    const std::int32_t top = (picture.Height - icon.Size) / 2;
    for (std::int32_t y = 0; y < icon.Size; ++y) {
        const std::int32_t py = top + y;
        if (py < 0 || py >= picture.Height) continue;
        for (std::int32_t x = 0; x < icon.Size; ++x) {
            const std::int32_t px = left + x;
            if (px < 0 || px >= picture.Width) continue;
            const std::size_t i = std::size_t(y) * std::size_t(icon.Size) + std::size_t(x);
            if (icon.Transparent[i]) continue;
            const ColourRef c = IconColours[icon.ColourIndex[i] & 15];
            std::uint8_t* p = picture.At(px, py);
            p[0] = BlueOf(c);
            p[1] = GreenOf(c);
            p[2] = RedOf(c);
        }
    }
}

} // namespace kavrol
