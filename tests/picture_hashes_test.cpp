// Every corpus design (and two large generated ones) previewed as the command line does it:
// menu pictures at four sizes and calibrations, the figures, and thumbnails at 32 and 256
// pixels. Each result is hashed and compared with tests/picture_hashes.tsv, so that a change
// meant to keep every picture as it is can be checked against the whole corpus in seconds.
//
// When pictures are meant to change, tests/update-picture-hashes.sh writes the table anew
// (KAVROL_WRITE_PICTURE_HASHES=FILE), and the diff is reviewed with the change.
#include "engine/pipeline.h"
#include "preview/canvas.h"
#include "preview/fallback_icon.h"
#include "preview/menu_text.h"
#include "preview/thumbnail.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace kavrol {
namespace {

using namespace kavrol::test;

// Designs are walked from here. A missing folder makes the test skip instead of fail, so a
// checkout without the corpus still passes.
const fs::path CorpusDir = KAVROL_CORPUS_DIR;
const fs::path TablePath = fs::path(KAVROL_TEST_DATA_DIR) / "picture_hashes.tsv";

// 64-bit FNV-1a, shown as 12 hex digits: enough to tell pictures apart in a table of a few
// thousand.
class Hash {
public:
    // Bytes are folded in one at a time, xor before multiply, so order matters and successive
    // calls act like one call on the joined data. An empty range leaves the value as it was.
    void Add(const void* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            value_ ^= static_cast<const std::uint8_t*>(data)[i];
            value_ *= 0x100000001B3ull;
        }
    }
    // The zero byte marks where a text ends: "ab" then "c" hashes differently from "a" then "bc",
    // and even an empty text changes the value.
    void Add(const std::string& text) {
        Add(text.data(), text.size());
        Add("\0", 1);
    }
    // Numbers go in as decimal text, so neither byte order nor the width of the caller's integer
    // type affects the table.
    void Add(long long number) { Add(std::to_string(number)); }
    std::string Text() const {
        char text[20];
        // Dropping the low 16 bits leaves 48, which are exactly 12 hex digits. Zero padding keeps
        // the length fixed.
        std::snprintf(text, sizeof text, "%012" PRIx64, value_ >> 16);
        return text;
    }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// A calibration is a divisor: MenuHash computes 200 / CalibWidth pixels per millimetre, so 60
// gives about 3.33 and 200 gives 1.
struct MenuSettings {
    const char* Name;
    std::int32_t Width, Height;
    double CalibWidth, CalibHeight;
    bool Millimetres;
};

// The settings of bench/render_corpus.sh.
constexpr MenuSettings Menus[] = {
    {"default", 200, 100, 60, 60, true},
    {"large", 400, 300, 45, 70, true},
    {"small", 64, 48, 200, 30, true},
    {"inches", 120, 200, 75, 52, false},
};
// The order is that of the last two table columns, as the header line names them.
constexpr std::int32_t ThumbnailSizes[] = {32, 256};

// Everything a preview reports besides its picture, as --json lists it.
std::string FiguresHash(const PreviewRequest& r, bool shown) {
    Hash h;
    h.Add(shown ? 1 : 0);
    h.Add(r.FormatCase);
    h.Add(r.MachineFamily);
    h.Add(r.DesignLabel);
    h.Add(r.HoopCode);
    h.Add(r.ColourIndexList);
    if (shown) {
        // The casts give the braced list one element type. The order of the figures is part of the
        // hash, so reordering them changes every drawn design's row.
        for (long long n : {(long long)r.StitchCount, (long long)r.MinX, (long long)r.MaxX, (long long)r.MinY,
                            (long long)r.MaxY, (long long)r.ThreadChanges, (long long)r.Colours})
            h.Add(n);
        h.Add(r.BackgroundColour);
        // Entry 0 is skipped. Index and colour share one number, so a colour that moves to another
        // entry changes the hash: entry 2 with palette value 5 adds 0x200000005.
        for (std::size_t entry = 1; entry < r.UsedColourEntries.size(); ++entry)
            if (r.UsedColourEntries[entry]) h.Add((long long)(entry << 32 | r.ThreadPalette[entry]));
    }
    return h.Text();
}

// The figures pointer may be null, for callers that want only the picture's hash. The canvas
// memory is borrowed and passed on from call to call.
std::string MenuHash(const fs::path& design, const MenuSettings& s, CanvasMemory& canvases, std::string* figures) {
    PreviewRequest request;
    request.DesignPath = design;
    request.ImageWidth = s.Width;
    request.ImageHeight = s.Height;
    request.PixelsPerMmX = 200.0 / s.CalibWidth;
    request.PixelsPerMmY = 200.0 / s.CalibHeight;
    request.Canvases = &canvases;
    // A failed preview is a result to record, not a test failure: the fallback picture is hashed
    // instead, so a design that starts or stops drawing shows up in the table.
    const bool shown = RunPreview(request);
    Hash h;
    if (shown) {
        h.Add(SizeText(s.Millimetres, request.MaxX - request.MinX, request.MaxY - request.MinY, request.StitchCount));
        h.Add(ThreadText(request.ThreadChanges, request.Colours));
        h.Add(request.Picture.Width);
        h.Add(request.Picture.Height);
        h.Add(request.Picture.Pixels.data(), request.Picture.Pixels.size());
    } else {
        Bitmap24 fallback;
        DrawFallbackPicture(design, s.Width, s.Height, true, fallback);
        // The marker keeps a fallback apart from a drawn picture, whatever its pixels are.
        h.Add("fallback");
        h.Add(fallback.Pixels.data(), fallback.Pixels.size());
    }
    if (figures != nullptr) *figures = FiguresHash(request, shown);
    return h.Text();
}

// A design without a thumbnail gets "-" in its column, so that outcome is compared as well.
std::string ThumbnailHash(const fs::path& design, std::int32_t size, CanvasMemory& canvases) {
    PreviewRequest request;
    request.DesignPath = design;
    request.Canvases = &canvases;
    ThumbnailPicture picture;
    if (!RunThumbnail(request, size, picture)) return "-";
    Hash h;
    h.Add(picture.Width);
    h.Add(picture.Height);
    h.Add(picture.Pixels.data(), picture.Pixels.size());
    return h.Text();
}

// One line of the table: the design, its figures, its four menu pictures, its thumbnails.
std::string Line(const std::string& name, const fs::path& design, CanvasMemory& canvases) {
    // The figures become known only while the first menu picture is made, yet their column comes
    // first, so the pictures are gathered in a text of their own.
    std::string line = name, figures;
    std::string pictures;
    // Iterating by reference matters: the address of the element tells the first menu, the only
    // one asked for figures.
    for (const MenuSettings& s : Menus)
        pictures += "\t" + MenuHash(design, s, canvases, &s == &Menus[0] ? &figures : nullptr);
    line += "\t" + figures + pictures;
    for (std::int32_t size : ThumbnailSizes) line += "\t" + ThumbnailHash(design, size, canvases);
    return line;
}

std::vector<std::pair<std::string, fs::path>> Designs(const fs::path& generated) {
    std::vector<std::pair<std::string, fs::path>> designs;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty walk instead of an
    // exception.
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir, error)) {
        // Files lying directly in the corpus folder are left out; only those in its subfolders are
        // designs.
        if (!entry.is_regular_file() || entry.path().parent_path() == CorpusDir) continue;
        // The relative path with forward slashes is the table key, so it does not depend on where
        // the corpus lies.
        designs.emplace_back(fs::relative(entry.path(), CorpusDir).generic_string(), entry.path());
    }
    // Directory order is unspecified; sorting makes a newly written table comparable line by line.
    // The generated designs follow after the sorted ones.
    std::sort(designs.begin(), designs.end());
    // Far more stitches than any corpus design: the drawing's large-design paths.
    for (const char* stitches : {"300000", "1000000"}) {
        const fs::path path = generated / (std::string("satin-") + stitches + ".dst");
        const std::string command = std::string(KAVROL_BINARY_DIR "/bin/kavrol_make_samples --stitches ") +
                                    stitches + " '" + path.string() + "' >/dev/null";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot run " + command);
        designs.emplace_back("generated/" + path.filename().string(), path);
    }
    return designs;
}

