// Toyota .10o, Bits & Volts .bro and Compucon .xxx designs of the shared corpus: each
// previews, and a design that is also there as .dst comes out with the size of its twin.
#include "corpus_files.h"
#include "engine/pipeline.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace kavrol {
namespace {

using namespace kavrol::test;

// The name a design shares with its twins: its twin stem without the writer's variant
// letter ("-a", "-b", "-c", "-s": the same design saved with other settings, or in parts).
std::string TwinKey(const fs::path& file) {
    std::string name = TwinStem(file);
    for (const char* variant : {"-a", "-b", "-c", "-s"}) DropSuffix(name, variant);
    return name;
}

TEST(ToyotaBroXxxCorpus, EveryDesignPreviewsAndMatchesItsDstTwin) {
    std::map<std::string, std::pair<int, int>> dstSizes;
    for (const auto& file : CorpusFiles("dst")) {
        PreviewRequest r = PreviewDesign(file);
        if (r.ErrorFlag == 0) dstSizes.emplace(TwinKey(file), std::make_pair(r.MaxX - r.MinX, r.MaxY - r.MinY));
    }
    int previewed = 0, compared = 0;
    for (const char* folder : {"10o", "bro", "xxx"}) {
        for (const auto& file : CorpusFiles(folder)) {
            const std::string name = file.filename().string();
            SCOPED_TRACE(name);
            PreviewRequest r = PreviewDesign(file);
            ASSERT_EQ(r.ErrorFlag, 0);
            EXPECT_GT(r.StitchCount, 0);
            ++previewed;
            auto twin = dstSizes.find(TwinKey(file));
            if (twin == dstSizes.end()) continue;
            ++compared;
            const int w = r.MaxX - r.MinX, h = r.MaxY - r.MinY;
            const std::string stem = file.stem().string();
            const bool part = folder == std::string("bro") &&
                              (stem.ends_with("-a") || stem.ends_with("-b"));
            if (part) {
                // A .bro file selects at most nine needles: this writer saved designs with
                // more colours as two files, the first nine colours in "-a" and the rest in
                // "-b". Each part lies within the whole design.
                EXPECT_LE(w, twin->second.first);
                EXPECT_LE(h, twin->second.second);
                EXPECT_LT(r.Colours, 10);
            } else {
                EXPECT_EQ(std::make_pair(w, h), twin->second);
            }
        }
    }
    if (previewed == 0) GTEST_SKIP() << "no .10o, .bro or .xxx designs at " << CorpusDir;
    EXPECT_GE(compared, 50);
}

// One writer saved each design twice: "-me-s" with 7F 08 for every colour change and 7F 7F
// after the stitches, "-me-c" with colour numbers 1 to 9 (7F 09 to 7F 11, cycling) and 7F 18,
// zero bytes up to the end of the file. Both hold the same stitches and colour sections.
TEST(ToyotaBroXxxCorpus, CompuconTwinsOfOneWriterAgree) {
    int compared = 0;
    for (const char* design : {"random2", "random3", "scene", "spiralbox"}) {
        const std::string stem = std::string("xxx/epysamples__") + design;
        const fs::path c = CorpusDir / (stem + "-me-c.xxx"), s = CorpusDir / (stem + "-me-s.xxx");
        if (!fs::exists(c) || !fs::exists(s)) continue;
        SCOPED_TRACE(design);
        const PreviewRequest numbered = PreviewDesign(c), stepped = PreviewDesign(s);
        ASSERT_EQ(numbered.ErrorFlag, 0);
        ASSERT_EQ(stepped.ErrorFlag, 0);
        EXPECT_EQ(numbered.StitchCount, stepped.StitchCount);
        EXPECT_EQ(std::make_pair(numbered.MinX, numbered.MinY), std::make_pair(stepped.MinX, stepped.MinY));
        EXPECT_EQ(std::make_pair(numbered.MaxX, numbered.MaxY), std::make_pair(stepped.MaxX, stepped.MaxY));
        EXPECT_EQ(numbered.ColourIndexList.size(), stepped.ColourIndexList.size());
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no -me-c/-me-s .xxx twins at " << CorpusDir;
}

// The thread colours of .xxx designs come from the table 7 bytes after the end of their
// stitch data (values read from the files by hand), also where the writer left the end
// offset of the header empty (Wilcom) or filled it with stitch bytes (PEmbroider).
TEST(ToyotaBroXxxCorpus, CompuconColourTables) {
    struct Case {
        const char* file;
        ColourRef first;
        std::optional<ColourRef> second; // designs of one colour use only the first
    };
    const Case cases[] = {
        {"xxx/emm__Star.xxx", Rgb(0xE3311F), Rgb(0xF7F3F7)},
        {"xxx/epysamples__spiralbox-me-s.xxx", Rgb(0xEC0000), Rgb(0x001CDF)},
        {"xxx/epysamples__spiralbox-wilcom-c.xxx", Rgb(0xED171F), Rgb(0x0B3D91)},
        {"xxx/pembroider__PEmbroider_bitmap_image_2.xxx", Rgb(0x000000), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!fs::exists(CorpusDir / c.file)) GTEST_SKIP() << "no " << c.file;
        PreviewRequest r = PreviewDesign(CorpusDir / c.file);
        ASSERT_EQ(r.ErrorFlag, 0);
        EXPECT_EQ(r.ThreadPalette[1], c.first);
        if (c.second) {
            EXPECT_EQ(r.ThreadPalette[2], *c.second);
        }
    }
}

} // namespace
} // namespace kavrol
