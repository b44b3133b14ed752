#include "preview/pipeline.h"
#include "formats/converters.h"
#include "preview/memory_files.h"
#include "preview/outline_files.h"
#include "preview/renderer.h"
#include "preview/stitch_file.h"
#include "preview/thread_colours.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace kavrol {

FormatCase FindFormatCase(const Path& designPath, ErrorFlag& error) {
    if (error != 0) return 0;
    const std::string ext = LowerExtension(designPath);
    for (const ExtensionEntry& entry : ExtensionTable)
        if (ext.size() == 4 && ext[0] == '.' && ext.compare(1, 3, entry.Extension) == 0) return entry.Case;
    error = 1;
    return 0;
}

namespace {

// Runs the converter of the request's format case; returns the stitch file to draw.
Path ConvertDesign(PreviewRequest& request, WorkBuffer& work) {
    ErrorFlag& error = request.ErrorFlag;
    const Path& source = request.DesignPath;
    request.FormatCase = FindFormatCase(source, error);
    request.DesignLabel.clear();
    if (error != 0) return request.StitchTempPath;
    Path stitchPath = request.StitchTempPath;
    request.MachineFamily = std::string(MachineFamilyName(request.FormatCase));
    // One case per family: the format cases of its extensions, the converter and the variant
    // each extension selects. The machine family names come from MachineFamilyName.
    switch (request.FormatCase) {
    case 3: // .dst, with its label
        ConvertDst(source, request.StitchTempPath, 0, work, true, error, request.DesignLabel);
        break;
    case 15: case 17: case 20: { // .tap, .exy, .t01
        std::string unusedLabel;
        std::uint8_t variant = request.FormatCase == 15 ? 2 : request.FormatCase == 17 ? 4 : 8;
        ConvertDst(source, request.StitchTempPath, variant, work, true, error, unusedLabel);
        break;
    }
    case 4: case 16: case 19: case 21: { // .dsb (with its label), .uxy, .dat, .t03
        const std::uint8_t variant = request.FormatCase == 4 ? 1 : request.FormatCase == 16 ? 6
                                   : request.FormatCase == 19 ? 7 : 9;
        std::string label;
        bool foreignFile = false;
        ConvertBarudan(source, request.StitchTempPath, variant, foreignFile, work, true, error, label);
        if (request.FormatCase == 4) request.DesignLabel = label;
        break;
    }
    case 2: case 18: case 22: case 23: { // headerless ZSK, .fxy, .t04, .t05
        const std::uint8_t variant = request.FormatCase == 18 ? 5 : request.FormatCase == 22 ? 10
                                   : request.FormatCase == 23 ? 11 : 3;
        ConvertZsk(source, request.StitchTempPath, variant, work, true, error);
        break;
    }
    case 5: // .dsz
        // Two stages: the records without their header, then the ZSK conversion of those.
        ExtractDszRecords(source, request.StitchTempPath, work, error, request.DesignLabel);
        ConvertZsk(request.StitchTempPath, request.SecondTempPath, 3, work, true, error);
        stitchPath = request.SecondTempPath;
        break;
    case 6: ConvertExp(source, request.StitchTempPath, 18, work, true, error); break;  // .exp
    case 32: ConvertExp(source, request.StitchTempPath, 17, work, true, error); break; // .stx
    case 7: // .ksm
        ConvertKsm(source, request.StitchTempPath, work, true, error);
        break;
    case 8: // .10o
        Convert10o(source, request.StitchTempPath, work, true, error);
        break;
    case 28: // .bro
        ConvertBro(source, request.StitchTempPath, work, true, error, request.DesignLabel);
        break;
    case 29: // .shv
        ConvertShv(source, request.StitchTempPath, request.HoopCode, work, request.ColourIndexList, true, error,
                   request.DesignLabel);
        break;
    case 25: // .xxx
        ConvertXxx(source, request.StitchTempPath, request.HoopCode, work, request.ColourIndexList, true, error);
        break;
    case 10: case 11: case 31: { // .pes, .pec, .phc
        std::uint8_t variant = request.FormatCase == 10 ? 12 : request.FormatCase == 11 ? 13 : 16;
        ConvertBrother(source, request.StitchTempPath, variant, request.HoopCode, work, request.ColourIndexList, true,
                       error);
        break;
    }
    case 12: // .pcs
        ConvertPcs(source, request.StitchTempPath, request.HoopCode, work, request.ColourIndexList, true, error);
        break;
    case 13: // .pcm
        ConvertPcm(source, request.StitchTempPath, request.HoopCode, work, request.ColourIndexList, true, error);
        break;
    case 14: ConvertJanome(source, request.StitchTempPath, 14, request.HoopCode, work, true, error); break; // .sew
    case 30: ConvertJanome(source, request.StitchTempPath, 15, request.HoopCode, work, true, error); break; // .jef
    case 34: ConvertJanome(source, request.StitchTempPath, 21, request.HoopCode, work, true, error); break; // .emd
    case 26: case 33: // .hus, .vip
        ConvertHusVip(source, request.StitchTempPath, request.FormatCase == 26 ? 19 : 20, request.DesignLabel, error,
                      true, request.ColourIndexList, work, request.HoopCode);
        break;
    case OutlineFormatCase: // .kof
        // The application's own outline files carry their picture: the renderer draws the
        // design file itself.
        stitchPath = source;
        break;
    case 9: case 27: case 35: // .cnd, .zip, .rar
        // The design file itself; none of these kinds is drawable.
        stitchPath = source;
        break;
    case 24: // .blk: recognised, never drawn
        break;
    default:
        // No kind of the extension table has this case.
        error = 1;
        break;
    }
    LoadThreadColours(source, request.FormatCase, request.ColourIndexList, error, true, work,
                      request.DefaultThreadPalette, request.DefaultBackground, request.ThreadPalette,
                      request.BackgroundColour);
    return stitchPath;
}

} // namespace

