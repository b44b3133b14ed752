// Runs pieces of work on a worker thread of the library's own and waits for them.
#pragma once

#include "preview/canvas.h"

#include <functional>

namespace kavrol::shell {

// Runs work on a thread other than the caller's, with the caller's floating-point settings,
// and returns when it has finished. The library's worker thread takes it when idle; while
// that thread is busy with another caller's work, a short-lived thread does; when no thread
// can be started, the caller runs it itself. work must not raise. It is handed the canvas
// memory the worker thread keeps from one preview to the next (until it ends), or null on
// any other thread.
void RunOnWorkerThread(const std::function<void(CanvasMemory*)>& work) noexcept;
inline void RunOnWorkerThread(const std::function<void()>& work) noexcept {
    RunOnWorkerThread([&](CanvasMemory*) noexcept { work(); });
}

// Ends the worker thread and waits for it; false (and nothing ended) while it is running
// work. Called before the library may be unloaded: a thread that ends while the library is
// still loaded takes its language-runtime records with it.
bool StopWorkerThread() noexcept;

// Gives back the thread-local slot the threading runtime took for this load of the library.
// Only for DllMain when the library is unloaded while the process goes on.
void ReleaseRuntimeSlot() noexcept;

} // namespace kavrol::shell
