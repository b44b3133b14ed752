// Inputs that once crashed the preview fuzzer (or left a temporary file behind), kept as
// regression fixtures: each must preview without a crash, leave the design file untouched
// and leave no temporary file, with the default settings and with a few unusual ones.

#include "preview/pipeline.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the preview pipeline over the files in a data folder and checks what each run leaves
// behind. The fixture class gives the test a private scratch folder, and the request's three
// temporary paths point into it. Each fixture is read once, previewed with each row of the
// settings table, then read again and compared. The scratch folder must be empty after each run,
// so a leftover is traced to the fixture and settings that caused it.
const fs::path CrashersFolder = fs::path(KAVROL_TEST_DATA_DIR) / "crashers";

std::vector<char> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators pass each byte through unchanged, whereas istream_iterator would
    // skip whitespace bytes.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Settings {
    const char* Name;
    std::int32_t Width, Height;
    double PixelsPerMmX, PixelsPerMmY;
};

// The defaults, then settings that push the canvas sizing and the downscale to their edges.
const Settings SettingsTable[] = {
    {"default", 200, 100, 200.0 / 60, 200.0 / 60},
    {"one pixel", 1, 1, 200.0 / 60, 200.0 / 60},
    {"wide strip", 4096, 8, 200.0 / 60, 200.0 / 60},
    {"uneven calibration", 17, 300, 200.0 / 13, 200.0 / 1000},
    {"coarse calibration", 320, 240, 200.0 / 255, 200.0 / 255},
};

class CrasherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        temp_ = fs::temp_directory_path() / ("kavrol-crashers-" + std::to_string(::getpid()));
        fs::create_directories(temp_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument instead of
        // throwing out of TearDown.
        fs::remove_all(temp_, ignored);
    }
    fs::path temp_;
};

TEST_F(CrasherFixture, EveryFixturePreviewsSafelyAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(fs::is_directory(CrashersFolder)) << CrashersFolder;
    std::vector<fs::path> fixtures;
    for (const fs::directory_entry& entry : fs::directory_iterator(CrashersFolder))
        if (entry.is_regular_file() && entry.path().filename() != "README.md") fixtures.push_back(entry.path());
    // An empty folder skips the test, while a missing one has already failed the assertion above.
    if (fixtures.empty()) GTEST_SKIP() << "no fuzzer finding kept in " << CrashersFolder;

    for (const fs::path& fixture : fixtures) {
        const std::vector<char> before = ReadAll(fixture);
        for (const Settings& settings : SettingsTable) {
            SCOPED_TRACE(fixture.filename().string() + ", " + settings.Name);
            kavrol::PreviewRequest request;
            request.DesignPath = fixture;
            request.StitchTempPath = temp_ / "stitch9.tmp";
            request.SecondTempPath = temp_ / "stitch8.tmp";
            request.SpareTempPath = temp_ / "spare10.tmp";
            request.ImageWidth = settings.Width;
            request.ImageHeight = settings.Height;
            request.PixelsPerMmX = settings.PixelsPerMmX;
            request.PixelsPerMmY = settings.PixelsPerMmY;
            const bool shown = kavrol::RunPreview(request);
            // The return value and the error flag must agree, whichever way the run ends.
            EXPECT_EQ(shown, request.ErrorFlag == 0);
            if (shown) {
                // The picture is two pixels larger each way than the requested size, so the one
                // pixel row gives 3 by 3.
                EXPECT_EQ(request.Picture.Width, settings.Width + 2);
                EXPECT_EQ(request.Picture.Height, settings.Height + 2);
                EXPECT_LE(request.MinX, request.MaxX);
                EXPECT_LE(request.MinY, request.MaxY);
            }
            EXPECT_TRUE(fs::is_empty(temp_)) << "a temporary file was left in " << temp_;
        }
        EXPECT_EQ(ReadAll(fixture), before) << "the design file was changed";
    }
}

} // namespace
