// A preview request for the engine tests.
#pragma once

#include "engine/pipeline.h"
#include "test_support.h"

namespace kavrol::test {

// A request whose temporary file names lie in the test's own folder.
inline PreviewRequest RequestIn(const TempDir& dir, const fs::path& design) {
    PreviewRequest request;
    request.DesignPath = design;
    request.StitchTempPath = dir / "stitch-9.tmp";
    request.SecondTempPath = dir / "second-8.tmp";
    request.SpareTempPath = dir / "spare-10.tmp";
    return request;
}

} // namespace kavrol::test
