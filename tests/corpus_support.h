// Helpers of the tests that preview the designs of the shared corpus.
#pragma once

#include "engine/pipeline.h"
#include "test_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kavrol::test {

inline const fs::path CorpusDir = KAVROL_CORPUS_DIR;

// The files of one corpus folder (by extension), sorted; none when the folder is missing.
inline std::vector<fs::path> CorpusFiles(const std::string& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(CorpusDir / folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// One preview of a design with the default settings.
inline PreviewRequest PreviewDesign(const fs::path& design) {
    PreviewRequest request;
    request.DesignPath = design;
    AssignTempPaths(request);
    RunPreview(request);
    return request;
}

} // namespace kavrol::test
