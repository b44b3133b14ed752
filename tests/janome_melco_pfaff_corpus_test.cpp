// Janome, Elna, Melco, Data-Stitch and Pfaff designs of the shared corpus (.jef, .sew,
// .emd, .exp, .stx, .pcs, .pcm): each previews, shows the thread colours its file names,
// and a design that is also there as .dst, .pes or .pec comes out with the size of its twin
// unless a rule named below makes it differ.
#include "corpus_support.h"
#include "formats/thread_palettes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace kavrol {
namespace {

using namespace kavrol::test;

const char* const Kinds[] = {"jef", "sew", "emd", "exp", "stx", "pcs", "pcm"};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The name a design shares with its twins: without the extension, the "~commit" of an older
// revision and the ".DST" of a doubled extension; writer suffixes that name the same export
// under another format's conventions are folded into the writer's name.
std::string TwinKey(const fs::path& file) {
    std::string name = file.stem().string();
    name = name.substr(0, name.find('~'));
    auto replaceEnd = [&name](const std::string& end, const std::string& with) {
        if (EndsWith(name, end)) name = name.substr(0, name.size() - end.size()) + with;
    };
    replaceEnd(".DST", "");
    replaceEnd("-wilcom-bernina", "-wilcom"); // .exp for Bernina machines
    replaceEnd("-wilcom-a", "-wilcom");       // first hooping of a .sew/.pcs pair (-b is the rest)
    replaceEnd("-premier_1", "-premier");     // likewise (_2 is the rest)
    replaceEnd("-ew-+", "-ew");
    replaceEnd("-janome", ""); // the plain design saved again by Janome's own software
    return name;
}

struct Size {
    int w = 0, h = 0;
};

std::int32_t Int32At(const Bytes& b, std::size_t at) { return at + 4 <= b.size() ? LittleEndian(b, at, 4) : 0; }

// Position records of a .pcs/.pcm file (kind byte not 3) against its header's record count.
std::pair<int, int> PfaffCountAndPositions(const fs::path& file) {
    const Bytes b = ReadBytes(file);
    const bool pcm = file.extension() == ".pcm";
    auto word = [&](std::size_t at) { return pcm ? (b.at(at) << 8 | b.at(at + 1)) : (b.at(at) | b.at(at + 1) << 8); };
    const std::size_t countAt = 4 + std::size_t(word(2)) * (pcm ? 2 : 4);
    int positions = 0;
    for (std::size_t at = countAt + 2; at + 9 <= b.size(); at += 9) {
        const bool zero = std::all_of(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 9),
                                      [](std::uint8_t x) { return x == 0; });
        if (b[at + 8] != 3 && !zero) ++positions;
    }
    return {word(countAt), positions};
}

TEST(JanomeMelcoPfaffCorpus, EveryDesignPreviewsAndMatchesItsTwin) {
    std::map<std::string, Size> twins;
    for (const char* folder : {"dst", "pec", "pes"})
        for (const auto& file : CorpusFiles(folder)) {
            PreviewRequest r = PreviewDesign(file);
            // The first of .dst, .pec, .pes wins; Embroidermodder's .pes is turned (see the
            // Brother corpus test), its .dst and .pec are not.
            if (r.ErrorFlag == 0) twins.emplace(TwinKey(file), Size{r.MaxX - r.MinX, r.MaxY - r.MinY});
        }
    int previewed = 0, compared = 0;
    for (const char* kind : Kinds) {
        for (const auto& file : CorpusFiles(kind)) {
            const std::string name = file.filename().string();
            SCOPED_TRACE(name);
            PreviewRequest r = PreviewDesign(file);
            ASSERT_EQ(r.ErrorFlag, 0);
            ++previewed;
            // Handed over as bytes (everything in memory), the design comes out the same.
            PreviewRequest fromBytes;
            fromBytes.DesignPath = file;
            fromBytes.DesignBytes = ReadBytes(file);
            AssignTempPaths(fromBytes);
            RunPreview(fromBytes);
            EXPECT_EQ(fromBytes.ErrorFlag, 0);
            EXPECT_EQ(fromBytes.StitchCount, r.StitchCount);
            EXPECT_EQ(fromBytes.Picture.Pixels, r.Picture.Pixels);
            auto twin = twins.find(TwinKey(file));
            if (twin == twins.end()) continue;
            ++compared;
            const Size size{r.MaxX - r.MinX, r.MaxY - r.MinY}, other = twin->second;
            const std::string stem = file.stem().string();
            if (stem == "aabbas__A001") {
                // Not the same design: the .dst of this demo package has about 8000 records
                // and says 1216 x 1644 in its header; the .exp has 6535 records.
                EXPECT_NE(size.w, other.w);
            } else if (EndsWith(stem, "-ew") || EndsWith(stem, "-ew-+")) {
                // This writer's jumps end up to 3 units past the stitched area (its .dst does
                // the same); the .pec/.pes twin spans only the stitches.
                const fs::path pecTwin = CorpusDir / "pec" / (TwinKey(file) + ".pec");
                PreviewRequest p = PreviewDesign(pecTwin);
                ASSERT_EQ(p.ErrorFlag, 0);
                EXPECT_GE(size.w, p.MaxX - p.MinX);
                EXPECT_GE(size.h, p.MaxY - p.MinY);
                EXPECT_LE(size.w, p.MaxX - p.MinX + 3);
                EXPECT_LE(size.h, p.MaxY - p.MinY + 3);
            } else if (EndsWith(stem, "-me") && (kind == std::string("pcs") || kind == std::string("pcm"))) {
                // This writer stores a record count that is not the number of its needle
                // positions (40 for 135 in random1-me.pcs; one too many in the .pcm, which
                // then reads the zero padding at the end as a position at the origin). The
                // reading stops at the count, so the design differs from its twin.
                auto [count, positions] = PfaffCountAndPositions(file);
                EXPECT_NE(count, positions);
            } else if (EndsWith(stem, "-wilcom") && kind == std::string("pcm")) {
                // This writer's .pcm positions are in units 1.024 times smaller than those of
                // the other .pcm writers and of every .pcs (its .pcs twins match).
                EXPECT_NEAR(size.w * 1.024, other.w, 2.0);
                EXPECT_NEAR(size.h * 1.024, other.h, 2.0);
            } else if (name == "emm__Star.pcm") {
                // Another export of the design: 2446 needle positions where the .pcs has 2554
                // (and the stitches differ), so a few units larger.
                EXPECT_EQ(PfaffCountAndPositions(file).second, 2446);
                EXPECT_LE(std::abs(size.w - other.w), 3);
                EXPECT_LE(std::abs(size.h - other.h), 3);
            } else {
                // .sew designs start (-175, +99) away from their first stitch and .emd designs
                // are centred; in all of these the start lies inside the stitched area, so
                // neither rule changes the size.
                EXPECT_EQ(size.w, other.w);
                EXPECT_EQ(size.h, other.h);
            }
        }
    }
    if (previewed == 0) GTEST_SKIP() << "no designs at " << CorpusDir;
    EXPECT_GE(compared, 100);
}

