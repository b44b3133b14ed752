// libFuzzer target: the Husqvarna Viking, Pfaff and Viking Designer 1 converters alone,
// without the drawing that follows them in a preview (many more inputs per second).
//
// Input layout: byte 0 picks the converter (even: .hus, odd with bit 1 clear: .vip,
// otherwise .shv), the rest is the design file. A conversion must leave a stitch file
// exactly when it reports no error.
#include "core/types.h"
#include "formats/converters.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
fs::path WorkFolder;

void RemoveWorkFolder() {
    std::error_code ignored;
    if (!WorkFolder.empty()) fs::remove_all(WorkFolder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kavrol-hus-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    WorkFolder = pattern;
    std::atexit(RemoveWorkFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int kind = (data[0] & 1) == 0 ? 0 : (data[0] & 2) == 0 ? 1 : 2;
    static const char* const extensions[] = {"design.hus", "design.vip", "design.shv"};
    const fs::path design = WorkFolder / extensions[kind];
    const fs::path output = WorkFolder / "stitches.tmp";
    {
        std::ofstream out(design, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    auto work = std::make_unique<kavrol::WorkBuffer>();
    kavrol::ErrorFlag error = 0;
    std::string label, colours;
    std::uint8_t hoop = 255;
    if (kind == 2)
        kavrol::ConvertShv(design, output, hoop, *work, colours, true, error, label);
    else
        kavrol::ConvertHusVip(design, output, kind == 0 ? 19 : 20, label, error, true, colours, *work, hoop);
    std::error_code ignored;
    const bool exists = fs::exists(output, ignored);
    if (exists != (error == 0)) {
        std::fprintf(stderr, "error flag %d but the stitch file %s\n", error, exists ? "exists" : "is missing");
        std::abort();
    }
    if (label.size() > 255 || colours.size() > 255) std::abort();
    fs::remove(output, ignored);
    fs::remove(design, ignored);
    return 0;
}
