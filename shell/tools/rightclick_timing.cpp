// kavrol_rightclick_timing DESIGN [ROUNDS]: times what a right-click costs, the way Explorer
// makes one (Initialize, then QueryContextMenu on a fresh popup menu, handler released), and
// the engine's own preview of the same design in the same process, and starting and ending
// an empty thread, and prints the medians.
#include "harness.h"

#include "engine/pipeline.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

using namespace kavrol;
using namespace kavrol::shelltest;

namespace {

template <class Step>
double MedianMilliseconds(int rounds, Step step) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A thread function in the system's calling convention (a lambda converts to it only on x64).
DWORD WINAPI EmptyThread(void*) { return 0; }

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kavrol_rightclick_timing DESIGN [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 50;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
        PrivateExtension library;
        const Path design = WineArgumentPath(argv[1]);
        bool failed = false;
        const double rightClick = MedianMilliseconds(rounds, [&] {
            ComRef<IContextMenu> handler = library.CreateHandler();
            ShellMenu menu;
            if (!handler || InitializeWith(handler.get(), {design.wstring()}) != S_OK) return void(failed = true);
            QueryMenu(handler.get(), menu);
            failed |= HRESULT_CODE(menu.Result) != 4;
        });
        const double engine = MedianMilliseconds(rounds, [&] {
            PreviewRequest request;
            request.DesignPath = design;
            failed |= !RunPreview(request);
        });
        // What starting and ending the handler's worker thread costs by itself.
        const double thread = MedianMilliseconds(rounds, [] {
            HANDLE t = ::CreateThread(nullptr, 1 << 20, EmptyThread, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            ::WaitForSingleObject(t, INFINITE);
            ::CloseHandle(t);
        });
        std::printf("right-click %.3f ms, engine preview %.3f ms, empty thread %.3f ms (medians of %d)%s\n",
                    rightClick, engine, thread, rounds, failed ? ", the design was NOT shown" : "");
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrol_rightclick_timing: %s\n", e.what());
    }
    return 1;
}
