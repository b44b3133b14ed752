// Throughput of one preview of large Tajima designs: the whole preview, the conversion
// alone and the drawing alone (their stitch files in memory, as in a preview). Items per second are stitches per second.
//
// Counters: stitches (of the generated design), canvas_px (the full-scale canvas the
// renderer allocates), peak_rss_MB (the process's peak resident size so far: run one
// benchmark per process, e.g. --benchmark_filter='BM_RenderDesignPreview/1000000$', to
// read the memory a design of that size needs).

#include "bench/dst_design.h"
#include "core/memory_files.h"
#include "engine/pipeline.h"
#include "formats/converters.h"
#include "preview/renderer.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using kavrol::bench::DstDesign;

// The designs, written once per process into a folder of their own.
class DesignFolder {
public:
    DesignFolder() {
        folder_ = fs::temp_directory_path() / ("kavrol-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    ~DesignFolder() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Path of the .dst design with this many stitches (generated on first use).
    const fs::path& Design(std::int64_t stitches) {
        auto found = designs_.find(stitches);
        if (found != designs_.end()) return found->second;
        const fs::path path = folder_ / ("satin-" + std::to_string(stitches) + ".dst");
        const DstDesign design = kavrol::bench::WriteSatinDesign(path, stitches);
        if (design.Stitches != stitches) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        return designs_.emplace(stitches, path).first->second;
    }

    fs::path Scratch(const std::string& name) const { return folder_ / name; }

private:
    fs::path folder_;
    std::map<std::int64_t, fs::path> designs_;
};

DesignFolder& Designs() {
    static DesignFolder folder;
    return folder;
}

double PeakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void ReportCommon(benchmark::State& state, std::int64_t stitches, std::int32_t dx, std::int32_t dy) {
    const kavrol::RenderSettings defaults;
    state.SetItemsProcessed(state.iterations() * stitches);
    state.counters["stitches"] = double(stitches);
    state.counters["canvas_px"] = double(kavrol::CanvasSide(dx, defaults.PixelsPerMmX) *
                                         kavrol::CanvasSide(dy, defaults.PixelsPerMmY));
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

// Whole previews, one after the other; with canvases, drawing on canvas memory kept from
// one preview to the next, as a host previewing a folder of designs does.
void RunPreviews(benchmark::State& state, kavrol::CanvasMemory* canvases) {
    const std::int64_t stitches = state.range(0);
    const fs::path& design = Designs().Design(stitches);
    kavrol::PreviewRequest request;
    for (auto _ : state) {
        request = kavrol::PreviewRequest{};
        request.DesignPath = design;
        request.Canvases = canvases;
        kavrol::AssignTempPaths(request);
        if (!kavrol::RunPreview(request)) {
            state.SkipWithError("the preview failed");
            return;
        }
        benchmark::DoNotOptimize(request.Picture.Pixels.data());
    }
    ReportCommon(state, stitches, request.MaxX - request.MinX, request.MaxY - request.MinY);
    state.counters["stitch_count"] = request.StitchCount;
}

void BM_RenderDesignPreview(benchmark::State& state) { RunPreviews(state, nullptr); }

void BM_RenderDesignPreviewKeptCanvas(benchmark::State& state) {
    kavrol::CanvasMemory canvases;
    RunPreviews(state, &canvases);
}

void BM_ConvertOnly(benchmark::State& state) {
    const std::int64_t stitches = state.range(0);
    const fs::path& design = Designs().Design(stitches);
    const fs::path output = Designs().Scratch("convert-only.tmp");
    // The stitch file in memory, as every preview keeps it.
    kavrol::MemoryFiles files(Designs().Scratch("in-memory"));
    files.Claim(output);
    const kavrol::MemoryFilesScope scope(&files);
    auto work = std::make_unique<kavrol::WorkBuffer>();
    for (auto _ : state) {
        kavrol::ErrorFlag error = 0;
        std::string label;
        kavrol::ConvertDst(design, output, 0, *work, true, error, label);
        if (error != 0) {
            state.SkipWithError("the conversion failed");
            return;
        }
    }
    kavrol::DeleteFileQuietly(output);
    state.SetItemsProcessed(state.iterations() * stitches);
    state.counters["stitches"] = double(stitches);
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}

void BM_RenderOnly(benchmark::State& state) {
    const std::int64_t stitches = state.range(0);
    const fs::path& design = Designs().Design(stitches);
    const fs::path stitchFile = Designs().Scratch("render-only.tmp");
    kavrol::MemoryFiles files(Designs().Scratch("in-memory"));
    files.Claim(stitchFile);
    const kavrol::MemoryFilesScope scope(&files);
    auto work = std::make_unique<kavrol::WorkBuffer>();
    kavrol::ErrorFlag error = 0;
    std::string label;
    kavrol::ConvertDst(design, stitchFile, 0, *work, true, error, label);
    if (error != 0) {
        state.SkipWithError("the conversion failed");
        return;
    }
    kavrol::ThreadPalette palette;
    kavrol::FillDefaultPalette(palette);
    const kavrol::RenderSettings settings;
    kavrol::DesignFigures figures;
    kavrol::Bitmap24 picture;
    for (auto _ : state) {
        figures = {};
        kavrol::DrawDesignPicture(stitchFile, palette, kavrol::White, *work, settings, picture, 3, figures, error);
        if (error != 0) {
            state.SkipWithError("the drawing failed");
            return;
        }
        benchmark::DoNotOptimize(picture.Pixels.data());
    }
    kavrol::DeleteFileQuietly(stitchFile);
    ReportCommon(state, stitches, figures.MaxX - figures.MinX, figures.MaxY - figures.MinY);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(45'732)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RenderDesignPreview)->Apply(Sizes);
BENCHMARK(BM_RenderDesignPreviewKeptCanvas)->Apply(Sizes);
BENCHMARK(BM_ConvertOnly)->Apply(Sizes);
BENCHMARK(BM_RenderOnly)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
