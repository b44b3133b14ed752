// The thumbnail handler as the shell's thumbnail host drives it: class factory, a stream on
// the design, GetThumbnail at the sizes Explorer asks for.
#include "process_probe.h"
#include "thumbnail_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

namespace kavrol::shelltest {
namespace {

// A star: nothing is sewn in the corners of its box.
const char* const StarDesign = "dst/emm__Star.dst";
constexpr UINT HostSizes[] = {32, 96, 256, 1024};

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> CorpusBytes(const char* relative) {
    return Bytes(ReadFileBytes(CorpusFile(relative)));
}

// The names in the temp folder, to show that a thumbnail leaves nothing there.
std::set<std::wstring> TempFolderNames() {
    std::set<std::wstring> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder(), error))
        names.insert(entry.path().filename().wstring());
    return names;
}

// A failed ASSERT here leaves this helper alone, not the test, so a caller that goes on to read
// pixels must check for a fatal failure first.
void ExpectAThumbnail(const ThumbnailView& view, UINT size) {
    EXPECT_EQ(view.Result, S_OK);
    ASSERT_TRUE(view.BitmapReturned);
    EXPECT_EQ(view.Alpha, WTSAT_ARGB);
    EXPECT_TRUE(view.IsDibSection);
    EXPECT_TRUE(view.TopDown);
    ASSERT_EQ(view.BitCount, 32);
    // The longer side has to fill the size asked for, while the shorter may be anything from 1
    // pixel up: for 96, a picture of 96 x 40 passes.
    EXPECT_EQ(UINT(std::max(view.Width, view.Height)), size);
    EXPECT_GE(std::min(view.Width, view.Height), 1);
}

TEST(Thumbnail, DrawsARealDesignAtTheSizesTheHostAsksFor) {
    PrivateExtension library;
    for (UINT size : HostSizes) {
        SCOPED_TRACE(size);
        // A handler takes one Initialize, so every size here gets a new handler and a new stream.
        ComRef<IThumbnailProvider> provider = CreateThumbnailProvider(library.Extension());
        ASSERT_TRUE(provider);
        ComRef<IStream> stream = FileStream(CorpusFile(StarDesign));
        ASSERT_TRUE(stream);
        const ThumbnailView view = ThumbnailOf(provider.get(), stream.get(), size);
        ExpectAThumbnail(view, size);
        if (::testing::Test::HasFatalFailure()) return;

        // Transparent background: the corners are fully transparent, and something is sewn.
        for (auto [x, y] : {std::pair{0, 0}, {view.Width - 1, 0}, {0, view.Height - 1}, {view.Width - 1, view.Height - 1}})
            EXPECT_EQ(view.At(x, y)[3], 0) << x << "," << y;
        std::size_t opaque = 0, transparent = 0;
        // Index 3 is the alpha byte of the first pixel, and steps of 4 go from alpha to alpha. The
        // two counts need not add up to the pixel count, as blended edges fall between 0 and 255.
        for (std::size_t i = 3; i < view.Bgra.size(); i += 4) {
            opaque += view.Bgra[i] == 255;
            transparent += view.Bgra[i] == 0;
        }
        EXPECT_GT(opaque, 0u);
        EXPECT_GT(transparent, 0u);
    }
}

TEST(Thumbnail, OneHandlerDrawsEverySizeFromOneStream) {
    PrivateExtension library;
    ComRef<IThumbnailProvider> provider = CreateThumbnailProvider(library.Extension());
    ASSERT_TRUE(provider);
    ComRef<IStream> stream = FileStream(CorpusFile("pes/" "emm__Embroidermodder.pes"));
    ASSERT_TRUE(stream);
    // Initialize happens in this call alone; the later calls ask the same handler again, so it
    // must be able to draw after the stream was already read.
    ExpectAThumbnail(ThumbnailOf(provider.get(), stream.get(), 16), 16);
    // The largest size, and beyond it the largest size again (never more than asked for).
    ExpectAThumbnail(AskThumbnail(provider.get(), 2560), 2560);
    ExpectAThumbnail(AskThumbnail(provider.get(), 4000), 2560);
    const ThumbnailView tooSmall = AskThumbnail(provider.get(), 8);
    EXPECT_EQ(tooSmall.Result, E_INVALIDARG);
    EXPECT_FALSE(tooSmall.BitmapReturned);
}

