#include "shell/worker_thread.h"

#include <cfenv>
#include <new>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kavrol::shell {

namespace {

// A piece of work with the floating-point settings (precision, rounding) of the thread that
// hands it over: the pictures must not depend on which thread draws them.
struct Job {
    const std::function<void()>& run;
    std::fenv_t floatingPoint;
};

void RunJob(const Job& job) {
    std::fesetenv(&job.floatingPoint);
    job.run();
}

// The engine needs far less than a megabyte of stack; keep the reservation modest.
constexpr SIZE_T StackReservation = 1 << 20;

// An idle worker ends by itself after this long, so that it also ends in a host that
// unloads the library without asking DllCanUnloadNow first.
constexpr DWORD IdleMilliseconds = 30'000;

// The library's worker: a thread that waits for jobs, and a reference of its own to the
// library, so that the library stays loaded until the thread has ended. The fields after the
// handles are guarded by `workerLock`.
struct Worker {
    HANDLE thread = nullptr;
    HANDLE wake = nullptr;     // auto-reset: a job was handed over, or the worker should stop
    HANDLE done = nullptr;     // auto-reset: the job handed over has finished
    HMODULE library = nullptr; // the worker's reference to this library
    const Job* job = nullptr;  // handed over and not yet taken
    bool busy = false;         // a caller has handed over a job and not yet seen it finish
    bool stop = false;
};

SRWLOCK workerLock = SRWLOCK_INIT;
Worker* currentWorker = nullptr; // the worker new jobs go to; null until the first job

class WorkerLock {
public:
    WorkerLock() { ::AcquireSRWLockExclusive(&workerLock); }
    ~WorkerLock() { ::ReleaseSRWLockExclusive(&workerLock); }
    WorkerLock(const WorkerLock&) = delete;
    WorkerLock& operator=(const WorkerLock&) = delete;
};

void CloseWorkerHandles(Worker* worker) {
    for (HANDLE handle : {worker->thread, worker->wake, worker->done})
        if (handle != nullptr) ::CloseHandle(handle);
}

DWORD WINAPI WorkerMain(void* parameter) {
    Worker* self = static_cast<Worker*>(parameter);
    DWORD waited = WAIT_OBJECT_0;
    for (;;) {
        const Job* job = nullptr;
        bool stop = false, retire = false;
        {
            WorkerLock lock;
            job = self->job;
            self->job = nullptr;
            stop = self->stop;
            // Nobody is waiting for this worker and nobody has asked for a while: it stops
            // being the current worker, and no new job can reach it.
            retire = job == nullptr && !stop && !self->busy && waited != WAIT_OBJECT_0;
            if (retire) currentWorker = nullptr;
        }
        if (job != nullptr) {
            RunJob(*job);
            ::SetEvent(self->done);
            // A stop asked for meanwhile may have been signalled with the same wake.
            waited = WAIT_OBJECT_0;
            continue;
        }
        // StopWorkerThread waits for this thread and then closes its handles.
        if (stop) return 0;
        if (retire) {
            // The library stays loaded until this thread has ended, and the thread's runtime
            // records go with it, unless the reference freed here is the library's last (the
            // host freed the library without DllCanUnloadNow): the library is then unloaded
            // before the thread ends, and the event and thread handle the threading runtime
            // keeps for this thread are left behind, once.
            HMODULE library = self->library;
            CloseWorkerHandles(self);
            delete self;
            ::FreeLibraryAndExitThread(library, 0);
        }
        waited = ::WaitForSingleObject(self->wake, IdleMilliseconds);
    }
}

// Called under the lock. A worker with its thread, events and library reference, or null.
Worker* StartWorker() {
    auto* worker = new (std::nothrow) Worker;
    if (worker == nullptr) return nullptr;
    worker->wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    worker->done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (worker->wake != nullptr && worker->done != nullptr &&
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                             reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&WorkerMain)), &worker->library)) {
        worker->thread =
            ::CreateThread(nullptr, StackReservation, WorkerMain, worker, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (worker->thread != nullptr) return worker;
        ::FreeLibrary(worker->library);
    }
    CloseWorkerHandles(worker);
    delete worker;
    return nullptr;
}

DWORD WINAPI RunJobThread(void* parameter) {
    RunJob(*static_cast<const Job*>(parameter));
    return 0;
}

// A thread for one job, for a caller that finds the worker busy.
void RunOnShortLivedThread(const Job& job) {
    HANDLE thread = ::CreateThread(nullptr, StackReservation, RunJobThread, const_cast<Job*>(&job),
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        job.run();
        return;
    }
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
}

} // namespace

void RunOnWorkerThread(const std::function<void()>& work) noexcept {
    Job job{work, {}};
    std::fegetenv(&job.floatingPoint);
    Worker* worker = nullptr;
    {
        WorkerLock lock;
        if (currentWorker == nullptr) currentWorker = StartWorker();
        if (currentWorker != nullptr && !currentWorker->busy) {
            worker = currentWorker;
            worker->busy = true;
            worker->job = &job;
        }
    }
    if (worker == nullptr) return RunOnShortLivedThread(job);
    // While busy, the worker neither stops nor retires: it outlives this wait.
    ::SetEvent(worker->wake);
    ::WaitForSingleObject(worker->done, INFINITE);
    WorkerLock lock;
    worker->busy = false;
}

bool StopWorkerThread() noexcept {
    Worker* worker = nullptr;
    {
        WorkerLock lock;
        if (currentWorker == nullptr) return true;
        if (currentWorker->busy) return false;
        worker = currentWorker;
        worker->stop = true;
        currentWorker = nullptr;
    }
    ::SetEvent(worker->wake);
    ::WaitForSingleObject(worker->thread, INFINITE);
    HMODULE library = worker->library;
    CloseWorkerHandles(worker);
    delete worker;
    // The caller holds a reference of its own: the library stays loaded.
    ::FreeLibrary(library);
    return true;
}

} // namespace kavrol::shell
