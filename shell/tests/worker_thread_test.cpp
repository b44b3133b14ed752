// The library's worker thread as hosts meet it: one thread serves the right-clicks of a load
// of the library, several callers at once still get their own pictures, the picture follows
// the caller's floating-point precision, and the thread ends before the library is unloaded.
#include "harness.h"
#include "process_probe.h"
#include "shell/bitmap.h"

#include "core/types.h"
#include "engine/pipeline.h"
#include "tools/dst_writer.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <cfenv>
#include <chrono>
#include <thread>
#include <vector>

namespace kavrol::shelltest {
namespace {

HRESULT CommandsUsed(UINT count) { return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, count); }

const char* const LargeDesign = "dst/emm__Embroidermodder.dst";
const char* const SmallDesign = "dst/catty__square.dst";
// Drawn with 53-bit precision, its picture differs from the 64-bit one in a few pixels.
const char* const PrecisionSensitiveDesign = "dst/emm__Star.dst";

// What one right-click showed: the handler's texts and the picture's pixels.
struct Shown {
    HRESULT Result = E_FAIL;
    std::vector<std::wstring> Texts;
    Bitmap24 Picture;

    bool operator==(const Shown& other) const {
        return Result == other.Result && Texts == other.Texts && Picture.Width == other.Picture.Width &&
               Picture.Height == other.Picture.Height && Picture.Pixels == other.Picture.Pixels;
    }
};

Shown RightClick(const LoadedExtension& library, const Path& design) {
    Shown shown;
    ComRef<IContextMenu> handler = library.CreateHandler();
    if (!handler || InitializeWith(handler.get(), {design.wstring()}) != S_OK) return shown;
    ShellMenu menu;
    QueryMenu(handler.get(), menu);
    shown.Result = menu.Result;
    for (const MenuItemView& item : menu.Items) {
        if (item.Type == MFT_STRING && item.Id >= FirstCommandId) shown.Texts.push_back(item.Text);
        if (item.Type == MFT_BITMAP) shown.Picture = shell::ReadBitmapPixels(item.Bitmap);
    }
    return shown;
}

// The identifiers of the threads of this process, from a system snapshot.
std::set<DWORD> ThreadsOfThisProcess() {
    std::set<DWORD> threads;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) threads.insert(entry.th32ThreadID);
    ::CloseHandle(snapshot);
    return threads;
}

// The threads that run now and did not run at `before` (the system's own thread pool may
// have ended some of those meanwhile).
std::set<DWORD> NewThreads(const std::set<DWORD>& before) {
    std::set<DWORD> added;
    for (DWORD thread : ThreadsOfThisProcess())
        if (before.count(thread) == 0) added.insert(thread);
    return added;
}

bool IsLoaded(const Path& library) { return ::GetModuleHandleW(library.c_str()) != nullptr; }

// A private copy of the library, not loaded.
struct LibraryCopy {
    explicit LibraryCopy(const std::wstring& stem) : Folder(stem) {
        if (!::CopyFileW((ProgramFolder() / L"KavrolCh.dll").c_str(), Library.c_str(), FALSE))
            throw std::runtime_error("cannot copy KavrolCh.dll");
    }
    ScratchFolder Folder;
    const Path Library = Folder / L"KavrolCh.dll";
};

