// In-memory files: the File calls on claimed paths, previews that write nothing to the temp
// folder, and designs handed over as bytes.
#include "preview/format_tables.h"
#include "preview/memory_files.h"
#include "preview/pipeline.h"
#include "preview/stitch_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace kavrol {
namespace {

using namespace kavrol::test;

Bytes Square() {
    Bytes file(512, 0x20);
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i < 5; ++i)
            Append(file, DstStitch(side == 0 ? 60 : side == 2 ? -60 : 0, side == 1 ? -60 : side == 3 ? 60 : 0));
    Append(file, DstEnd);
    return file;
}

std::string ReadAll(File& file) {
    std::string text(64, '\0');
    file.Seek(0);
    text.resize(file.Read(text.data(), text.size()));
    return text;
}

TEST(MemoryFiles, ClaimedPathsBehaveAsFilesAndNeverReachTheDisk) {
    TempDir dir;
    MemoryFiles files(dir / "in-memory");
    const fs::path claimed = dir / "claimed.tmp";
    const fs::path inFolder = dir / "in-memory" / "any.name";
    const fs::path design = dir / "design.bin";
    files.Claim(claimed);
    files.AddReadOnly(design, {'a', 'b', 'c'});
    const MemoryFilesScope scope(&files);
    ASSERT_TRUE(scope.Installed());

    for (const fs::path& path : {claimed, inFolder}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(FileExistsQuietly(path));
        EXPECT_THROW(File(path, File::Mode::Read), IoError);
        {
            File out(path, File::Mode::Create);
            EXPECT_EQ(out.Write("hello world", 11), 11u);
            out.Seek(6);
            EXPECT_EQ(out.Write("there", 5), 5u);
            out.Seek(20); // writing past the end fills the gap with zeros
            EXPECT_EQ(out.Write("!", 1), 1u);
            EXPECT_EQ(out.Size(), 21);
            out.Seek(5);
            out.Truncate();
            EXPECT_EQ(ReadAll(out), "hello");
        }
        EXPECT_TRUE(FileExistsQuietly(path));
        File again(path, File::Mode::ReadWrite);
        EXPECT_EQ(ReadAll(again), "hello");
        again.Close();
        DeleteFileQuietly(path);
        EXPECT_FALSE(FileExistsQuietly(path));
    }
    // A design handed over as bytes can be read, not written, cut or deleted.
    {
        File in(design, File::Mode::Read);
        EXPECT_EQ(ReadAll(in), "abc");
        EXPECT_EQ(in.Write("x", 1), 0u);
        EXPECT_THROW(in.Truncate(), IoError);
    }
    EXPECT_THROW(File(design, File::Mode::ReadWrite), IoError);
    EXPECT_THROW(File(design, File::Mode::Create), IoError);
    DeleteFileQuietly(design);
    EXPECT_TRUE(FileExistsQuietly(design));

    EXPECT_TRUE(fs::is_empty(dir.Path())) << "something reached the disk";
    // Paths the store does not claim still go to the disk.
    WriteBytes(dir / "real.bin", {1, 2});
    EXPECT_TRUE(FileExistsQuietly(dir / "real.bin"));
}

TEST(MemoryFiles, AStoreBelongsToItsThreadAndScopesNest) {
    TempDir dir;
    MemoryFiles outer(dir / "outer"), inner(dir / "inner");
    EXPECT_EQ(CurrentMemoryFiles(), nullptr);
    {
        const MemoryFilesScope a(&outer);
        {
            const MemoryFilesScope b(&inner);
            EXPECT_EQ(CurrentMemoryFiles(), &inner);
            MemoryFiles* seenElsewhere = &inner;
            std::thread([&] { seenElsewhere = CurrentMemoryFiles(); }).join();
            EXPECT_EQ(seenElsewhere, nullptr);
        }
        EXPECT_EQ(CurrentMemoryFiles(), &outer);
    }
    EXPECT_EQ(CurrentMemoryFiles(), nullptr);
}

