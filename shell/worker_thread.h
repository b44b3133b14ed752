// Runs a piece of work on a short-lived thread of its own and waits for it.
#pragma once

#include <functional>

namespace kavrol::shell {

// Runs work on a new thread and returns when it has finished; runs it on the calling thread
// when no thread can be started. work must not raise.
void RunOnWorkerThread(const std::function<void()>& work) noexcept;

} // namespace kavrol::shell