TEST(PictureHashes, EveryDesignDrawsAsTheTableSays) {
    if (!fs::is_directory(CorpusDir)) GTEST_SKIP() << "no corpus at " << CorpusDir;
    // Holds the generated designs, so it must live until every line has been computed.
    TempDir scratch;
    // One canvas memory serves all previews, so pixels left over from an earlier picture would
    // show up as a changed hash.
    CanvasMemory canvases;
    std::vector<std::string> lines;
    for (const auto& [name, path] : Designs(scratch.Path())) lines.push_back(Line(name, path, canvases));

    // Writing replaces comparing: the test returns before it opens the old table, which therefore
    // need not exist.
    if (const char* out = std::getenv("KAVROL_WRITE_PICTURE_HASHES")) {
        std::ofstream table(out, std::ios::trunc);
        table << "# design\tfigures\tdefault\tlarge\tsmall\tinches\tthumb32\tthumb256\n";
        for (const std::string& line : lines) table << line << "\n";
        ASSERT_TRUE(table.good()) << "cannot write " << out;
        return;
    }

    std::map<std::string, std::string> expected;
    std::ifstream table(TablePath);
    ASSERT_TRUE(table) << "no table at " << TablePath << " (tests/update-picture-hashes.sh writes it)";
    for (std::string line; std::getline(table, line);)
        if (!line.empty() && line[0] != '#') expected[line.substr(0, line.find('\t'))] = line;
    // Failures are added without stopping, so one run reports all differing designs.
    std::size_t differing = 0;
    for (const std::string& line : lines) {
        const std::string name = line.substr(0, line.find('\t'));
        const auto found = expected.find(name);
        if (found == expected.end()) {
            ADD_FAILURE() << "not in the table: " << line;
            ++differing;
        } else if (found->second != line) {
            ADD_FAILURE() << "differs:\n  table: " << found->second << "\n  now:   " << line;
            ++differing;
        }
        // Matched rows go, whether equal or not, so what stays in the map are designs that were
        // not previewed.
        if (found != expected.end()) expected.erase(found);
    }
    for (const auto& [name, line] : expected) ADD_FAILURE() << "in the table but not previewed: " << name;
    EXPECT_EQ(differing, 0u) << "of " << lines.size() << " designs";
}

} // namespace
} // namespace kavrol
