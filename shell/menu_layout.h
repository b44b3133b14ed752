// The items the handler puts into a context menu, in order, and their insertion.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kavrol::shell {

struct MenuEntry {
    enum class Kind { Separator, Bitmap, Text };
    Kind Type = Kind::Separator;
    UINT Offset = 0;        // command offset from the first identifier; separators carry id 0
    HBITMAP Bitmap = nullptr;
    std::wstring Text;
};

using MenuLayout = std::vector<MenuEntry>;

// Separator, picture, file name, size line, thread line, separator. Without figures (an
// outline file, which has no stitch count) only separator, picture and file name.
MenuLayout PictureMenu(HBITMAP picture, const std::wstring& fileName, const std::string& sizeText,
                       const std::string& threadText, bool withFigures);

// Separator, fallback picture, file name, the two message lines, separator.
MenuLayout MessageMenu(HBITMAP picture, const std::wstring& fileName, const std::string& firstLine,
                       const std::string& secondLine);

// The number of command identifiers a layout uses: its largest offset plus one.
UINT CommandCount(const MenuLayout& layout);

// Inserts the entries at consecutive positions from `position`; returns CommandCount.
UINT InsertMenuLayout(HMENU menu, UINT position, UINT firstId, const MenuLayout& layout);

} // namespace kavrol::shell
