// Brother designs of the shared corpus (.pes, .pec, .phc): each previews unless it holds no
// stitches, and a design that is also there as .dst comes out with the size of its twin.
#include "corpus_files.h"

#include <gtest/gtest.h>

#include <map>

namespace kavrol {
namespace {

using namespace kavrol::test;

// The name a design shares with its twins: without the extension, the "~commit" of an
// older revision, the format version "-vN" and the writer "-brother" (those were saved
// from the plain .dst design).
std::string TwinKey(const fs::path& file) {
    std::string name = TwinStem(file);
    const std::size_t dash = name.rfind("-v");
    if (dash != std::string::npos && dash + 2 < name.size() &&
        name.find_first_not_of("0123456789", dash + 2) == std::string::npos)
        name.resize(dash);
    DropSuffix(name, "-brother");
    return name;
}

// Files without a single stitch: blank designs and a metadata-only design ("blank
// stitchless nothing void"); their PEC blocks and object blocks are empty.
bool HoldsNoStitches(const std::string& name) {
    return name.rfind("frno7libpes__blank-v", 0) == 0 || name.rfind("frno7libpes__metadata-v", 0) == 0;
}

TEST(BrotherCorpus, EveryDesignPreviewsAndMatchesItsDstTwin) {
    std::map<std::string, std::pair<int, int>> dstSizes;
    for (const auto& file : CorpusFiles("dst")) {
        PreviewRequest r = PreviewDesign(file);
        if (r.ErrorFlag == 0) dstSizes.emplace(TwinKey(file), std::make_pair(r.MaxX - r.MinX, r.MaxY - r.MinY));
    }
    int previewed = 0, compared = 0;
    for (const char* folder : {"pes", "pec", "phc"}) {
        for (const auto& file : CorpusFiles(folder)) {
            const std::string name = file.filename().string();
            SCOPED_TRACE(name);
            PreviewRequest r = PreviewDesign(file);
            if (HoldsNoStitches(name)) {
                EXPECT_NE(r.ErrorFlag, 0);
                continue;
            }
            ASSERT_EQ(r.ErrorFlag, 0);
            ++previewed;
            auto twin = dstSizes.find(TwinKey(file));
            if (twin == dstSizes.end()) continue;
            ++compared;
            const int w = r.MaxX - r.MinX, h = r.MaxY - r.MinY;
            auto [tw, th] = twin->second;
            if (name.rfind("emm__Embroidermodder", 0) == 0 && folder == std::string("pes")) {
                // This writer stored the PEC block of its .pes files turned by a quarter: the
                // block's own header says 514 x 2225, while its object section, the .pec and
                // the .dst say 2225 x 514.
                EXPECT_EQ(std::make_pair(w, h), std::make_pair(th, tw));
            } else if (name.find("-ew.") != std::string::npos) {
                // The -ew .dst twins jump up to 3 units past the stitched area; their
                // stitches alone span what the PEC stream spans.
                EXPECT_GE(w, tw - 3);
                EXPECT_GE(h, th - 3);
                EXPECT_LE(w, tw);
                EXPECT_LE(h, th);
            } else {
                EXPECT_EQ(std::make_pair(w, h), twin->second);
            }
        }
    }
    if (previewed == 0) GTEST_SKIP() << "no Brother designs at " << CorpusDir;
    EXPECT_GE(compared, 100);
}

} // namespace
} // namespace kavrol