// The colours the files name, read here from the headers as each format stores them.
TEST(JanomeMelcoPfaffCorpus, DesignsShowTheColoursTheirFilesName) {
    int checked = 0;
    for (const auto& file : CorpusFiles("jef")) {
        SCOPED_TRACE(file.filename().string());
        const Bytes b = ReadBytes(file);
        PreviewRequest r = PreviewDesign(file);
        ASSERT_EQ(r.ErrorFlag, 0);
        const int n = std::min(Int32At(b, 24), 254);
        for (int k = 1; k <= n; ++k) {
            const int c = std::max(Int32At(b, 116 + 4 * std::size_t(k - 1)), 0) % 256;
            EXPECT_EQ(r.ThreadPalette[std::size_t(k)], c >= 1 && c <= 78 ? JanomePalette[std::size_t(c - 1)] : Grey) << k;
        }
        ++checked;
    }
    for (const auto& file : CorpusFiles("sew")) {
        SCOPED_TRACE(file.filename().string());
        const Bytes b = ReadBytes(file);
        PreviewRequest r = PreviewDesign(file);
        ASSERT_EQ(r.ErrorFlag, 0);
        for (int k = 1; k <= std::min<int>(b[0], 200); ++k) {
            const int c = b[2 * std::size_t(k)];
            EXPECT_EQ(r.ThreadPalette[std::size_t(k)], c >= 1 && c <= 78 ? JanomePalette[std::size_t(c - 1)] : Grey) << k;
        }
        ++checked;
    }
    for (const char* kind : {"pcs", "pcm"}) {
        for (const auto& file : CorpusFiles(kind)) {
            SCOPED_TRACE(file.filename().string());
            const Bytes b = ReadBytes(file);
            PreviewRequest r = PreviewDesign(file);
            ASSERT_EQ(r.ErrorFlag, 0);
            ASSERT_FALSE(r.ColourIndexList.empty());
            for (std::size_t k = 1; k <= r.ColourIndexList.size(); ++k) {
                const unsigned c = static_cast<std::uint8_t>(r.ColourIndexList[k - 1]);
                const ColourRef expected = c > 15 ? Grey
                                         : kind == std::string("pcm")
                                             ? PcmPalette[c]
                                             : MakeColour(b[4 + 4 * c], b[5 + 4 * c], b[6 + 4 * c]);
                EXPECT_EQ(r.ThreadPalette[k], expected) << k;
            }
            // The list is the colour index of every colour record, in order.
            const bool pcm = kind == std::string("pcm");
            const std::size_t table = pcm ? 2 : 4;
            const std::size_t entries = pcm ? std::size_t(b[2] << 8 | b[3]) : std::size_t(b[2] | b[3] << 8);
            std::string indexes;
            for (std::size_t at = 6 + table * entries; at + 9 <= b.size(); at += 9)
                if (b[at + 8] == 3) indexes.push_back(char(b[at + (pcm ? 3 : 0)]));
            EXPECT_EQ(r.ColourIndexList, indexes.substr(0, r.ColourIndexList.size()));
            ++checked;
        }
    }
    for (const auto& file : CorpusFiles("stx")) {
        SCOPED_TRACE(file.filename().string());
        const Bytes b = ReadBytes(file);
        PreviewRequest r = PreviewDesign(file);
        ASSERT_EQ(r.ErrorFlag, 0);
        // The "STX1.00" files leave the header's design fields (bytes 24 to 47) blank and
        // hold a generic table: their designs keep the default colours on white, and show
        // as many colours as their .dst twins.
        const bool blank = std::all_of(b.begin() + 24, b.begin() + 48, [](std::uint8_t v) { return v == 0; });
        EXPECT_EQ(blank, std::string(b.begin(), b.begin() + 7) == "STX1.00");
        if (blank) {
            EXPECT_EQ(r.BackgroundColour, White);
            EXPECT_EQ(r.ThreadPalette.Entries, r.DefaultThreadPalette.Entries);
            const PreviewRequest twin = PreviewDesign(CorpusDir / "dst" / (file.stem().string() + ".dst"));
            ASSERT_EQ(twin.ErrorFlag, 0);
            EXPECT_EQ(r.Colours, twin.Colours);
            EXPECT_EQ(r.ThreadChanges, twin.ThreadChanges);
            ++checked;
            continue;
        }
        // A table of 16 colours in 6-bit form and, for every section, a word whose high
        // byte picks one; the byte at 36 is the number of sections less one.
        const std::size_t table = std::size_t(Int32At(b, 12)), list = std::size_t(Int32At(b, 16));
        auto tableColour = [&](unsigned c) {
            auto widen = [](std::uint8_t v) { return std::uint8_t(std::nearbyint(v * 255.0 / 63.0)); };
            return MakeColour(widen(b[table + 3 * c]), widen(b[table + 3 * c + 1]), widen(b[table + 3 * c + 2]));
        };
        EXPECT_EQ(r.BackgroundColour, tableColour(0));
        for (std::size_t k = 1; k <= std::size_t(b[36]) + 1; ++k) {
            const unsigned c = b[list + 2 * (k - 1) + 1];
            EXPECT_EQ(r.ThreadPalette[k], c <= 15 ? tableColour(c) : Grey) << k;
        }
        ++checked;
    }
    // .emd takes the colours of the .col list beside it (the corpus keeps colour lists in
    // their own folder, so both go into one folder here).
    for (const auto& file : CorpusFiles("emd")) {
        SCOPED_TRACE(file.filename().string());
        const fs::path col = CorpusDir / "col" / (file.stem().string() + ".col");
        if (!fs::exists(col)) continue;
        TempDir dir;
        fs::copy_file(file, dir / file.filename());
        fs::copy_file(col, dir / col.filename());
        PreviewRequest r = PreviewDesign(dir / file.filename());
        ASSERT_EQ(r.ErrorFlag, 0);
        // "count", then "index,red,green,blue" lines.
        const Bytes text = ReadBytes(col);
        std::vector<std::string> lines(1);
        for (std::uint8_t ch : text) {
            if (ch == '\n') lines.emplace_back();
            else if (ch != '\r') lines.back().push_back(char(ch));
        }
        std::size_t k = 1;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            int index = 0, red = 0, green = 0, blue = 0;
            if (std::sscanf(lines[i].c_str(), "%d,%d,%d,%d", &index, &red, &green, &blue) != 4) continue;
            EXPECT_EQ(r.ThreadPalette[k], MakeColour(std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue))) << k;
            ++k;
        }
        EXPECT_GT(k, 1u);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no designs at " << CorpusDir;
    EXPECT_GE(checked, 60);
}

