/*
 * Copies pixels between a Bitmap24, whose rows lie back to back, and GDI's 24-bit layout, whose
 * rows are padded. Both directions describe the GDI side with the same top-down header, so row y
 * means the same row in each and no flipping is needed. Failures come back as nullptr or an empty
 * picture.
 */
#include "shell/bitmap.h"

#include <cstring>

namespace kavrol::shell {

namespace {

// Rows of a 24-bit bitmap are padded to a multiple of 4 bytes.
std::size_t StrideOf(std::int32_t width) { return (std::size_t(width) * 3 + 3) & ~std::size_t(3); }

BITMAPINFO TopDown24(std::int32_t width, std::int32_t height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // negative: first row at the top, like Bitmap24
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

} // namespace

HBITMAP CreatePictureBitmap(const Bitmap24& picture) {
    // The size check matters because the loop below copies Height full rows out of Pixels; a
    // shorter buffer would be read past its end.
    if (picture.Empty() || picture.Pixels.size() != std::size_t(picture.Width) * std::size_t(picture.Height) * 3)
        return nullptr;
    BITMAPINFO info = TopDown24(picture.Width, picture.Height);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap) ::DeleteObject(bitmap);
        return nullptr;
    }
    // At width 5 a row holds 15 bytes of pixels but starts every 16 bytes in the bitmap, so the
    // rows cannot be copied as one block.
    const std::size_t stride = StrideOf(picture.Width);
    const std::size_t rowBytes = std::size_t(picture.Width) * 3;
    for (std::int32_t y = 0; y < picture.Height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(bits) + std::size_t(y) * stride, picture.At(0, y), rowBytes);
    ::GdiFlush();
    return bitmap;
}

Bitmap24 ReadBitmapPixels(HBITMAP bitmap) {
    Bitmap24 picture;
    BITMAP header = {};
    if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof header, &header) == 0 || header.bmWidth <= 0 ||
        header.bmHeight <= 0)
        return picture;
    const std::int32_t width = header.bmWidth, height = header.bmHeight;
    BITMAPINFO info = TopDown24(width, height);
    std::vector<std::uint8_t> rows(StrideOf(width) * std::size_t(height));
    HDC screen = ::GetDC(nullptr);
    int got = ::GetDIBits(screen, bitmap, 0, UINT(height), rows.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    // The picture is sized only once all rows have arrived, so a partial read still returns an
    // empty one.
    if (got != height) return picture;
    picture.Resize(width, height, 0);
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(picture.At(0, y), rows.data() + std::size_t(y) * StrideOf(width), std::size_t(width) * 3);
    return picture;
}

} // namespace kavrol::shell
