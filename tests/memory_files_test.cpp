// In-memory files: the File calls on claimed paths, previews that write nothing to the temp
// folder, and designs handed over as bytes.
#include "core/format_tables.h"
#include "core/memory_files.h"
#include "core/stitch_file.h"
#include "engine/pipeline.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <utility>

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
    const Bytes designBytes = {'a', 'b', 'c'};
    files.Claim(claimed);
    files.AddReadOnly(design, designBytes);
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
    // A design handed over as bytes can be read, not written, cut or deleted; it is read
    // where the caller keeps it, not from a copy.
    {
        File in(design, File::Mode::Read);
        std::uint8_t buffer[8];
        std::size_t got = 0;
        EXPECT_EQ(in.ReadView(buffer, sizeof buffer, got), designBytes.data());
        EXPECT_EQ(got, 3u);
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

// An in-memory file holds MaxMemoryFileSize bytes and not one more: a write past the cap is
// short, and the memory taken never grows beyond it, whatever the pattern of writes.
TEST(MemoryFiles, AFileStopsExactlyAtItsCap) {
    TempDir dir;
    MemoryFiles files(dir / "in-memory");
    const MemoryFilesScope scope(&files);
    const Bytes block(BlockSize, 0x81);
    const struct {
        const char* name;
        std::size_t reserve; // the size hinted first (0: none)
        std::size_t header;  // bytes written before the blocks
    } cases[] = {{"header then blocks", 0, 126}, {"blocks only", 0, 0}, {"hint past the cap", 2 * MaxMemoryFileSize, 126},
                 {"hint of most of the cap", MaxMemoryFileSize - 1000, 126}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "in-memory" / "stitches.tmp";
        File file(path, File::Mode::Create);
        if (c.reserve > 0) file.Reserve(std::int64_t(c.reserve));
        ASSERT_EQ(file.Write(block.data(), c.header), c.header);
        std::size_t total = c.header, last = 0;
        while ((last = file.Write(block.data(), block.size())) == block.size()) total += last;
        total += last;
        EXPECT_EQ(total, MaxMemoryFileSize);
        EXPECT_EQ(file.Size(), std::int64_t(MaxMemoryFileSize));
        EXPECT_EQ(file.Write(block.data(), 1), 0u);
        file.Seek(std::int64_t(MaxMemoryFileSize) - 2);
        EXPECT_EQ(file.Write(block.data(), 3), 2u);
        EXPECT_LE(files.Find(path)->Bytes.capacity(), MaxMemoryFileSize);
        // Positioning past the cap is refused; a cut and a new write in the room it left work.
        EXPECT_THROW(file.Seek(std::int64_t(MaxMemoryFileSize) + 1), IoError);
        file.Seek(126);
        file.Truncate();
        EXPECT_EQ(file.Write(block.data(), block.size()), block.size());
        EXPECT_EQ(file.Size(), 126 + std::int64_t(BlockSize));
        file.Close();
        DeleteFileQuietly(path);
    }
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

// A design of about 1.2 MB: 400,000 stitches back and forth.
Bytes LargeDesign() {
    Bytes file(512, 0x20);
    for (int i = 0; i < 200000; ++i) {
        Append(file, DstStitch(40, i % 2 ? 3 : -3));
        Append(file, DstStitch(-40, i % 2 ? -3 : 3));
    }
    Append(file, DstEnd);
    return file;
}

TEST(RunPreview, WritesNothingToTheTempFolderAndNeedsNoUsableOne) {
    TempDir dir;
    const fs::path emptyTemp = dir / "temp", readOnly = dir / "read-only", aFile = dir / "a file",
                   missing = dir / "missing";
    fs::create_directory(emptyTemp);
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    WriteBytes(aFile, {1});
    for (const auto& [name, design] : {std::pair{"small.dst", Square()}, std::pair{"large.dst", LargeDesign()}}) {
        SCOPED_TRACE(name);
        WriteBytes(dir / name, design);
        PreviewRequest reference;
        reference.DesignPath = dir / name;
        ASSERT_TRUE(RunPreview(reference));
        for (const fs::path& temp : {emptyTemp, readOnly, aFile, missing}) {
            SCOPED_TRACE(temp);
            const TempDirSetting setting(temp);
            PreviewRequest request;
            request.DesignPath = dir / name;
            ASSERT_TRUE(RunPreview(request));
            EXPECT_EQ(request.Picture.Pixels, reference.Picture.Pixels);
            EXPECT_EQ(request.StitchCount, reference.StitchCount);
        }
    }
    fs::permissions(readOnly, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(emptyTemp));
    EXPECT_TRUE(fs::is_empty(readOnly));
    EXPECT_FALSE(fs::exists(missing));
}

TEST(RunPreview, LargeDesignsDrawFromMemoryAsFromDisk) {
    // Stitch files of many blocks, in memory and on disk.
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

// Every temporary stitch file of a preview is in memory, for a large design as for a small
// one, given as a file or as bytes, and also where the caller named the paths in a real
// folder: nothing is ever written there.
TEST(RunPreviewWith, EveryStitchFileIsKeptInMemory) {
    TempDir dir;
    const Bytes designs[] = {Square(), LargeDesign()};
    for (const Bytes& design : designs) {
        for (bool asBytes : {false, true}) {
            for (bool callersPaths : {false, true}) {
                SCOPED_TRACE(testing::Message() << design.size() << " bytes" << (asBytes ? ", as bytes" : "")
                                                << (callersPaths ? ", the caller's paths" : ""));
                PreviewRequest request;
                request.DesignPath = dir / "design.dst";
                if (asBytes) request.DesignBytes = design;
                else WriteBytes(request.DesignPath, design);
                if (callersPaths) {
                    request.StitchTempPath = dir / "9.tmp";
                    request.SecondTempPath = dir / "8.tmp";
                    request.SpareTempPath = dir / "10.tmp";
                }
                bool inMemory = false;
                EXPECT_TRUE(RunPreviewWith(request, [&](PreviewRequest& running) {
                    RenderDesignPreview(running);
                    inMemory = true;
                    for (const Path* path : {&running.StitchTempPath, &running.SecondTempPath, &running.SpareTempPath})
                        inMemory = inMemory && ClaimedMemoryFile(*path) != nullptr;
                }));
                EXPECT_TRUE(inMemory);
                fs::remove(request.DesignPath);
                EXPECT_TRUE(fs::is_empty(dir.Path()));
            }
        }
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