TEST(Thumbnail, IsAClassOfItsOwnWithBothInterfacesOnOneObject) {
    PrivateExtension library;
    ComRef<IThumbnailProvider> provider = CreateThumbnailProvider(library.Extension());
    ASSERT_TRUE(provider);
    EXPECT_EQ(library.Extension().CanUnloadNow(), S_FALSE);
    ComRef<IInitializeWithStream> init;
    ASSERT_EQ(provider->QueryInterface(IID_IInitializeWithStream, init.put_void()), S_OK);
    // COM identity: asking any interface of one object for IUnknown must give the same pointer, so
    // two objects passed off as one would show here.
    ComRef<IUnknown> identityA, identityB;
    ASSERT_EQ(provider->QueryInterface(IID_IUnknown, identityA.put_void()), S_OK);
    ASSERT_EQ(init->QueryInterface(IID_IUnknown, identityB.put_void()), S_OK);
    EXPECT_EQ(identityA.get(), identityB.get());
    // Only the stream: a handler given paths would not run in the isolated host.
    ComRef<IUnknown> none;
    EXPECT_EQ(provider->QueryInterface(IID_IInitializeWithFile, none.put_void()), E_NOINTERFACE);
    EXPECT_EQ(provider->QueryInterface(IID_IContextMenu, none.put_void()), E_NOINTERFACE);
    // Each of these four holds the object, so all must go before the library may report that it
    // can be unloaded.
    provider = {};
    init = {};
    identityA = {};
    identityB = {};
    EXPECT_EQ(library.Extension().CanUnloadNow(), S_OK);
}

TEST(Thumbnail, InitializeAcceptsOneStreamOnlyAndGetThumbnailNeedsIt) {
    PrivateExtension library;
    ComRef<IThumbnailProvider> provider = CreateThumbnailProvider(library.Extension());
    ASSERT_TRUE(provider);
    const ThumbnailView early = AskThumbnail(provider.get(), 96);
    EXPECT_EQ(early.Result, E_UNEXPECTED);
    EXPECT_FALSE(early.BitmapReturned);

    ComRef<IInitializeWithStream> init;
    ASSERT_EQ(provider->QueryInterface(IID_IInitializeWithStream, init.put_void()), S_OK);
    // A refused null must not use up the single Initialize: the call with the first stream further
    // down still has to succeed.
    EXPECT_EQ(init->Initialize(nullptr, STGM_READ), E_INVALIDARG);

    TestStream first, second;
    first.Content = CorpusBytes(StarDesign);
    first.Name = L"star.dst";
    second.Content = Bytes("not a design");
    ASSERT_EQ(init->Initialize(&first, STGM_READ), S_OK);
    EXPECT_EQ(init->Initialize(&second, STGM_READ), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
    // The count starts at 1 for the test itself, so 1 here means that the refused stream was not
    // kept.
    EXPECT_EQ(second.References(), 1u);
    // The first stream is the one drawn.
    ExpectAThumbnail(AskThumbnail(provider.get(), 96), 96);
    EXPECT_EQ(second.Served(), 0u);
    // The streams are declared after the handler's references and are destroyed before them, so
    // the handler has to let go of them here. Both references must go for the count to come back
    // to 1.
    init = {};
    provider = {};
    EXPECT_EQ(first.References(), 1u);
}

TEST(Thumbnail, StreamsThatCannotBeDrawnFailCleanly) {
    // 64 MB, 67,108,864 bytes: a stream that reports one byte more must be refused for its size.
    const std::uint64_t cap = std::uint64_t(64) << 20;
    const std::vector<std::uint8_t> star = CorpusBytes(StarDesign);
    struct Case {
        const char* What;
        // A plain function pointer takes lambdas without captures only, which is why the design's
        // bytes and the cap come in as arguments.
        void (*Setup)(TestStream&, const std::vector<std::uint8_t>& star, std::uint64_t cap);
        HRESULT Expected; // S_OK: any failure
    };
    // Two cases report sizes over the cap: 67,108,865 bytes, one too many, and 5 GB, which does
    // not fit 32 bits. The endless stream without a size can be stopped only by counting the bytes
    // read.
    const Case cases[] = {
        {"empty stream", [](TestStream& s, auto&, auto) { s.Name = L"empty.dst"; }, S_OK},
        {"broken design", [](TestStream& s, auto&, auto) { s.Content = Bytes("#PES0001 broken"); s.Name = L"broken.pes"; },
         S_OK},
        {"not a design type", [](TestStream& s, auto& star, auto) { s.Content = star; s.Name = L"star.txt"; }, S_OK},
        // Every stitch follows a jump, so no thread is drawn: no thumbnail rather than a
        // transparent tile, and the shell shows the file's icon.
        {"nothing to draw",
         [](TestStream& s, auto&, auto) {
             s.Content = CorpusBytes("pec/epysamples__random1-me.pec");
             s.Name = L"random1-me.pec";
         },
         WTS_E_FAILEDEXTRACTION},
        {"no name", [](TestStream& s, auto& star, auto) { s.Content = star; s.Name.clear(); }, S_OK},
        {"fails midway",
         [](TestStream& s, auto& star, auto) {
             s.Content = star;
             s.FailAfter = star.size() / 2;
         },
         STG_E_READFAULT},
        {"reports more than it holds",
         [](TestStream& s, auto& star, auto) {
             s.Content = star;
             // The content is the whole design in this case and the next; the wrong size alone
             // must make them fail.
             s.ReportedSize = star.size() + 100;
         },
         HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"holds more than it reports",
         [](TestStream& s, auto& star, auto) {
             s.Content = star;
             s.ReportedSize = star.size() / 2;
         },
         HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"reports more than any design", [](TestStream& s, auto&, auto cap) { s.Endless = true; s.ReportedSize = cap + 1; },
         HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)},
        {"reports 5 GB", [](TestStream& s, auto&, auto) { s.Endless = true; s.ReportedSize = 5ull << 30; },
         HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)},
        {"endless, no size", [](TestStream& s, auto&, auto) { s.Endless = true; s.StatFails = true; },
         HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)},
    };
    PrivateExtension library;
    const std::set<std::wstring> tempBefore = TempFolderNames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Lives outside the inner block, so that it outlasts the handler and its count can be read
        // once the handler is gone.
        TestStream stream;
        c.Setup(stream, star, cap);
        {
            ComRef<IThumbnailProvider> provider = CreateThumbnailProvider(library.Extension());
            ASSERT_TRUE(provider);
            const ThumbnailView view = ThumbnailOf(provider.get(), &stream, 256);
            EXPECT_TRUE(FAILED(view.Result)) << std::hex << view.Result;
            if (c.Expected != S_OK) {
                EXPECT_EQ(view.Result, c.Expected) << std::hex << view.Result;
            }
            EXPECT_FALSE(view.BitmapReturned);
            EXPECT_EQ(view.Alpha, WTSAT_UNKNOWN);
            // Asked again, the same answer without reading again.
            const std::uint64_t served = stream.Served();
            // A different size than the first request, 96 after 256: the failure belongs to the
            // handler and not to one size.
            EXPECT_EQ(AskThumbnail(provider.get(), 96).Result, view.Result);
            EXPECT_EQ(stream.Served(), served);
            // Never more read than one byte past the cap.
            EXPECT_LE(served, cap + 1);
        }
        EXPECT_EQ(stream.References(), 1u);
        EXPECT_EQ(library.Extension().CanUnloadNow(), S_OK);
    }
    EXPECT_EQ(TempFolderNames(), tempBefore);
}

