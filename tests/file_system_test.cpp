// File on disk and in memory: whatever the order of calls, a file must read as plain
// writes would leave it, and a write the system refuses must show as a short write.
#include "core/file_system.h"
#include "core/memory_files.h"
#include "core/stitch_file.h"
#include "core/types.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sys/resource.h>

namespace kavrol {
namespace {

using namespace kavrol::test;

Bytes Pattern(std::size_t count, std::uint32_t seed) {
    Bytes bytes(count);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

// The file as plain writes would leave it, kept next to the real one.
struct Model {
    Bytes content;
    std::size_t at = 0;

    void Write(const Bytes& bytes) {
        if (content.size() < at + bytes.size()) content.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), content.begin() + std::ptrdiff_t(at));
        at += bytes.size();
    }
};

// Mostly block-sized writes, with seeks back (as the finalizer does for the header), reads
// of what lies ahead, and cuts.
void RandomCalls(File& file, Model& model, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 6) {
        case 0: case 1: case 2: {
            const std::size_t size = random() % 8 == 0 ? random() % 300000 : random() % 40000;
            const Bytes bytes = Pattern(size, random());
            ASSERT_EQ(file.Write(bytes.data(), size), size);
            model.Write(bytes);
            break;
        }
        case 3: {
            const std::size_t to = model.content.empty() ? 0 : random() % model.content.size();
            file.Seek(std::int64_t(to));
            model.at = to;
            break;
        }
        case 4: {
            Bytes got(std::size_t(random() % 30000));
            const std::size_t n = file.Read(got.data(), got.size());
            const std::size_t expected = std::min(got.size(), model.content.size() - model.at);
            ASSERT_EQ(n, expected);
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(n),
                                   model.content.begin() + std::ptrdiff_t(model.at)));
            model.at += n;
            break;
        }
        default:
            ASSERT_EQ(file.Position(), std::int64_t(model.at));
            ASSERT_EQ(file.Size(), std::int64_t(model.content.size()));
            if (random() % 4 == 0) {
                file.Truncate();
                model.content.resize(model.at);
            }
        }
    }
}

Bytes ReadWhole(const fs::path& path) {
    File file(path, File::Mode::Read);
    Bytes bytes(std::size_t(file.Size()));
    EXPECT_EQ(file.Read(bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

TEST(File, ReadsAsPlainWritesLeaveItOnDiskAndInMemory) {
    TempDir dir;
    MemoryFiles files(dir / "in-memory");
    const MemoryFilesScope scope(&files);
    ASSERT_TRUE(scope.Installed());
    for (const fs::path& path : {dir / "on-disk.bin", dir / "in-memory" / "file.bin"}) {
        SCOPED_TRACE(path);
        Model model;
        {
            File file(path, File::Mode::Create);
            RandomCalls(file, model, 7);
            file.Close();
        }
        EXPECT_EQ(ReadWhole(path), model.content);
        File again(path, File::Mode::ReadWrite);
        model.at = 0;
        RandomCalls(again, model, 8);
        again.Close();
        EXPECT_EQ(ReadWhole(path), model.content);
    }
    EXPECT_EQ(NamesWithPrefix(dir.Path(), ""), std::set<std::string>{"on-disk.bin"});
}

// The system refuses to let the file grow past a limit: the process's file size limit,
// with the signal it raises ignored, plays a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool Set() const { return set_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool set_ = false;
};

TEST(File, AWriteTheDiskRefusesIsShortAndSetsTheFlag) {
    TempDir dir;
    const Bytes block = Pattern(BlockSize, 3);
    constexpr rlim_t Limit = 3 * BlockSize + 1000;
    FileSizeLimit limit(Limit);
    ASSERT_TRUE(limit.Set());
    File file(dir / "full.bin", File::Mode::Create);
    ErrorFlag error = 0;
    std::vector<std::uint16_t> written;
    for (int i = 0; i < 5; ++i) {
        std::uint16_t n = 0;
        WriteBlock(file, block.data(), std::uint16_t(block.size()), error, n);
        written.push_back(n);
    }
    EXPECT_EQ(written, (std::vector<std::uint16_t>{BlockSize, BlockSize, BlockSize, 1000, 0}));
    EXPECT_EQ(error, 1);
    EXPECT_NO_THROW(file.Close());
    EXPECT_EQ(fs::file_size(dir / "full.bin"), Limit);
}

} // namespace
} // namespace kavrol
