// Husqvarna Viking .hus, Pfaff .vip and Viking Designer 1 .shv designs of the shared corpus:
// every compressed stream expands to the length its header names, every design previews,
// has the size of its .dst twin, and twins of one writer show the same thread colours.
#include "corpus_support.h"
#include "engine/pipeline.h"
#include "formats/block_decoder.h"
#include "formats/paged_buffer.h"
#include "formats/thread_palettes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kavrol {
namespace {

using namespace kavrol::test;

// The design a file holds: its name without the extension and the "~commit" of an older
// revision.
std::string DesignKey(const fs::path& file) {
    const std::string name = file.stem().string();
    return name.substr(0, name.find('~'));
}

TEST(HusVipCorpus, EveryStreamExpandsToTheStitchCount) {
    int streams = 0;
    for (const char* folder : {"hus", "vip"}) {
        for (const fs::path& file : CorpusFiles(folder)) {
            SCOPED_TRACE(file.filename().string());
            const Bytes bytes = ReadBytes(file);
            ASSERT_GE(bytes.size(), 42u);
            const std::int32_t stitches = LittleEndian(bytes, 4, 4);
            const std::int32_t starts[4] = {LittleEndian(bytes, 20, 4), LittleEndian(bytes, 24, 4),
                                            LittleEndian(bytes, 28, 4), std::int32_t(bytes.size())};
            for (int s = 0; s < 3; ++s) {
                ASSERT_LT(starts[s], starts[s + 1]);
                PagedByteBuffer input, output;
                input.Append(bytes.data() + starts[s], std::size_t(starts[s + 1] - starts[s]));
                LzhFailure failure = LzhFailure::None;
                EXPECT_FALSE(DecodeLzhStream(input.Size(), input, output, stitches, &failure)) << int(failure);
                EXPECT_EQ(output.Size(), stitches);
                ++streams;
            }
        }
    }
    if (streams == 0) GTEST_SKIP() << "no .hus or .vip designs at " << CorpusDir;
    EXPECT_GE(streams, 3 * 40);
}

TEST(HusVipCorpus, EveryDesignPreviewsWithTheSizeOfItsDstTwin) {
    std::map<std::string, std::pair<int, int>> dstSizes;
    for (const auto& file : CorpusFiles("dst")) {
        PreviewRequest r = PreviewDesign(file);
        if (r.ErrorFlag == 0) dstSizes.emplace(DesignKey(file), std::make_pair(r.MaxX - r.MinX, r.MaxY - r.MinY));
    }
    int previewed = 0, compared = 0;
    for (const char* folder : {"hus", "vip", "shv"}) {
        for (const auto& file : CorpusFiles(folder)) {
            SCOPED_TRACE(file.filename().string());
            PreviewRequest r = PreviewDesign(file);
            ASSERT_EQ(r.ErrorFlag, 0);
            EXPECT_GT(r.StitchCount, 0);
            ++previewed;
            auto twin = dstSizes.find(DesignKey(file));
            if (twin == dstSizes.end()) continue;
            ++compared;
            EXPECT_EQ(std::make_pair(r.MaxX - r.MinX, r.MaxY - r.MinY), twin->second);
        }
    }
    if (previewed == 0) GTEST_SKIP() << "no Husqvarna or Pfaff designs at " << CorpusDir;
    EXPECT_EQ(previewed, 56);
    EXPECT_GE(compared, 50);
}

long Distance(ColourRef a, ColourRef b) {
    long d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const long e = long((a >> shift) & 0xFF) - long((b >> shift) & 0xFF);
        d += e * e;
    }
    return d;
}

TEST(HusVipCorpus, ThreadColoursOfTheRealFiles) {
    const fs::path hus = CorpusDir / "hus" / "emm__geometric_objects.hus";
    const fs::path shv = CorpusDir / "shv" / "emm__geometric_objects.shv";
    if (!fs::exists(hus) || !fs::exists(shv)) GTEST_SKIP() << "no geometric_objects design at " << CorpusDir;
    // The .hus colour numbers and the .shv colour codes name the same Viking colours.
    const PreviewRequest h = PreviewDesign(hus), s = PreviewDesign(shv);
    ASSERT_EQ(h.ColourIndexList, std::string("\x01\x14\x04\x07"));
    EXPECT_EQ(s.ColourIndexList, h.ColourIndexList);
    for (std::size_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(h.ThreadPalette[k], VikingPalette[std::uint8_t(h.ColourIndexList[k - 1])]) << k;
        EXPECT_EQ(s.ThreadPalette[k], h.ThreadPalette[k]) << k;
    }
    EXPECT_EQ(h.ThreadPalette[1], Rgb(0x0000FF));

    // A .vip file keeps real colours in its scrambled table: the Viking colour nearest to
    // each of them is mostly the colour number its .hus twin (same writer) chose. A table
    // read wrongly would agree about once in 29 times.
    int agree = 0, colours = 0;
    for (const fs::path& file : CorpusFiles("vip")) {
        const fs::path twin = CorpusDir / "hus" / (file.stem().string() + ".hus");
        if (!fs::exists(twin)) continue;
        const PreviewRequest v = PreviewDesign(file), t = PreviewDesign(twin);
        ASSERT_EQ(v.ErrorFlag, 0);
        for (std::size_t k = 1; k <= t.ColourIndexList.size(); ++k) {
            std::size_t nearest = 0;
            for (std::size_t i = 1; i < VikingPalette.size(); ++i)
                if (Distance(v.ThreadPalette[k], VikingPalette[i]) < Distance(v.ThreadPalette[k], VikingPalette[nearest]))
                    nearest = i;
            agree += nearest == std::uint8_t(t.ColourIndexList[k - 1]);
            ++colours;
        }
    }
    EXPECT_GE(colours, 140);
    EXPECT_GE(agree * 10, colours * 6) << agree << " of " << colours;
    // Two colours read exactly: the pure blue of Embroidermodder.vip and the near-white
    // second thread of Star.vip.
    EXPECT_EQ(PreviewDesign(CorpusDir / "vip" / "emm__Embroidermodder.vip").ThreadPalette[1], Rgb(0x0000FF));
    EXPECT_EQ(PreviewDesign(CorpusDir / "vip" / "emm__Star.vip").ThreadPalette[2], Rgb(0xF7F3F7));
}

} // namespace
} // namespace kavrol
