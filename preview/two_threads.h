// Work split over two threads: the second half of a large design on a thread of its own.
#pragma once

#include "preview/helper_thread.h"
#include "preview/memory_files.h"

#include <cfenv>
#include <exception>
#include <optional>

namespace kavrol {

namespace detail {

// The second half's work as the second thread runs it: with the in-memory files and the
// floating-point settings of the thread that split the work, so that neither the files it
// reads nor the pixels it draws depend on which thread runs it.
template <class Second>
struct SecondHalf {
    Second& second;
    MemoryFiles* memoryFiles;
    std::fenv_t floatingPoint;
    std::exception_ptr failure;

    void operator()() noexcept {
        try {
            std::fesetenv(&floatingPoint);
            const MemoryFilesScope scope(memoryFiles);
            second();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    static void Run(void* self) noexcept { (*static_cast<SecondHalf*>(self))(); }
};

} // namespace detail

// Runs second on another thread while first runs on this one, and returns once both are
// done. The other thread is the helper when the host keeps one, else one started for this
// call. An exception from first is raised once second has finished; otherwise one from
// second is raised here. False, with neither run, when no thread could be started.
template <class First, class Second>
bool RunOnTwoThreads(HelperThread* helper, First&& first, Second&& second) {
    detail::SecondHalf<Second> half{second, CurrentMemoryFiles(), {}, nullptr};
    std::fegetenv(&half.floatingPoint);
    std::optional<HelperThread> own;
    HelperThread* const other = helper != nullptr ? helper : &own.emplace();
    if (!other->Start(&detail::SecondHalf<Second>::Run, &half)) return false;
    {
        struct WaitForSecond {
            HelperThread* other;
            ~WaitForSecond() { other->Wait(); }
        } alsoWhenFirstRaises{other};
        first();
    }
    if (half.failure) std::rethrow_exception(half.failure);
    return true;
}

} // namespace kavrol
