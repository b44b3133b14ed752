// The menu layouts on a real popup menu, including the short one of outline files, whose
// preview carries no stitch count (a drawn .kof through the handler: context_menu_test).
#include "harness.h"
#include "shell/menu_layout.h"

#include <gtest/gtest.h>

namespace kavrol::shelltest {
namespace {

TEST(MenuLayout, ShortPictureMenuHasOnlySeparatorPictureAndName) {
    ShellMenu menu;
    HBITMAP picture = ::CreateBitmap(4, 4, 1, 32, nullptr);
    const shell::MenuLayout layout = shell::PictureMenu(picture, L"outline.kof", "unused", "unused", false);
    EXPECT_EQ(shell::InsertMenuLayout(menu.Menu, 1, 200, layout), 2u);
    const auto items = ReadMenu(menu.Menu);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].Text, L"Open");
    EXPECT_EQ(items[1].Type, UINT(MFT_SEPARATOR));
    EXPECT_EQ(items[2].Type, UINT(MFT_BITMAP));
    EXPECT_EQ(items[2].Id, 200u);
    EXPECT_EQ(items[2].Bitmap, picture);
    EXPECT_EQ(items[3].Text, L"outline.kof");
    EXPECT_EQ(items[3].Id, 201u);
    EXPECT_EQ(items[4].Text, L"Properties"); // no closing separator
    ::DestroyMenu(menu.Menu);
    menu.Menu = nullptr;
    ::DeleteObject(picture);
}

} // namespace
} // namespace kavrol::shelltest
