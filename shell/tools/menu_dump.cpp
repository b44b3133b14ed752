// kavrol_menu_dump DESIGN OUT.ppm: builds the context menu of one design the way Explorer
// does (default settings) and writes its picture item as a binary PPM, so that it can be
// compared with what the command-line previewer draws.
#include "harness.h"
#include "shell/bitmap.h"

#include <objbase.h>

#include <cstdio>
#include <exception>

using namespace kavrol;
using namespace kavrol::shelltest;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavrol_menu_dump DESIGN OUT.ppm\n");
        return 2;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
        PrivateExtension library;
        ComRef<IContextMenu> handler = HandlerForArgument(library, argv[1], "kavrol_menu_dump");
        if (!handler) return 1;
        ShellMenu menu;
        QueryMenu(handler.get(), menu);
        for (const MenuItemView& item : menu.Items) {
            if (item.Type != MFT_BITMAP) continue;
            WritePpm(WineArgumentPath(argv[2]), shell::ReadBitmapPixels(item.Bitmap));
            return 0;
        }
        std::fprintf(stderr, "kavrol_menu_dump: the menu has no picture\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrol_menu_dump: %s\n", e.what());
    }
    return 1;
}
