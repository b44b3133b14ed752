// kavrol_menu_show DESIGN: shows the context menu that Explorer would show for one design
// (a few of the shell's own items around the handler's) on screen until it is dismissed.
// Used to take a picture of the real menu.
#include "harness.h"

#include <objbase.h>

#include <cstdio>
#include <exception>

using namespace kavrol;
using namespace kavrol::shelltest;

namespace {

// The menu's messages come to the owner window. Default handling is enough: TPM_RETURNCMD makes
// TrackPopupMenu return the picked command instead of posting WM_COMMAND here.
LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    return ::DefWindowProcW(window, message, w, l);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavrol_menu_show DESIGN\n");
        return 2;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
        PrivateExtension library;
        // Declared after `library`, so it is destroyed first, while the extension is still there.
        ComRef<IContextMenu> handler = HandlerForArgument(library, argv[1], "kavrol_menu_show");
        if (!handler) return 1;
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KavrolMenuShow";
        ::RegisterClassW(&windowClass);
        // TrackPopupMenu needs an owner window of this thread. This one lacks WS_VISIBLE and is
        // never shown, so only the menu appears.
        HWND owner = ::CreateWindowW(L"KavrolMenuShow", L"Kavrol", WS_POPUP, 0, 0, 1, 1, nullptr,
                                     nullptr, windowClass.hInstance, nullptr);
        if (!owner) {
            std::fprintf(stderr, "kavrol_menu_show: no window (is there a display?)\n");
            return 1;
        }
        HMENU menu = ::CreatePopupMenu();
        ::AppendMenuW(menu, MF_STRING, 1, L"Open");
        ::AppendMenuW(menu, MF_STRING, 2, L"Open with");
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(menu, MF_STRING, 3, L"Cut");
        ::AppendMenuW(menu, MF_STRING, 4, L"Copy");
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(menu, MF_STRING, 5, L"Properties");
        // Positions count from zero: 2 puts the handler's items after "Open with" and pushes the
        // first separator down.
        HRESULT result = handler->QueryContextMenu(menu, 2, FirstCommandId, LastCommandId, CMF_NORMAL);
        // On success the low word is the highest command offset used plus one: offsets 0 to 3
        // print 0x00000004.
        std::printf("QueryContextMenu: 0x%08lx\n", static_cast<unsigned long>(result));
        // TrackPopupMenu blocks until the menu closes; without the flush a piped reader could wait
        // that long for the line.
        std::fflush(stdout);
        ::SetForegroundWindow(owner);
        ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, 20, 20, 0, owner, nullptr);
        ::DestroyMenu(menu);
        ::DestroyWindow(owner);
        // Reached whichever item was picked, as the choice is dropped.
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrol_menu_show: %s\n", e.what());
    }
    return 1;
}
