/*
 * Runs jobs on a second thread that is created on the first Start and then reused. Start puts a
 * job into the shared State, Main runs it and clears it, and Wait blocks until that has happened.
 * A non-null run stands for a job pending or running, and there is room for one only, so each
 * Start needs a Wait before the next.
 */
#include "preview/helper_thread.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kavrol {

struct HelperThread::State {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT; // a job was handed over, or stop was set
    CONDITION_VARIABLE done = CONDITION_VARIABLE_INIT; // the job handed over has finished
    Job run = nullptr;                                 // handed over and not yet finished
    void* context = nullptr;
    bool stop = false;
    HANDLE thread = nullptr;

    static DWORD WINAPI Main(void* parameter) {
        State& s = *static_cast<State*>(parameter);
        ::AcquireSRWLockExclusive(&s.lock);
        for (;;) {
            while (s.run == nullptr && !s.stop) ::SleepConditionVariableSRW(&s.wake, &s.lock, INFINITE, 0);
            if (s.run == nullptr) break; // stopped, with no job left
            const Job job = s.run;
            ::ReleaseSRWLockExclusive(&s.lock);
            // Runs without the lock; holding it would block Start, Wait and the destructor for as
            // long as the job takes.
            job(s.context);
            ::AcquireSRWLockExclusive(&s.lock);
            s.run = nullptr;
            ::WakeConditionVariable(&s.done);
        }
        ::ReleaseSRWLockExclusive(&s.lock);
        return 0;
    }
};

HelperThread::HelperThread() : state_(std::make_unique<State>()) {}

HelperThread::~HelperThread() {
    State& s = *state_;
    if (s.thread == nullptr) return;
    ::AcquireSRWLockExclusive(&s.lock);
    // A job still pending is run first, since Main leaves its loop only when run is null.
    s.stop = true;
    ::ReleaseSRWLockExclusive(&s.lock);
    ::WakeConditionVariable(&s.wake);
    ::WaitForSingleObject(s.thread, INFINITE);
    ::CloseHandle(s.thread);
}

bool HelperThread::Start(Job run, void* context) noexcept {
    State& s = *state_;
    ::AcquireSRWLockExclusive(&s.lock);
    // Stored before the thread is created, so that a new thread finds the job at its first check
    // and needs no wake.
    s.run = run;
    s.context = context;
    ::ReleaseSRWLockExclusive(&s.lock);
    if (s.thread != nullptr) {
        ::WakeConditionVariable(&s.wake);
        return true;
    }
    s.thread = ::CreateThread(nullptr, EngineStackReservation, &State::Main, &s, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (s.thread != nullptr) return true;
    ::AcquireSRWLockExclusive(&s.lock);
    // No thread will finish this job; left set, it would make a later Wait sleep forever.
    s.run = nullptr;
    ::ReleaseSRWLockExclusive(&s.lock);
    return false;
}

void HelperThread::Wait() noexcept {
    State& s = *state_;
    ::AcquireSRWLockExclusive(&s.lock);
    while (s.run != nullptr) ::SleepConditionVariableSRW(&s.done, &s.lock, INFINITE, 0);
    ::ReleaseSRWLockExclusive(&s.lock);
}

} // namespace kavrol
