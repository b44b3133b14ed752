// A second thread kept for the second halves of large designs.
#pragma once

#include <cstddef>
#include <memory>

namespace kavrol {

// The stack a thread that runs the engine reserves: it needs far less than a megabyte.
constexpr std::size_t EngineStackReservation = std::size_t(1) << 20;

// A thread that runs one job at a time for its owner and then waits for the next. A host
// that previews one design after another keeps one (with its canvas memory), so that the
// second half of each large design does not start a thread of its own: starting one costs
// tens of microseconds, and under the sanitizers several hundred. The thread is started
// with the first job and joined when the helper is destroyed. One POSIX and one Win32 side:
// the Win32 one uses the system's own locks and threads, which leave no handle behind in a
// library that is loaded and unloaded many times.
class HelperThread {
public:
    using Job = void (*)(void*) noexcept;

    HelperThread();
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Hands run(context) to the thread and returns at once. False, with nothing run, when
    // the thread could not be started. Wait must be called before the next Start.
    bool Start(Job run, void* context) noexcept;
    // Returns once the job handed over last has finished.
    void Wait() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kavrol
