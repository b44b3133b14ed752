// Files created on disk collect their writes and hand them to the system in aligned
// pieces: whatever the order of calls, the file must read as if every write had gone
// straight through, and a write the system refuses must still show.
#include "preview/file_system.h"
#include "preview/stitch_file.h"
#include "preview/types.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sys/resource.h>

namespace kavrol {
namespace {

using namespace kavrol::test;

constexpr std::size_t Piece = File::CollectBytes;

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

struct CallPattern {
    const char* name;
    std::vector<std::size_t> writes; // sizes, in order
};

TEST(CollectedWrites, SequentialWritesOfAnySizeReadBackUnchanged) {
    const std::vector<CallPattern> patterns = {
        // A stitch file: its header, then blocks of records.
        {"header then blocks", {126, 28800, 28800, 28800, 28800, 28800, 28800, 28800, 28800, 28800, 28800, 17}},
        {"one piece exactly", {Piece}},
        {"one byte short of a piece, then two", {Piece - 1, 2}},
        {"large write from an odd offset", {126, 3 * Piece + 5000, 1}},
        {"large aligned writes", {Piece, 2 * Piece, Piece + 1}},
        {"tiny writes across a boundary", {Piece - 3, 1, 1, 1, 1, 1, 1}},
        {"nothing", {}},
    };
    TempDir dir;
    std::uint32_t seed = 1;
    for (const CallPattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        const auto path = dir / "collected.bin";
        Model model;
        {
            File file(path, File::Mode::Create);
            for (std::size_t size : pattern.writes) {
                const Bytes bytes = Pattern(size, seed++);
                ASSERT_EQ(file.Write(bytes.data(), bytes.size()), size);
                model.Write(bytes);
            }
            file.Close();
        }
        EXPECT_EQ(ReadBytes(path), model.content);
    }
}

TEST(CollectedWrites, OtherCallsSeeEverythingWrittenBeforeThem) {
    TempDir dir;
    const auto path = dir / "mixed.bin";
    std::mt19937 random(7);
    Model model;
    File file(path, File::Mode::Create);
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 6) {
        case 0: case 1: case 2: { // mostly small writes, now and then a large one
            const std::size_t size = random() % 8 == 0 ? random() % (2 * Piece) : random() % 40000;
            const Bytes bytes = Pattern(size, random());
            ASSERT_EQ(file.Write(bytes.data(), size), size);
            model.Write(bytes);
            break;
        }
        case 3: { // back to somewhere already written, as the finalizer does for the header
            const std::size_t to = model.content.empty() ? 0 : random() % model.content.size();
            file.Seek(std::int64_t(to));
            model.at = to;
            break;
        }
        case 4: { // read what lies ahead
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
    file.Close();
    EXPECT_EQ(ReadBytes(path), model.content);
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

TEST(CollectedWrites, RefusedWritesShowAsShortWritesOrWhenClosing) {
    TempDir dir;
    const Bytes block = Pattern(BlockSize, 3);
    {
        // Blocks past the limit: one of the writes reports itself short, and so does every
        // later one; closing has nothing left to report.
        FileSizeLimit limit(Piece + 1000);
        ASSERT_TRUE(limit.Set());
        File file(dir / "full.bin", File::Mode::Create);
        ErrorFlag error = 0;
        bool shortSeen = false;
        for (int i = 0; i < 20; ++i) {
            std::uint16_t written = 0;
            WriteBlock(file, block.data(), std::uint16_t(block.size()), error, written);
            // A write after a short one that claimed success would hide lost bytes.
            if (shortSeen) EXPECT_LT(written, block.size()) << "write " << i;
            shortSeen = shortSeen || written < block.size();
        }
        EXPECT_TRUE(shortSeen);
        EXPECT_EQ(error, 1);
        EXPECT_NO_THROW(file.Close());
        EXPECT_EQ(ReadBytes(dir / "full.bin").size(), Piece + 1000);
    }
    {
        // What is still collected when the file is closed: the close raises.
        FileSizeLimit limit(Piece + 1000);
        File file(dir / "closing.bin", File::Mode::Create);
        const Bytes bytes = Pattern(Piece + 2000, 4);
        EXPECT_EQ(file.Write(bytes.data(), bytes.size()), bytes.size());
        EXPECT_THROW(file.Close(), IoError);
    }
}

} // namespace
} // namespace kavrol