bool Drawable(const Path& path) {
    const std::string ext = LowerExtension(path);
    for (const DisplayEntry& entry : DisplayTable)
        if (entry.IconNumber != ColourFileIconNumber && ext == entry.Extension) return true;
    return false;
}

void DeleteTempFiles(const PreviewRequest& request) {
    for (const Path* path : {&request.SecondTempPath, &request.StitchTempPath, &request.SpareTempPath})
        if (!path->empty()) DeleteFileQuietly(*path);
}

Path PrepareStitchFile(PreviewRequest& request, WorkBuffer& work) {
    FillDefaultPalette(request.ThreadPalette);
    FillDefaultPalette(request.DefaultThreadPalette);
    request.HoopCode = 255;
    request.ColourIndexList.clear();
    request.DesignLabel.clear();
    request.MachineFamily.clear();

    Path stitchPath = ConvertDesign(request, work);
    if (request.ErrorFlag == 0 && !Drawable(request.DesignPath)) request.ErrorFlag = 1;
    return stitchPath;
}

void StoreFigures(const DesignFigures& figures, PreviewRequest& request) {
    request.StitchCount = figures.StitchCount;
    request.MinX = figures.MinX;
    request.MaxX = figures.MaxX;
    request.MinY = figures.MinY;
    request.MaxY = figures.MaxY;
    request.ThreadChanges = figures.ThreadChanges;
    request.Colours = figures.Colours;
    request.UsedColourEntries = figures.UsedEntries;
}

PreviewWork::PreviewWork(const PreviewRequest& request)
    : own_(request.Canvases ? nullptr : std::make_unique<WorkBuffer>()),
      work_(request.Canvases ? &request.Canvases->FreshWork() : own_.get()) {}