// Reading a real file through the system's own stream leaves nothing in the temp folder either.
TEST(Thumbnail, LeavesNothingInTheTempFolder) {
    PrivateExtension library;
    const std::set<std::wstring> before = TempFolderNames();
    for (const char* design : {StarDesign, "pes/emm__Embroidermodder.pes", "pec/emm__shamrockin.pec"}) {
        ComRef<IThumbnailProvider> provider = CreateThumbnailProvider(library.Extension());
        ComRef<IStream> stream = FileStream(CorpusFile(design));
        ASSERT_TRUE(provider && stream) << design;
        ExpectAThumbnail(ThumbnailOf(provider.get(), stream.get(), 96), 96);
    }
    EXPECT_EQ(TempFolderNames(), before);
}

// Constructing one takes the readings, through the member initializers, so where a Held is
// declared decides what it measures. It is not refreshed later.
struct Held {
    int Handles = OpenHandles();
    // Qualified because the member hides the function of the same name.
    int GdiObjects = shelltest::GdiObjects();
    std::uint64_t PrivateBytes = CommittedPrivateBytes();
};

// Counts must match exactly, while memory may grow by less than 2 MB: over 500 thumbnails that is
// about 4,194 bytes each, so a steady leak above that shows. The growth in the message cannot wrap
// below zero, as it is printed only when the limit is reached.
void ExpectNothingMoreHeld(const Held& before, const char* what) {
    const Held after;
    EXPECT_EQ(after.GdiObjects, before.GdiObjects) << what;
    EXPECT_EQ(after.Handles, before.Handles) << what;
    // Heap pages may settle differently; a leak of one 96 x 96 picture per thumbnail alone
    // would be 18 MB over 500 thumbnails.
    EXPECT_LT(after.PrivateBytes, before.PrivateBytes + (2u << 20))
        << what << ": grew by " << (after.PrivateBytes - before.PrivateBytes) / 1024 << " KB";
    std::printf("%s: %d GDI objects, %d handles, %llu KB private before; %d, %d, %llu KB after\n", what,
                before.GdiObjects, before.Handles, static_cast<unsigned long long>(before.PrivateBytes / 1024),
                after.GdiObjects, after.Handles, static_cast<unsigned long long>(after.PrivateBytes / 1024));
}