// Points TMPDIR somewhere for the lifetime of the object.
class TempDirSetting {
public:
    explicit TempDirSetting(const fs::path& folder) {
        if (const char* value = std::getenv("TMPDIR")) saved_ = value, hadValue_ = true;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempDirSetting() {
        if (hadValue_)
            ::setenv("TMPDIR", saved_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::string saved_;
    bool hadValue_ = false;
};

TEST(RunPreview, WritesNothingToTheTempFolderAndNeedsNoUsableOne) {
    TempDir dir;
    WriteBytes(dir / "design.dst", Square());
    PreviewRequest reference;
    reference.DesignPath = dir / "design.dst";
    ASSERT_TRUE(RunPreview(reference));

    const fs::path emptyTemp = dir / "temp", aFile = dir / "a file", missing = dir / "missing";
    fs::create_directory(emptyTemp);
    WriteBytes(aFile, {1});
    for (const fs::path& temp : {emptyTemp, aFile, missing}) {
        SCOPED_TRACE(temp);
        const TempDirSetting setting(temp);
        PreviewRequest request;
        request.DesignPath = dir / "design.dst";
        ASSERT_TRUE(RunPreview(request));
        EXPECT_EQ(request.Picture.Pixels, reference.Picture.Pixels);
        EXPECT_EQ(request.StitchCount, reference.StitchCount);
    }
    EXPECT_TRUE(fs::is_empty(emptyTemp));
    EXPECT_FALSE(fs::exists(missing));
}

TEST(RunPreview, LargeDesignsDrawnOnTwoThreadsReadTheInMemoryStitchFile) {
    // Enough records for the drawing to be split between two threads.
    TempDir dir;
    Bytes file(512, 0x20);
    for (int i = 0; i < 150000; ++i) {
        Append(file, DstStitch(40, i % 2 ? 3 : -3));
        Append(file, DstStitch(-40, i % 2 ? -3 : 3));
    }
    Append(file, DstEnd);
    WriteBytes(dir / "large.dst", file);
    PreviewRequest request;
    request.DesignPath = dir / "large.dst";
    ASSERT_TRUE(RunPreview(request));

    // The same preview with its stitch files on disk.
    PreviewRequest onDisk;
    onDisk.DesignPath = dir / "large.dst";
    onDisk.StitchTempPath = dir / "9.tmp";
    onDisk.SecondTempPath = dir / "8.tmp";
    onDisk.SpareTempPath = dir / "10.tmp";
    RenderDesignPreview(onDisk);
    ASSERT_EQ(onDisk.ErrorFlag, 0);
    EXPECT_GT(request.StitchCount, 262144);
    EXPECT_EQ(request.StitchCount, onDisk.StitchCount);
    EXPECT_TRUE(request.Picture.Pixels == onDisk.Picture.Pixels);
}

// Stitch files stay in memory for designs up to the limit; a larger design's go to the temp
// folder, so that a preview's memory does not grow with the design.
TEST(RunPreviewWith, StitchFilesOfLargeDesignsGoToTheTempFolder) {
    TempDir dir;
    const struct {
        std::int64_t size;
        bool asBytes, inMemory;
    } cases[] = {{MaxDesignBytesForMemoryFiles, false, true},
                 {MaxDesignBytesForMemoryFiles + 1, false, false},
                 {MaxDesignBytesForMemoryFiles, true, true},
                 {MaxDesignBytesForMemoryFiles + 1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.asBytes ? " as bytes" : " in a file"));
        const Bytes design(std::size_t(c.size), 0);
        PreviewRequest request;
        request.DesignPath = dir / "design.dst";
        if (c.asBytes) request.DesignBytes = design;
        else WriteBytes(request.DesignPath, design);
        bool looked = false;
        RunPreviewWith(request, [&](PreviewRequest& running) {
            looked = true;
            for (const Path* path : {&running.StitchTempPath, &running.SecondTempPath, &running.SpareTempPath})
                EXPECT_EQ(ClaimedMemoryFile(*path) != nullptr, c.inMemory) << path->string();
        });
        EXPECT_TRUE(looked);
        fs::remove(request.DesignPath);
    }
}

TEST(RunPreview, DesignBytesPreviewAsTheFileWouldWithoutItsCompanions) {
    TempDir dir;
    const Bytes design = Square();
    WriteBytes(dir / "design.dst", design);
    Bytes rgb = {0x11, 0x22, 0x33, 0x00}; // thread 1 from a companion colour file
    WriteBytes(dir / "design.rgb", rgb);

    PreviewRequest fromDisk;
    fromDisk.DesignPath = dir / "design.dst";
    ASSERT_TRUE(RunPreview(fromDisk));
    ASSERT_EQ(fromDisk.ThreadPalette[1], MakeColour(0x11, 0x22, 0x33));

    PreviewRequest fromBytes;
    fromBytes.DesignPath = dir / "design.dst";
    fromBytes.DesignBytes = design;
    ASSERT_TRUE(RunPreview(fromBytes));
    EXPECT_EQ(fromBytes.DesignPath, dir / "design.dst");
    EXPECT_EQ(fromBytes.DesignBytes, design);
    EXPECT_EQ(fromBytes.StitchCount, fromDisk.StitchCount);
    EXPECT_EQ(fromBytes.MaxX - fromBytes.MinX, fromDisk.MaxX - fromDisk.MinX);
    EXPECT_EQ(fromBytes.ThreadPalette[1], DefaultPalette[0]) << "the companion beside the name was read";

    // The name's extension picks the converter; bytes that are no design fail cleanly, and
    // so does a name no converter knows.
    for (const char* name : {"design.dst", "design.pes", "design.xyz"}) {
        SCOPED_TRACE(name);
        PreviewRequest broken;
        broken.DesignPath = name;
        broken.DesignBytes = Bytes(name[7] == 'd' ? 3 : 40, 0xFF);
        EXPECT_FALSE(RunPreview(broken));
    }
    EXPECT_EQ(NamesWithPrefix(dir.Path(), ""), (std::set<std::string>{"design.dst", "design.rgb"}));
}

} // namespace
} // namespace kavrol