void RenderDesignPreview(PreviewRequest& request) {
    PreviewWork work(request);
    Path stitchPath = PrepareStitchFile(request, *work);
    if (request.ErrorFlag == 0) {
        RenderSettings settings{request.ImageWidth, request.ImageHeight, request.PixelsPerMmX, request.PixelsPerMmY,
                                request.Canvases};
        DesignFigures figures{request.StitchCount, request.MinX,          request.MaxX,   request.MinY,
                              request.MaxY,        request.ThreadChanges, request.Colours};
        DrawDesignPicture(stitchPath, request.ThreadPalette, request.BackgroundColour, *work, settings,
                          request.Picture, request.FormatCase, figures, request.ErrorFlag);
        StoreFigures(figures, request);
        // Nothing drawn without an error (the design file vanished before it could be
        // read): there is no picture to show, so the design cannot be displayed.
        if (request.ErrorFlag == 0 && request.Picture.Empty()) request.ErrorFlag = 1;
    }
    DeleteTempFiles(request);
}

namespace {

// Whether the preview's stitch files are kept in memory: those of a large design (about
// 3 bytes a stitch) go to the temp folder, so that a preview's memory does not grow with
// the stitch count. A design whose size cannot be read counts as small.
bool StitchFilesInMemory(const PreviewRequest& request) {
    if (request.DesignBytes) return StitchFilesKeptInMemory(request.DesignBytes->size());
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(request.DesignPath, unknown);
    return unknown || StitchFilesKeptInMemory(size);
}

void RenderAndCleanUp(PreviewRequest& request, const std::function<void(PreviewRequest&)>& render) noexcept {
    try {
        render(request);
    } catch (...) {
        request.ErrorFlag = 1;
    }
    // Also after a raised error: temporary names are unique per preview, so nothing else
    // would ever remove what this one left.
    try {
        DeleteTempFiles(request);
    } catch (...) {
    }
}

} // namespace

bool RunPreviewWith(PreviewRequest& request, const std::function<void(PreviewRequest&)>& render) noexcept {
    try {
        if (request.StitchTempPath.empty()) AssignTempPaths(request);
        // The in-memory files live in a folder named after the (unique) stitch file; the
        // folder exists nowhere on disk.
        Path folder = request.StitchTempPath;
        folder += AsciiPath(".d");
        MemoryFiles files(folder);
        if (StitchFilesInMemory(request))
            for (const Path* path : {&request.StitchTempPath, &request.SecondTempPath, &request.SpareTempPath})
                if (!path->empty()) files.Claim(*path);
        MemoryFilesScope scope(&files);
        if (!request.DesignBytes) {
            RenderAndCleanUp(request, render);
            return request.ErrorFlag == 0;
        }
        if (!scope.Installed()) {
            request.ErrorFlag = 1;
            return false;
        }
        // The design is read from memory under a name of its own in the in-memory folder,
        // so that companion files looked for beside it are simply missing.
        const Path named = request.DesignPath;
        const Path inMemory = folder / AsciiPath("design" + LowerExtension(named));
        files.AddReadOnly(inMemory, *request.DesignBytes);
        request.DesignPath = inMemory;
        RenderAndCleanUp(request, render);
        request.DesignPath = named;
    } catch (...) {
        request.ErrorFlag = 1;
    }
    return request.ErrorFlag == 0;
}

bool RunPreview(PreviewRequest& request) noexcept { return RunPreviewWith(request, RenderDesignPreview); }

void AssignTempPaths(PreviewRequest& request) {
    std::uint64_t token = 0;
    if (!SystemRandomToken(token)) {
        // No entropy source: the clock and the request's address still tell previews apart.
        token = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                std::uint64_t(reinterpret_cast<std::uintptr_t>(&request));
    }
    char stem[64];
    std::snprintf(stem, sizeof stem, "kavrol-%lu-%016llx", CurrentProcessId(), static_cast<unsigned long long>(token));
    const Path folder = TempFolder();
    request.StitchTempPath = folder / AsciiPath(std::string(stem) + "-9.tmp");
    request.SecondTempPath = folder / AsciiPath(std::string(stem) + "-8.tmp");
    request.SpareTempPath = folder / AsciiPath(std::string(stem) + "-10.tmp");
}

} // namespace kavrol