// The PES exports of one design by one program in versions 1 to 10 (random1-brother-v4.pes, ...)
// name the same hoop in every version, wherever the version keeps it.
TEST(JanomeMelcoPfaffCorpus, PesHoopIsTheSameInEveryVersionOfOneExport) {
    std::map<std::string, std::map<std::string, int>> hoops; // export -> version -> hoop class
    for (const auto& file : CorpusFiles("pes")) {
        const std::string stem = file.stem().string();
        const std::size_t dash = stem.rfind("-v");
        if (dash == std::string::npos || stem.find_first_not_of("0123456789", dash + 2) != std::string::npos) continue;
        PreviewRequest r = PreviewDesign(file);
        if (r.ErrorFlag != 0) continue;
        const Bytes head = ReadBytes(file);
        hoops[stem.substr(0, dash)][std::string(head.begin() + 4, head.begin() + 8)] = r.HoopCode;
    }
    int newerOnLargeHoop = 0;
    for (const auto& [name, versions] : hoops) {
        SCOPED_TRACE(name);
        const int first = versions.begin()->second;
        for (const auto& [version, hoop] : versions) {
            EXPECT_EQ(hoop, first) << "version " << version;
            if (version >= "0060" && hoop == 1) ++newerOnLargeHoop;
        }
    }
    if (hoops.empty()) GTEST_SKIP() << "no designs at " << CorpusDir;
    // The 130 x 180 mm hoop of the -brother exports is read from their 0060 files too.
    EXPECT_GE(newerOnLargeHoop, 5);
}

} // namespace
} // namespace kavrol
