// Real ZSK, Barudan and Pfaff .ksm designs from the shared corpus: every file previews
// (unless listed as not this kind, with the reason) and has the width and height of its
// twin saved as .dst, or the extents that its own header states.
#include "engine/pipeline.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace kavrol {
namespace {

using namespace kavrol::test;

const fs::path CorpusDir = KAVROL_CORPUS_DIR;

// Files of these extensions that are not designs of the family the extension stands for.
const std::map<std::string, std::string> NotThisKind = {
    {"emm__Star.dat", "headerless records of signed bytes (dy, dx, code): neither Barudan records nor the "
                      "counted .dat layout, so the .dat probe rejects it"},
};

struct Size {
    std::int32_t Width = 0, Height = 0;
    bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.Width << " x " << s.Height; }

std::optional<Size> PreviewSize(const fs::path& design, PreviewRequest* out = nullptr) {
    PreviewRequest r;
    r.DesignPath = design;
    AssignTempPaths(r);
    const bool ok = RunPreview(r);
    for (const auto& p : {r.StitchTempPath, r.SecondTempPath, r.SpareTempPath})
        EXPECT_FALSE(fs::exists(p)) << "left behind: " << p;
    if (out) *out = r;
    if (!ok) return std::nullopt;
    return Size{r.MaxX - r.MinX, r.MaxY - r.MinY};
}

// The extents that .dsb and .dsz headers state ("+X:  249\r-X:  250\r..."), in 0.1 mm.
std::optional<Size> HeaderExtents(const fs::path& design) {
    const Bytes bytes = ReadBytes(design);
    const std::string header(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 512)));
    auto field = [&](const std::string& name) -> std::optional<int> {
        const std::size_t at = header.find("\r" + name + ":");
        if (at == std::string::npos) return std::nullopt;
        return std::atoi(header.c_str() + at + name.size() + 2);
    };
    const auto px = field("+X"), mx = field("-X"), py = field("+Y"), my = field("-Y");
    if (!px || !mx || !py || !my) return std::nullopt;
    return Size{*px + *mx, *py + *my};
}

TEST(Corpus, ZskBarudanAndKsmFilesPreview) {
    const std::vector<std::string> kinds{"fxy", "t04", "t05", "dsz", "dsb", "uxy", "dat", "t03", "ksm"};
    std::vector<fs::path> files;
    for (const std::string& kind : kinds) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(CorpusDir / kind, error))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir;
    std::sort(files.begin(), files.end());

    int previewed = 0, twinsCompared = 0, headersCompared = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        PreviewRequest r;
        const std::optional<Size> size = PreviewSize(file, &r);
        if (const auto listed = NotThisKind.find(file.filename().string()); listed != NotThisKind.end()) {
            EXPECT_FALSE(size) << "listed as not this kind (" << listed->second << ") but previews";
            continue;
        }
        ASSERT_TRUE(size);
        ++previewed;
        EXPECT_GT(r.StitchCount, 10);
        EXPECT_GE(r.Colours, 1);
        // Where the file states its extents, they are the rule (a .dsb or .dsz save may be
        // another digitizing of the design than its .dst twin, as Star is).
        if (const auto stated = HeaderExtents(file)) {
            EXPECT_EQ(*size, *stated) << "the extents in the file's header";
            ++headersCompared;
            continue;
        }
        const fs::path twin = CorpusDir / "dst" / (file.stem().string() + ".dst");
        if (fs::exists(twin)) {
            const std::optional<Size> twinSize = PreviewSize(twin);
            ASSERT_TRUE(twinSize);
            EXPECT_EQ(*size, *twinSize) << "the size of " << twin;
            ++twinsCompared;
        }
    }
    EXPECT_EQ(previewed + int(NotThisKind.size()), int(files.size()));
    EXPECT_GE(twinsCompared, 20);
    EXPECT_GE(headersCompared, 30);
}

// Designs that carry their name: the label of a .dsb or .dsz file.
TEST(Corpus, DsbAndDszLabels) {
    for (const char* name : {"dsb/emm__Star.dsb", "dsz/emm__Star.dsz"}) {
        const fs::path file = CorpusDir / name;
        if (!fs::exists(file)) GTEST_SKIP() << "no corpus at " << CorpusDir;
        PreviewRequest r;
        ASSERT_TRUE(PreviewSize(file, &r));
        EXPECT_EQ(r.DesignLabel, "Star");
    }
}

// Needle-numbered designs are drawn with the palette entries of their needles: .dsz files
// reach needle 10 through the 0x93 code followed by 0x89; .dsb records carry the needle
// codes themselves.
TEST(Corpus, NeedleNumbersPickThePaletteEntries) {
    const std::vector<std::pair<std::string, std::set<std::size_t>>> cases{
        {"dsz/epysamples__random1-me.dsz", {2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"dsz/epysamples__random1-wilcom.dsz", {1, 2, 3, 4, 5}},
        {"dsb/epysamples__random1-wilcom.dsb", {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& [name, needles] : cases) {
        SCOPED_TRACE(name);
        const fs::path file = CorpusDir / name;
        if (!fs::exists(file)) GTEST_SKIP() << "no corpus at " << CorpusDir;
        PreviewRequest r;
        ASSERT_TRUE(PreviewSize(file, &r));
        std::set<std::size_t> used;
        for (std::size_t entry = 1; entry <= 254; ++entry)
            if (r.UsedColourEntries[entry]) used.insert(entry);
        EXPECT_EQ(used, needles);
        EXPECT_EQ(r.Colours, needles.size());
    }
}

} // namespace
} // namespace kavrol
