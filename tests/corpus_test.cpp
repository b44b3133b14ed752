// Real design files from the shared corpus: every file of every kind goes through a whole
// preview without crashing, changing the file or leaving a temporary file; the Tajima
// family previews.
#include "engine/pipeline.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kavrol {
namespace {

using namespace kavrol::test;

const fs::path CorpusDir = KAVROL_CORPUS_DIR;

std::vector<fs::path> CorpusFiles(const std::set<std::string>& folders = {}) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir, error)) {
        if (!entry.is_regular_file()) continue;
        const std::string folder = entry.path().parent_path().filename().string();
        if (entry.path().parent_path() == CorpusDir) continue; // MANIFEST.tsv, README.md
        if (!folders.empty() && !folders.count(folder)) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Outcome {
    bool ok = false;
    PreviewRequest request;
};

Outcome Preview(const fs::path& design) {
    Outcome o;
    o.request.DesignPath = design;
    AssignTempPaths(o.request);
    const Bytes before = ReadBytes(design);
    o.ok = RunPreview(o.request);
    for (const auto& p : {o.request.StitchTempPath, o.request.SecondTempPath, o.request.SpareTempPath})
        EXPECT_FALSE(fs::exists(p)) << "left behind: " << p;
    EXPECT_EQ(ReadBytes(design), before) << "the design file was changed";
    return o;
}

TEST(Corpus, EveryFileIsHandledSafely) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        Outcome o = Preview(file);
        EXPECT_EQ(o.ok, o.request.ErrorFlag == 0);
        if (o.ok) {
            EXPECT_EQ(o.request.Picture.Width, 202);
            EXPECT_EQ(o.request.Picture.Height, 102);
        } else {
            EXPECT_TRUE(o.request.Picture.Empty());
        }
    }
}

// Tajima-family files that cannot be shown, with the reason (none in the corpus today).
const std::map<std::string, std::string> BrokenTajimaFiles = {
};

TEST(Corpus, TajimaFamilyPreviews) {
    const auto files = CorpusFiles({"dst", "tap", "exy", "t01"});
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir;
    int previewed = 0, sameRecords = 0;
    std::map<Bytes, std::pair<fs::path, PreviewRequest>> byRecords;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        Outcome o = Preview(file);
        const auto broken = BrokenTajimaFiles.find(file.filename().string());
        if (broken != BrokenTajimaFiles.end()) {
            EXPECT_FALSE(o.ok) << "listed as broken (" << broken->second << ") but previews";
            continue;
        }
        EXPECT_TRUE(o.ok);
        if (!o.ok) continue;
        ++previewed;
        const PreviewRequest& r = o.request;
        EXPECT_GT(r.StitchCount, 1);
        EXPECT_GE(r.ThreadChanges, 1);
        EXPECT_GE(r.Colours, 1);
        EXPECT_LE(r.MaxX - r.MinX, 10000);
        EXPECT_LE(r.MaxY - r.MinY, 10000);
        EXPECT_GT((r.MaxX - r.MinX) + (r.MaxY - r.MinY), 0);
        // The same records behind another header length (the same design saved as .tap,
        // .exy and .t01, for example) must give the same preview.
        const std::size_t start = file.extension() == ".tap" ? 0 : file.extension() == ".exy" ? 256
                                : file.extension() == ".t01" ? 12 : 512;
        const Bytes bytes = ReadBytes(file);
        Bytes records; // up to and including the end code; what follows it is never read
        for (std::size_t at = start; at + 3 <= bytes.size(); at += 3) {
            records.insert(records.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 3));
            if (bytes[at + 2] == 0xF3) break;
        }
        auto [same, inserted] = byRecords.emplace(records, std::make_pair(file, r));
        if (!inserted) {
            SCOPED_TRACE("same records as " + same->second.first.string());
            const PreviewRequest& first = same->second.second;
            EXPECT_EQ(r.StitchCount, first.StitchCount);
            EXPECT_EQ(r.MinX, first.MinX);
            EXPECT_EQ(r.MaxY, first.MaxY);
            EXPECT_EQ(r.ThreadChanges, first.ThreadChanges);
            EXPECT_EQ(r.Picture.Pixels, first.Picture.Pixels);
            ++sameRecords;
        }
    }
    EXPECT_GT(sameRecords, 0);
    EXPECT_EQ(previewed + int(BrokenTajimaFiles.size()), int(files.size()));
}

} // namespace
} // namespace kavrol
