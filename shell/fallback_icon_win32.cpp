#include "shell/fallback_icon_win32.h"
#include "shell/bitmap.h"

#include "engine/pipeline.h"
#include "preview/fallback_icon.h"
#include "preview/renderer.h"

#include <shellapi.h>

#include <cwchar>

namespace kavrol::shell {

namespace {

// Width and height of an icon's image.
SIZE IconSize(HICON icon) {
    SIZE size = {0, 0};
    ICONINFO info = {};
    if (!::GetIconInfo(icon, &info)) return size;
    BITMAP image = {};
    if (info.hbmColor && ::GetObjectW(info.hbmColor, sizeof image, &image)) {
        size = {image.bmWidth, image.bmHeight};
    } else if (info.hbmMask && ::GetObjectW(info.hbmMask, sizeof image, &image)) {
        size = {image.bmWidth, image.bmHeight / 2}; // a monochrome icon: AND mask over XOR mask
    }
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    return size;
}

// An icon that is destroyed at the end of the scope when the library owns it.
struct IconHolder {
    HICON Icon = nullptr;
    bool Owned = false;
    IconHolder() = default;
    IconHolder(const IconHolder&) = delete;
    IconHolder& operator=(const IconHolder&) = delete;
    ~IconHolder() {
        if (Icon && Owned) ::DestroyIcon(Icon);
    }
};

} // namespace

std::wstring IconResourceName(std::uint8_t iconNumber) {
    wchar_t name[16];
    std::swprintf(name, sizeof name / sizeof name[0], L"ICO_%03u", unsigned(iconNumber));
    return name;
}

bool DrawFallbackIcon(HINSTANCE module, const Path& designPath, HBITMAP& bitmap, std::int32_t width,
                      std::int32_t height, bool framed) {
    // The same limits as a preview: settings must not size an absurd bitmap.
    if (width < 1 || height < 1 || width > MaxImageSide || height > MaxImageSide) return false;

    IconHolder icon;
    if (std::uint8_t number = FallbackIconNumber(designPath); number != 0) {
        // Shared with the module: never destroyed. A missing resource leaves no icon.
        icon.Icon = ::LoadIconW(module, IconResourceName(number).c_str());
    } else {
        SHFILEINFOW info = {};
        if (::SHGetFileInfoW(designPath.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_LARGEICON) == 0 ||
            info.hIcon == nullptr)
            return false;
        icon.Icon = info.hIcon;
        icon.Owned = true;
    }

    Bitmap24 field;
    field.Resize(framed ? width + 2 : width, framed ? height + 2 : height, White);
    if (framed) DrawSunkenFrame(field);
    HBITMAP picture = CreatePictureBitmap(field);
    if (picture == nullptr) return false;

    if (icon.Icon) {
        const SIZE size = IconSize(icon.Icon);
        HDC canvas = ::CreateCompatibleDC(nullptr);
        HGDIOBJ previous = ::SelectObject(canvas, picture);
        ::DrawIconEx(canvas, (field.Width - size.cx) / 2, (field.Height - size.cy) / 2, icon.Icon, size.cx, size.cy,
                     0, nullptr, DI_NORMAL);
        ::SelectObject(canvas, previous);
        ::DeleteDC(canvas);
        ::GdiFlush();
    }
    bitmap = picture;
    return true;
}

} // namespace kavrol::shell
