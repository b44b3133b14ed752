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

namespace {

// Wine hands over Linux paths as they were typed; its drive Z: is the Linux root.
Path ArgumentPath(const char* text) {
    std::string path = text;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return Path(path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavrol_menu_dump DESIGN OUT.ppm\n");
        return 2;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
        PrivateExtension library;
        ComRef<IContextMenu> handler = library.CreateHandler();
        if (!handler || FAILED(InitializeWith(handler.get(), {ArgumentPath(argv[1]).wstring()}))) {
            std::fprintf(stderr, "kavrol_menu_dump: the handler refused %s\n", argv[1]);
            return 1;
        }
        ShellMenu menu;
        QueryMenu(handler.get(), menu);
        for (const MenuItemView& item : menu.Items) {
            if (item.Type != MFT_BITMAP) continue;
            WritePpm(ArgumentPath(argv[2]), shell::ReadBitmapPixels(item.Bitmap));
            return 0;
        }
        std::fprintf(stderr, "kavrol_menu_dump: the menu has no picture\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrol_menu_dump: %s\n", e.what());
    }
    return 1;
}