TEST(WorkerThread, RightClicksFromSeveralThreadsAtOnceShowWhatOneAloneShows) {
    PrivateExtension library;
    const std::vector<Path> designs = {CorpusFile(LargeDesign), CorpusFile(SmallDesign),
                                       CorpusFile("pes/emm__Embroidermodder.pes")};
    std::vector<Shown> expected;
    for (const Path& design : designs) {
        expected.push_back(RightClick(library.Extension(), design));
        ASSERT_EQ(expected.back().Result, CommandsUsed(4));
        ASSERT_GT(expected.back().Picture.Width, 0);
    }

    // Every thread draws with this thread's floating-point settings, and starts when all are
    // ready, so that most right-clicks find the worker busy with another's.
    constexpr int Threads = 4, Rounds = 12;
    std::fenv_t floatingPoint;
    std::fegetenv(&floatingPoint);
    std::atomic<int> ready{0}, differing{0}, total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            std::fesetenv(&floatingPoint);
            ++ready;
            while (ready.load() < Threads) std::this_thread::yield();
            for (int round = 0; round < Rounds; ++round) {
                const std::size_t d = std::size_t(t + round) % designs.size();
                differing += !(RightClick(library.Extension(), designs[d]) == expected[d]);
                ++total;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(total.load(), Threads * Rounds);
    EXPECT_EQ(differing.load(), 0) << "right-clicks showed something else than a lone right-click";
}

// The x87 unit's precision control (bits 8 and 9 of its control word), which decides the
// results of extended-precision arithmetic.
constexpr unsigned short Precision53 = 0x200, Precision64 = 0x300;

unsigned short X87ControlWord() {
    unsigned short word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void SetX87ControlWord(unsigned short word) { asm volatile("fldcw %0" : : "m"(word)); }

// The engine's picture of a design at the handler's default display settings, drawn on this
// thread.
Bitmap24 EnginePicture(const Path& design) {
    PreviewRequest request;
    request.DesignPath = design;
    request.ImageWidth = 200;
    request.ImageHeight = 100;
    request.PixelsPerMmX = request.PixelsPerMmY = 200.0 / 60;
    return RunPreview(request) ? request.Picture : Bitmap24{};
}

TEST(WorkerThread, DrawsWithTheFloatingPointPrecisionOfTheCaller) {
    PrivateExtension library;
    const Path design = CorpusFile(PrecisionSensitiveDesign);
    const unsigned short saved = X87ControlWord();
    std::vector<Bitmap24> engine;
    for (unsigned short precision : {Precision53, Precision64}) {
        SetX87ControlWord(std::uint16_t((saved & ~0x300) | precision));
        engine.push_back(EnginePicture(design));
    }
    SetX87ControlWord(saved);
    ASSERT_GT(engine[0].Width, 0);
    ASSERT_NE(engine[0].Pixels, engine[1].Pixels) << "the design must show the precision";

    // Alternating, so that a worker keeping the settings of an earlier caller shows.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        SetX87ControlWord(std::uint16_t((saved & ~0x300) | (round % 2 ? Precision64 : Precision53)));
        const Shown shown = RightClick(library.Extension(), design);
        SetX87ControlWord(saved);
        ASSERT_EQ(shown.Result, CommandsUsed(4));
        EXPECT_TRUE(shown.Picture.Pixels == engine[round % 2].Pixels);
    }
}

TEST(WorkerThread, OneThreadServesTheRightClicksAndEndsAtDllCanUnloadNow) {
    LibraryCopy copy(L"kavrol worker");
    const Path design = CorpusFile(SmallDesign);
    // A first round: the system's own one-off threads and caches settle.
    {
        LoadedExtension library(copy.Library);
        ASSERT_EQ(RightClick(library, design).Result, CommandsUsed(4));
        ASSERT_EQ(library.CanUnloadNow(), S_OK);
    }
    ASSERT_FALSE(IsLoaded(copy.Library));
    const std::set<DWORD> threadsBefore = ThreadsOfThisProcess();
    const int handlesBefore = OpenHandles();
    ASSERT_FALSE(threadsBefore.empty());
    {
        LoadedExtension library(copy.Library);
        ASSERT_EQ(RightClick(library, design).Result, CommandsUsed(4));
        const std::set<DWORD> worker = NewThreads(threadsBefore);
        EXPECT_EQ(worker.size(), 1u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(RightClick(library, design).Result, CommandsUsed(4));
            EXPECT_EQ(NewThreads(threadsBefore), worker) << "right-click " << i;
        }
        // While an object lives the library stays, and so does the worker.
        ComRef<IContextMenu> handler = library.CreateHandler();
        ASSERT_TRUE(handler);
        EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
        EXPECT_EQ(NewThreads(threadsBefore), worker);
        handler = ComRef<IContextMenu>();
        EXPECT_EQ(library.CanUnloadNow(), S_OK);
        EXPECT_TRUE(NewThreads(threadsBefore).empty());

        // A host that keeps the library after asking: the next right-click starts a worker
        // again, and the next question ends it again.
        ASSERT_EQ(RightClick(library, design).Result, CommandsUsed(4));
        EXPECT_EQ(NewThreads(threadsBefore).size(), 1u);
        EXPECT_EQ(library.CanUnloadNow(), S_OK);
        EXPECT_TRUE(NewThreads(threadsBefore).empty());
    }
    EXPECT_FALSE(IsLoaded(copy.Library)) << "the library stayed loaded";
    EXPECT_EQ(OpenHandles(), handlesBefore);
}

// A large design is drawn on the worker alone: a preview starts no thread of its own, with
// or without the worker's kept canvas memory.
TEST(WorkerThread, LargeDesignsStartNoThreadOfTheirOwn) {
    LibraryCopy copy(L"kavrol large");
    const Path small = CorpusFile(SmallDesign), large = copy.Folder / L"large.dst";
    {
        tools::DstDesign design("large");
        for (std::int64_t i = 0; design.StitchRecords() < 400'000; ++i)
            design.StitchTo({std::int32_t(i % 2 ? 40 : -40), std::int32_t((i / 2) % 400)});
        const std::vector<std::uint8_t> bytes = design.Encode();
        WriteFileBytes(large, std::string(bytes.begin(), bytes.end()));
    }
    {
        LoadedExtension library(copy.Library);
        ASSERT_EQ(RightClick(library, small).Result, CommandsUsed(4));
        ASSERT_EQ(library.CanUnloadNow(), S_OK);
    }
    const Bitmap24 engine = EnginePicture(large);
    ASSERT_GT(engine.Width, 0);
    const std::set<DWORD> threadsBefore = ThreadsOfThisProcess();
    const int handlesBefore = OpenHandles();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(EnginePicture(large).Pixels == engine.Pixels);
    EXPECT_TRUE(NewThreads(threadsBefore).empty());
    EXPECT_EQ(OpenHandles(), handlesBefore);
    {
        LoadedExtension library(copy.Library);
        const Shown first = RightClick(library, large);
        ASSERT_EQ(first.Result, CommandsUsed(4));
        EXPECT_TRUE(first.Picture.Pixels == engine.Pixels);
        const std::set<DWORD> threads = NewThreads(threadsBefore);
        EXPECT_EQ(threads.size(), 1u) << "the worker alone";
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(RightClick(library, large) == first) << "right-click " << i;
            EXPECT_EQ(NewThreads(threadsBefore), threads) << "right-click " << i;
        }
        EXPECT_EQ(library.CanUnloadNow(), S_OK);
        EXPECT_TRUE(NewThreads(threadsBefore).empty());
    }
    EXPECT_FALSE(IsLoaded(copy.Library)) << "the library stayed loaded";
    EXPECT_EQ(OpenHandles(), handlesBefore);
}

// Each load of the library that draws takes a thread-local slot for its threading runtime;
// the process has about a thousand, and the runtime aborts the process when none is left.
TEST(WorkerThread, LoadRightClickUnloadRoundsGiveTheirThreadLocalSlotsBack) {
    LibraryCopy copy(L"kavrol slots");
    const Path design = CorpusFile(SmallDesign);
    auto round = [&] {
        LoadedExtension library(copy.Library);
        ASSERT_EQ(RightClick(library, design).Result, CommandsUsed(4));
        ASSERT_EQ(library.CanUnloadNow(), S_OK);
    };
    ASSERT_NO_FATAL_FAILURE(round());
    const int before = FreeThreadLocalSlots();
    ASSERT_GT(before, 50);
    for (int i = 0; i < 50; ++i) ASSERT_NO_FATAL_FAILURE(round());
    EXPECT_EQ(FreeThreadLocalSlots(), before);
}

// Waits until `done` holds, for at most `seconds`.
template <class Condition>
bool WaitFor(int seconds, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Takes the worker's idle time (half a minute) to run.
TEST(WorkerThread, AnIdleWorkerEndsByItselfAndUnloadsALibraryFreedWithoutAsking) {
    LibraryCopy kept(L"kavrol kept"), freed(L"kavrol freed");
    const Path design = CorpusFile(SmallDesign);

    LoadedExtension keptLibrary(kept.Library);
    std::set<DWORD> threads = ThreadsOfThisProcess();
    ASSERT_EQ(RightClick(keptLibrary, design).Result, CommandsUsed(4));
    std::set<DWORD> workers = NewThreads(threads);
    {
        LoadedExtension freedLibrary(freed.Library, false);
        threads = ThreadsOfThisProcess();
        ASSERT_EQ(RightClick(freedLibrary, design).Result, CommandsUsed(4));
    }
    for (DWORD worker : NewThreads(threads)) workers.insert(worker);
    EXPECT_EQ(workers.size(), 2u);
    // The freed library's worker holds it until it ends.
    EXPECT_TRUE(IsLoaded(freed.Library));

    EXPECT_TRUE(WaitFor(90, [&] { return !IsLoaded(freed.Library); })) << "never unloaded";
    auto ended = [&] {
        const std::set<DWORD> now = ThreadsOfThisProcess();
        for (DWORD worker : workers)
            if (now.count(worker) != 0) return false;
        return true;
    };
    EXPECT_TRUE(WaitFor(10, ended)) << "a worker runs on";

    // The kept library works on, with a new worker that ends when asked.
    threads = ThreadsOfThisProcess();
    EXPECT_EQ(RightClick(keptLibrary, design).Result, CommandsUsed(4));
    EXPECT_EQ(NewThreads(threads).size(), 1u);
    EXPECT_EQ(keptLibrary.CanUnloadNow(), S_OK);
    EXPECT_TRUE(NewThreads(threads).empty());
}

} // namespace
} // namespace kavrol::shelltest
