// Work split over two threads: the second half of a large design on a thread of its own.
#pragma once

#include "preview/memory_files.h"

#include <exception>
#include <system_error>
#include <thread>

namespace kavrol {

// Runs second on a new thread while first runs on this one, and returns once both are done.
// The new thread reads and writes through the in-memory files installed on this thread. An
// exception from first is raised once the second thread has ended; otherwise one from
// second is raised here. False, with neither run, when no thread could be started.
template <class First, class Second>
bool RunOnTwoThreads(First&& first, Second&& second) {
    MemoryFiles* const memoryFiles = CurrentMemoryFiles();
    std::exception_ptr secondFailure;
    {
        std::jthread thread;
        try {
            thread = std::jthread([&] {
                try {
                    const MemoryFilesScope scope(memoryFiles);
                    second();
                } catch (...) {
                    secondFailure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            return false;
        }
        first();
    } // the second thread is joined here, also when first raised an error
    if (secondFailure) std::rethrow_exception(secondFailure);
    return true;
}

} // namespace kavrol