void DrawOne(const LoadedExtension& library, const std::vector<std::uint8_t>& design, UINT size) {
    // Declared before the provider and so destroyed after it, as the handler may hold the stream
    // until its own end.
    TestStream stream;
    stream.Content = design;
    stream.Name = L"star.dst";
    ComRef<IThumbnailProvider> provider = CreateThumbnailProvider(library);
    ASSERT_TRUE(provider);
    ASSERT_EQ(ThumbnailOf(provider.get(), &stream, size).Result, S_OK);
}

TEST(Thumbnail, FiveHundredThumbnailsLeakNoGdiObjectHandleOrMemory) {
    PrivateExtension library;
    const std::vector<std::uint8_t> star = CorpusBytes(StarDesign);
    // The first calls fill the system's caches.
    for (int i = 0; i < 50; ++i) ASSERT_NO_FATAL_FAILURE(DrawOne(library.Extension(), star, 96));
    // Read after the warm-up, or the one-time growth would count as a leak.
    const Held before;
    // Even rounds draw 256 and odd ones 96, 250 of each; 250 leaked pictures of 256 x 256 x 4
    // bytes would already be 65 MB.
    for (int i = 0; i < 500; ++i) ASSERT_NO_FATAL_FAILURE(DrawOne(library.Extension(), star, i % 2 ? 96 : 256));
    ExpectNothingMoreHeld(before, "500 thumbnails");
}

// As the thumbnail host does all day: load the library, draw one thumbnail, unload it.
TEST(Thumbnail, LoadDrawUnloadRoundsLeakNothing) {
    ScratchFolder folder(L"kavrol thumbnail reload");
    // A copy at a path of its own is a separate module, so no other load of the library can keep
    // it in memory.
    const Path copy = folder / L"KavrolCh.dll";
    ASSERT_TRUE(::CopyFileW((ProgramFolder() / L"KavrolCh.dll").c_str(), copy.c_str(), FALSE));
    const std::vector<std::uint8_t> star = CorpusBytes(StarDesign);
    // ASSERT leaves the lambda alone, so the loops wrap each call to stop at the first failed
    // round.
    auto round = [&] {
        LoadedExtension library(copy);
        ASSERT_TRUE(library.Loaded());
        ASSERT_NO_FATAL_FAILURE(DrawOne(library, star, 96));
        ASSERT_EQ(library.CanUnloadNow(), S_OK);
    };
    for (int i = 0; i < 30; ++i) ASSERT_NO_FATAL_FAILURE(round());
    // GetModuleHandle adds no reference, so asking does not keep the library loaded. If it were
    // still loaded, the rounds below would just count references and prove nothing about loading.
    ASSERT_EQ(::GetModuleHandleW(copy.c_str()), nullptr) << "the library stayed loaded";
    const Held before;
    for (int i = 0; i < 300; ++i) ASSERT_NO_FATAL_FAILURE(round());
    ExpectNothingMoreHeld(before, "300 load, thumbnail, unload rounds");
}

// The probes see one more bitmap, one more handle and more committed memory.
TEST(Thumbnail, LeakProbesCountWhatTheProcessHolds) {
    // A probe stuck at one value would let the leak tests pass whatever was leaked; here each has
    // to move.
    const Held before;
    HBITMAP bitmap = ::CreateBitmap(8, 8, 1, 32, nullptr);
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Committed, not just reserved, and 8 MB, four times the growth that ExpectNothingMoreHeld
    // allows.
    void* block = ::VirtualAlloc(nullptr, 8u << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const Held during;
    ::DeleteObject(bitmap);
    ::CloseHandle(event);
    ::VirtualFree(block, 0, MEM_RELEASE);
    EXPECT_EQ(during.GdiObjects, before.GdiObjects + 1);
    EXPECT_EQ(during.Handles, before.Handles + 1);
    EXPECT_GE(during.PrivateBytes, before.PrivateBytes + (8u << 20));
    const Held after;
    EXPECT_EQ(after.GdiObjects, before.GdiObjects);
    EXPECT_EQ(after.Handles, before.Handles);
}

} // namespace
} // namespace kavrol::shelltest
