/*
 * Runs jobs on a second thread, with owner and thread sharing State under one lock. A non-null run
 * means a job is pending or running: Start sets it, Main clears it after the job returns, and Wait
 * sleeps until it is null. A Start without a Wait in between would overwrite that job.
 */
#include "preview/helper_thread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace kavrol {

struct HelperThread::State {
    std::mutex lock;
    std::condition_variable wake; // a job was handed over, or stop was set
    std::condition_variable done; // the job handed over has finished
    Job run = nullptr;            // handed over and not yet finished
    void* context = nullptr;
    bool stop = false;
    std::thread thread;

    void Main() noexcept {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return run != nullptr || stop; });
            // run is checked rather than stop, so a job handed over before destruction still runs.
            if (run == nullptr) return; // stopped, with no job left
            const Job job = run;
            // Unlocked during the job so that Wait can take the lock and sleep; run stays set
            // until the job is done.
            guard.unlock();
            job(context);
            guard.lock();
            run = nullptr;
            done.notify_one();
        }
    }
};

HelperThread::HelperThread() : state_(std::make_unique<State>()) {}

HelperThread::~HelperThread() {
    State& s = *state_;
    if (!s.thread.joinable()) return;
    {
        const std::lock_guard guard(s.lock);
        s.stop = true;
    }
    s.wake.notify_one();
    s.thread.join();
}

bool HelperThread::Start(Job run, void* context) noexcept {
    State& s = *state_;
    {
        const std::lock_guard guard(s.lock);
        s.run = run;
        s.context = context;
    }
    if (s.thread.joinable()) {
        s.wake.notify_one();
        return true;
    }
    try {
        // The first job needs no wake: run is already set when Main first tests it.
        s.thread = std::thread([&s] { s.Main(); });
    } catch (const std::system_error&) {
        const std::lock_guard guard(s.lock);
        // Otherwise a later Wait would never return.
        s.run = nullptr;
        return false;
    }
    return true;
}

void HelperThread::Wait() noexcept {
    State& s = *state_;
    std::unique_lock guard(s.lock);
    s.done.wait(guard, [&s] { return s.run == nullptr; });
}

} // namespace kavrol
