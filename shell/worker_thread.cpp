#include "shell/worker_thread.h"

#include <cfenv>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kavrol::shell {

namespace {

struct Work {
    const std::function<void()>& run;
    std::fenv_t floatingPoint;
};

DWORD WINAPI RunWork(void* parameter) {
    const Work& work = *static_cast<const Work*>(parameter);
    // The caller's floating-point settings (precision, rounding) come along: a new thread
    // starts with the system's, and the pictures must not depend on which thread draws them.
    std::fesetenv(&work.floatingPoint);
    work.run();
    return 0;
}

} // namespace

void RunOnWorkerThread(const std::function<void()>& work) noexcept {
    // The engine needs far less than a megabyte of stack; keep the reservation modest.
    Work parameters{work, {}};
    std::fegetenv(&parameters.floatingPoint);
    HANDLE thread = ::CreateThread(nullptr, 1 << 20, RunWork, &parameters, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        work();
        return;
    }
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
}

} // namespace kavrol::shell
