#include "shell/worker_thread.h"

#include <atomic>
#include <cfenv>
#include <new>

#include <pthread.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kavrol::shell {

namespace {

// The stack a thread that runs the engine reserves: it needs far less than a megabyte.
constexpr std::size_t EngineStackReservation = std::size_t(1) << 20;

// A piece of work with the floating-point settings (precision, rounding) of the thread that
// hands it over: the pictures must not depend on which thread draws them.
struct Job {
    const std::function<void(CanvasMemory*)>& run;
    std::fenv_t floatingPoint;
};

void RunJob(const Job& job, CanvasMemory* canvases) {
    std::fesetenv(&job.floatingPoint);
    job.run(canvases);
}

// The threading runtime linked into this library takes a thread-local slot of the process
// the first time a thread asks it for its own identity, and never gives the slot back: every
// load and unload of the library would cost the process one of its 1,088 slots, and the
// runtime aborts the process when none is left. The threads started here make that first
// request themselves and note the slot taken; DllMain gives it back when the library is
// unloaded.
std::atomic<bool> runtimeSlotAsked{false};
std::atomic<DWORD> runtimeSlot{TLS_OUT_OF_INDEXES};

void NoteRuntimeSlot() {
    if (runtimeSlotAsked.exchange(true)) return;
    const DWORD lowestFree = ::TlsAlloc();
    if (lowestFree != TLS_OUT_OF_INDEXES) ::TlsFree(lowestFree);
    ::pthread_self();
    // The runtime keeps this thread's record in its slot. A slot that another thread took
    // meanwhile holds nothing for this one.
    if (lowestFree != TLS_OUT_OF_INDEXES && ::TlsGetValue(lowestFree) != nullptr) runtimeSlot = lowestFree;
}

// An idle worker ends by itself after this long, so that it also ends in a host that
// unloads the library without asking DllCanUnloadNow first.
constexpr DWORD IdleMilliseconds = 30'000;

// The library's worker: a thread that waits for jobs, with a reference of its own to the
// library, so that the library stays loaded until the thread has ended. Everything but the
// thread handle and the reference is guarded by `workerLock`. Condition variables rather
// than events: handing a job over then needs no call into the system's kernel objects.
struct Worker {
    HANDLE thread = nullptr;
    HMODULE library = nullptr;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT; // a job was handed over, or stop was set
    CONDITION_VARIABLE done = CONDITION_VARIABLE_INIT; // the job handed over has finished
    CanvasMemory canvases;    // used by one job at a time, freed with the worker
    const Job* job = nullptr; // handed over and not yet finished
    bool busy = false;        // a caller has handed over a job and not yet seen it finish
    bool stop = false;
};

SRWLOCK workerLock = SRWLOCK_INIT;
Worker* currentWorker = nullptr; // the worker new jobs go to; null until the first job

// Held while a worker is being stopped: a second caller must not report the library free to
// unload before the worker has ended and freed its reference.
SRWLOCK stopLock = SRWLOCK_INIT;

void Lock() { ::AcquireSRWLockExclusive(&workerLock); }
void Unlock() { ::ReleaseSRWLockExclusive(&workerLock); }

DWORD WINAPI WorkerMain(void* parameter) {
    Worker* self = static_cast<Worker*>(parameter);
    NoteRuntimeSlot();
    Lock();
    for (;;) {
        if (self->job != nullptr) {
            const Job& job = *self->job;
            Unlock();
            RunJob(job, &self->canvases);
            Lock();
            self->job = nullptr;
            ::WakeConditionVariable(&self->done);
            continue;
        }
        if (self->stop) break; // StopWorkerThread waits for the thread and frees the rest
        if (!::SleepConditionVariableSRW(&self->wake, &workerLock, IdleMilliseconds, 0) && self->job == nullptr &&
            !self->stop && !self->busy) {
            // Idle for a while: no new job can reach this worker once it is not the current one.
            currentWorker = nullptr;
            Unlock();
            // Usually the library stays loaded past the end of this thread, and the records
            // the threading runtime keeps for the thread (an event and a thread handle) are
            // freed as it ends. When the reference freed here is the library's last (the host
            // freed the library without asking DllCanUnloadNow), the library is unloaded
            // before the thread ends, and those two handles are left behind, once for each
            // such unload.
            HMODULE library = self->library;
            ::CloseHandle(self->thread);
            delete self;
            ::FreeLibraryAndExitThread(library, 0);
        }
    }
    Unlock();
    return 0;
}

// Called under the lock. A worker with its thread and library reference, or null.
Worker* StartWorker() {
    auto* worker = new (std::nothrow) Worker;
    if (worker == nullptr) return nullptr;
    if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                             reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&WorkerMain)), &worker->library)) {
        worker->thread =
            ::CreateThread(nullptr, EngineStackReservation, WorkerMain, worker, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (worker->thread != nullptr) return worker;
        ::FreeLibrary(worker->library);
    }
    delete worker;
    return nullptr;
}

DWORD WINAPI RunJobThread(void* parameter) {
    NoteRuntimeSlot();
    RunJob(*static_cast<const Job*>(parameter), nullptr);
    return 0;
}

// A thread for one job, for a caller that finds the worker busy.
void RunOnShortLivedThread(const Job& job) {
    HANDLE thread = ::CreateThread(nullptr, EngineStackReservation, RunJobThread, const_cast<Job*>(&job),
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        job.run(nullptr);
        return;
    }
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
}

} // namespace

void RunOnWorkerThread(const std::function<void(CanvasMemory*)>& work) noexcept {
    Job job{work, {}};
    std::fegetenv(&job.floatingPoint);
    Lock();
    if (currentWorker == nullptr) currentWorker = StartWorker();
    Worker* worker = currentWorker;
    if (worker == nullptr || worker->busy) {
        Unlock();
        RunOnShortLivedThread(job);
        return;
    }
    // While busy, the worker neither stops nor retires: it outlives this wait.
    worker->busy = true;
    worker->job = &job;
    ::WakeConditionVariable(&worker->wake);
    while (worker->job != nullptr) ::SleepConditionVariableSRW(&worker->done, &workerLock, INFINITE, 0);
    worker->busy = false;
    Unlock();
}

bool StopWorkerThread() noexcept {
    ::AcquireSRWLockExclusive(&stopLock);
    Lock();
    Worker* worker = currentWorker;
    if (worker != nullptr && worker->busy) {
        Unlock();
        ::ReleaseSRWLockExclusive(&stopLock);
        return false;
    }
    currentWorker = nullptr;
    if (worker != nullptr) {
        worker->stop = true;
        ::WakeConditionVariable(&worker->wake);
    }
    Unlock();
    if (worker != nullptr) {
        ::WaitForSingleObject(worker->thread, INFINITE);
        ::CloseHandle(worker->thread);
        HMODULE library = worker->library;
        delete worker;
        // The caller holds a reference of its own: the library stays loaded.
        ::FreeLibrary(library);
    }
    ::ReleaseSRWLockExclusive(&stopLock);
    return true;
}

void ReleaseRuntimeSlot() noexcept {
    const DWORD slot = runtimeSlot.exchange(TLS_OUT_OF_INDEXES);
    if (slot != TLS_OUT_OF_INDEXES) ::TlsFree(slot);
}

} // namespace kavrol::shell
