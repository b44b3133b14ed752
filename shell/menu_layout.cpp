/*
 * Describes the handler's context-menu items as plain data first and puts them into a real menu
 * afterwards. PictureMenu and MessageMenu return entries whose offsets count from 0, and
 * InsertMenuLayout adds firstId to each offset to form the command identifier. The bitmap handle
 * is only passed along; nothing here frees it.
 */
#include "shell/menu_layout.h"

namespace kavrol::shell {

namespace {

// The menu texts built by the engine are plain ASCII.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

MenuEntry Separator() { return {}; }
MenuEntry BitmapItem(UINT offset, HBITMAP bitmap) { return {MenuEntry::Kind::Bitmap, offset, bitmap, {}}; }
MenuEntry TextItem(UINT offset, std::wstring text) { return {MenuEntry::Kind::Text, offset, nullptr, std::move(text)}; }

// A menu takes "&" as the mark of the next letter's shortcut; a file name shows it as is.
std::wstring MenuLiteral(const std::wstring& text) {
    std::wstring literal;
    for (wchar_t c : text) {
        literal += c;
        // The second "&" makes the menu draw one: "R&D.dst" becomes "R&&D.dst" and shows as
        // R&D.dst.
        if (c == L'&') literal += L'&';
    }
    return literal;
}

} // namespace

MenuLayout PictureMenu(HBITMAP picture, const std::wstring& fileName, const std::string& sizeText,
                       const std::string& threadText, bool withFigures) {
    // Only offsets 0 and 1 are used here, so this menu takes two command identifiers where the
    // full one takes four.
    if (!withFigures) return {Separator(), BitmapItem(0, picture), TextItem(1, MenuLiteral(fileName))};
    return {Separator(),         BitmapItem(0, picture),          TextItem(1, MenuLiteral(fileName)),
            TextItem(2, Widen(sizeText)), TextItem(3, Widen(threadText)), Separator()};
}

MenuLayout MessageMenu(HBITMAP picture, const std::wstring& fileName, const std::string& firstLine,
                       const std::string& secondLine) {
    return {Separator(),          BitmapItem(0, picture),           TextItem(1, MenuLiteral(fileName)),
            TextItem(2, Widen(firstLine)), TextItem(3, Widen(secondLine)), Separator()};
}

UINT CommandCount(const MenuLayout& layout) {
    // Separators are skipped because their default offset of 0 would count as a used identifier: a
    // layout of separators alone, or an empty one, gives 0.
    UINT count = 0;
    for (const MenuEntry& entry : layout)
        if (entry.Type != MenuEntry::Kind::Separator && entry.Offset + 1 > count) count = entry.Offset + 1;
    return count;
}

UINT InsertMenuLayout(HMENU menu, UINT position, UINT firstId, const MenuLayout& layout) {
    for (const MenuEntry& entry : layout) {
        switch (entry.Type) {
        case MenuEntry::Kind::Separator:
            ::InsertMenuW(menu, position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            break;
        // With MF_BITMAP the text parameter carries the bitmap handle, hence the cast.
        case MenuEntry::Kind::Bitmap:
            ::InsertMenuW(menu, position, MF_BYPOSITION | MF_BITMAP, firstId + entry.Offset,
                          reinterpret_cast<LPCWSTR>(entry.Bitmap));
            break;
        case MenuEntry::Kind::Text:
            ::InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, firstId + entry.Offset, entry.Text.c_str());
            break;
        }
        // Without this step each item would go in before the previous one and the menu would come
        // out reversed.
        ++position;
    }
    return CommandCount(layout);
}

} // namespace kavrol::shell
