// The sample designs in samples/ are exactly what the generator writes, and well-formed
// Tajima files.
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace kavrol::test {
namespace {

// Runs the sample generator as a separate program through the shell and judges it by its exit code
// and by the .dst files it leaves in a temporary folder. One test compares a fresh set with the
// committed samples byte for byte; the other two ask for a design of a given stitch count or side
// and decode its records or its header. Their files also pass through a shared layout check. The
// generator must be built before these tests run.
const std::string Generator = KAVROL_BINARY_DIR "/bin/kavrol_make_samples";

int RunGenerator(const std::string& arguments) {
    int raw = std::system((Generator + " " + arguments).c_str());
    // std::system returns a wait status, not the exit code, so it is decoded here. Anything but a
    // normal exit gives -1, which matches neither the 0 nor the 2 the tests expect.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::set<std::string> DstNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".dst") names.insert(entry.path().filename().string());
    return names;
}

// Header "LA:" ... 0x1A ... up to byte 512, then whole records up to the end record 00 00 F3.
void ExpectTajimaLayout(const Bytes& file) {
    // Guards the fixed offsets used below. ASSERT leaves only this helper on failure, not the test
    // that called it.
    ASSERT_GT(file.size(), 515u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "LA:");
    const auto eot = std::find(file.begin(), file.begin() + 512, 0x1A);
    ASSERT_NE(eot, file.begin() + 512);
    EXPECT_TRUE(std::all_of(eot + 1, file.begin() + 512, [](std::uint8_t b) { return b == 0x20; }));
    EXPECT_EQ((file.size() - 512) % 3, 0u);
    EXPECT_EQ(Bytes(file.end() - 3, file.end()), DstEnd);
}

TEST(Samples, CommittedFilesAreWhatTheGeneratorWrites) {
    TempDir dir;
    ASSERT_EQ(RunGenerator("'" + dir.Path().string() + "'"), 0);
    const fs::path committed = fs::path(KAVROL_SOURCE_DIR) / "samples";
    ASSERT_EQ(DstNames(committed), DstNames(dir.Path()));
    // Two folders without designs would also compare equal, so a minimum count is asked for.
    EXPECT_GE(DstNames(committed).size(), 3u);
    for (const std::string& name : DstNames(committed)) {
        SCOPED_TRACE(name);
        const Bytes fresh = ReadBytes(dir / name);
        EXPECT_TRUE(ReadBytes(committed / name) == fresh) << "regenerate with kavrol_make_samples samples";
        ExpectTajimaLayout(fresh);
    }
}

TEST(Samples, LargeDesignHasExactlyTheStitchesAskedFor) {
    TempDir dir;
    // Layers of row fills, each after a colour change: 5599 stitches in the first (the
    // first needle position is reached by a jump), then shrinking layers.
    const std::pair<int, int> cases[] = {{1, 0}, {5599, 0}, {5600, 1}, {60000, 13}};
    for (auto [n, expectedColourChanges] : cases) {
        SCOPED_TRACE(n);
        const fs::path first = dir / "a.dst", second = dir / "b.dst";
        ASSERT_EQ(RunGenerator("--stitches " + std::to_string(n) + " '" + first.string() + "'"), 0);
        ASSERT_EQ(RunGenerator("--stitches " + std::to_string(n) + " '" + second.string() + "'"), 0);
        const Bytes file = ReadBytes(first);
        EXPECT_TRUE(file == ReadBytes(second));
        ExpectTajimaLayout(file);
        int stitches = 0, colourChanges = 0;
        // Stops before the last record: the F3 of the end record masked with C0 is C0, and it
        // would count as one more colour change.
        for (std::size_t at = 512; at + 3 < file.size(); at += 3) {
            std::uint8_t control = file[at + 2] & 0xC0;
            stitches += control == 0x00;
            colourChanges += control == 0xC0;
        }
        EXPECT_EQ(stitches, n);
        EXPECT_EQ(colourChanges, expectedColourChanges);
    }
    // A count of 0 and a number with a letter behind it are refused with exit code 2; the shell
    // drops the message.
    EXPECT_EQ(RunGenerator("--stitches 0 '" + (dir / "c.dst").string() + "' 2>/dev/null"), 2);
    EXPECT_EQ(RunGenerator("--stitches 12x '" + (dir / "c.dst").string() + "' 2>/dev/null"), 2);
}

TEST(Samples, LargeDesignSpansTheSideAskedFor) {
    TempDir dir;
    // The first row crosses the whole square: its extents, from the centre, are half the side.
    const std::pair<std::string, std::string> cases[] = {{"", "+X:  400\r-X:  400"},
                                                         {" --side 1000", "+X: 5000\r-X: 5000"}};
    // Extents are in tenths of a millimetre: a side of 1000 mm is 10000 tenths, so 5000 each way
    // from the centre. Without the option 400 each way means 80 mm.
    for (const auto& [option, extents] : cases) {
        SCOPED_TRACE(option);
        const fs::path design = dir / "a.dst";
        ASSERT_EQ(RunGenerator("--stitches 3000" + option + " '" + design.string() + "'"), 0);
        const Bytes file = ReadBytes(design);
        ExpectTajimaLayout(file);
        EXPECT_NE(std::string(file.begin(), file.begin() + 512).find(extents), std::string::npos);
    }
    for (const char* side : {"9", "1001", "80mm"})
        EXPECT_EQ(RunGenerator("--stitches 5 --side " + std::string(side) + " '" + (dir / "c.dst").string() +
                               "' 2>/dev/null"),
                  2);
}

} // namespace
} // namespace kavrol::test
