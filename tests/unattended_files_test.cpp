// Whatever lies in a folder under a design's or a colour file's name: a FIFO, a device, a
// folder or a huge file must neither block a preview nor be read without end.
#include "engine/pipeline.h"
#include "preview/thumbnail.h"
#include "request_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

namespace kavrol {
namespace {

using namespace kavrol::test;

Bytes TajimaSquare() {
    Bytes file(512, 0x20);
    for (int i = 0; i < 4; ++i) Append(file, DstStitch(100, 0));
    for (int i = 0; i < 4; ++i) Append(file, DstStitch(0, 100));
    for (int i = 0; i < 4; ++i) Append(file, DstStitch(-100, 0));
    for (int i = 0; i < 4; ++i) Append(file, DstStitch(0, -100));
    Append(file, DstEnd);
    return file;
}

enum class Kind { Fifo, Device, Folder };
const char* Name(Kind kind) { return kind == Kind::Fifo ? "FIFO" : kind == Kind::Device ? "device" : "folder"; }

void Make(Kind kind, const fs::path& path) {
    if (kind == Kind::Fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    }
    if (kind == Kind::Device) fs::create_symlink("/dev/zero", path); // endless when read
    if (kind == Kind::Folder) fs::create_directory(path);
}

// Runs call on a thread and waits; a FIFO that blocked it is opened for writing so that the
// thread (and the test program) can end, and the test fails.
template <typename Call>
auto WithoutBlocking(const fs::path& fifo, Call call) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on " << fifo;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    return result.get();
}

TEST(UnattendedFiles, TheFileClassRefusesAllButRegularFiles) {
    for (Kind kind : {Kind::Fifo, Kind::Device, Kind::Folder}) {
        SCOPED_TRACE(Name(kind));
        TempDir dir;
        const fs::path path = dir / "x.dst";
        Make(kind, path);
        EXPECT_FALSE(FileExistsQuietly(path));
        for (File::Mode mode : {File::Mode::Read, File::Mode::ReadWrite, File::Mode::Create}) {
            const bool refused = WithoutBlocking(path, [&] {
                try {
                    File file(path, mode);
                    return false;
                } catch (const IoError&) {
                    return true;
                }
            });
            EXPECT_TRUE(refused) << int(mode);
        }
    }
    TempDir dir;
    WriteBytes(dir / "plain.dst", Bytes(3, 1));
    EXPECT_TRUE(FileExistsQuietly(dir / "plain.dst"));
    File plain(dir / "plain.dst", File::Mode::Read);
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(plain.Read(bytes, 4), 3u); // reads as before: blocking mode is restored
}

// A design that is a FIFO, a device or a folder cannot be displayed, at once, both as the
// menu's picture and as a thumbnail, and leaves nothing behind.
TEST(UnattendedFiles, DesignsThatAreNoRegularFilesFailAtOnce) {
    for (Kind kind : {Kind::Fifo, Kind::Device, Kind::Folder}) {
        SCOPED_TRACE(Name(kind));
        TempDir dir;
        const fs::path design = dir / "design.dst";
        Make(kind, design);
        PreviewRequest menu = RequestIn(dir, design);
        EXPECT_FALSE(WithoutBlocking(design, [&] { return RunPreview(menu); }));
        PreviewRequest thumbnail = RequestIn(dir, design);
        ThumbnailPicture picture;
        EXPECT_FALSE(WithoutBlocking(design, [&] { return RunThumbnail(thumbnail, 96, picture); }));
        EXPECT_EQ(NamesWithPrefix(dir.Path(), ""), std::set<std::string>{"design.dst"});
    }
}

// A colour file beside the design that is a FIFO, a device or a folder is passed over: the
// design is drawn with the colours it would have without it.
TEST(UnattendedFiles, CompanionsThatAreNoRegularFilesArePassedOver) {
    for (const char* extension : {".kdr", ".rgb", ".txt", ".col"}) {
        for (Kind kind : {Kind::Fifo, Kind::Device, Kind::Folder}) {
            SCOPED_TRACE(testing::Message() << extension << " " << Name(kind));
            TempDir dir;
            WriteBytes(dir / "design.dst", TajimaSquare());
            const fs::path companion = dir / (std::string("design") + extension);
            Make(kind, companion);
            PreviewRequest request = RequestIn(dir, dir / "design.dst");
            EXPECT_TRUE(WithoutBlocking(companion, [&] { return RunPreview(request); }));
            EXPECT_EQ(request.ThreadPalette.Entries, request.DefaultThreadPalette.Entries);
        }
    }
}

// A thread list is read up to a size no real one reaches: a line beyond it is not taken.
TEST(UnattendedFiles, ThreadListsAreReadOnlyUpToTheirLimit) {
    const std::string colourLine = "3 1 2 3\n"; // entry 3 becomes red 1, green 2, blue 3
    const std::string padding(2 << 20, '\n');
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "line first" : "line after 2 MB");
        TempDir dir;
        WriteBytes(dir / "design.dst", TajimaSquare());
        const std::string text = first ? colourLine + padding : padding + colourLine;
        WriteBytes(dir / "design.txt", Bytes(text.begin(), text.end()));
        PreviewRequest request = RequestIn(dir, dir / "design.dst");
        ASSERT_TRUE(RunPreview(request));
        EXPECT_EQ(request.ThreadPalette[3] == MakeColour(1, 2, 3), first);
    }
}

} // namespace
} // namespace kavrol
