#include "engine/pipeline.h"
#include "core/memory_files.h"
#include "core/stitch_file.h"
#include "formats/dispatch.h"
#include "formats/thread_colours.h"
#include "preview/outline_files.h"
#include "preview/renderer.h"
#include "preview/thumbnail.h"

#include <cstdint>
#include <memory>
#include <utility>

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
    request.MachineFamily = std::string(MachineFamilyName(request.FormatCase));
    Conversion conversion;
    conversion.Source = source;
    conversion.Output = request.StitchTempPath;
    conversion.SecondOutput = request.SecondTempPath;
    const Path stitchPath = RunConverter(request.FormatCase, conversion, work, error);
    request.DesignLabel = std::move(conversion.DesignLabel);
    request.HoopCode = conversion.HoopCode;
    request.ColourIndexList = std::move(conversion.ColourIndexList);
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

bool RunPreviewWith(PreviewRequest& request, const std::function<void(PreviewRequest&)>& render) noexcept {
    Path named; // the design's own path while it is read from memory
    bool renamed = false;
    try {
        if (request.StitchTempPath.empty()) AssignTempPaths(request);
        // Every temporary stitch file is kept in memory, in a store whose folder is named
        // after the stitch file and exists nowhere on disk.
        Path folder = request.StitchTempPath;
        folder += AsciiPath(".d");
        MemoryFiles files(folder);
        for (const Path* path : {&request.StitchTempPath, &request.SecondTempPath, &request.SpareTempPath})
            if (!path->empty()) files.Claim(*path);
        const MemoryFilesScope scope(&files);
        // Without its in-memory files the preview would write to the disk: it fails instead.
        if (!scope.Installed()) {
            request.ErrorFlag = 1;
            return false;
        }
        if (request.DesignBytes) {
            // The design is read from memory under a name of its own in the in-memory
            // folder, so that companion files looked for beside it are simply missing.
            Path inMemory = folder / AsciiPath("design" + LowerExtension(request.DesignPath));
            files.AddReadOnly(inMemory, *request.DesignBytes);
            named = std::move(request.DesignPath);
            request.DesignPath = std::move(inMemory);
            renamed = true;
        }
        render(request);
    } catch (...) {
        request.ErrorFlag = 1;
    }
    if (renamed) request.DesignPath = std::move(named);
    return request.ErrorFlag == 0;
}

bool RunPreview(PreviewRequest& request) noexcept { return RunPreviewWith(request, RenderDesignPreview); }

void AssignTempPaths(PreviewRequest& request) {
    // In a folder at the root that nothing creates: the paths only name in-memory files.
    const Path folder = AsciiPath("/kavrol-in-memory");
    request.StitchTempPath = folder / AsciiPath("__temp9_.tmp");
    request.SecondTempPath = folder / AsciiPath("__temp8_.tmp");
    request.SpareTempPath = folder / AsciiPath("_temp10_.tmp");
}

void RenderThumbnail(PreviewRequest& request, std::int32_t size, ThumbnailPicture& picture) {
    picture = ThumbnailPicture{};
    if (size < MinThumbnailSize || size > MaxThumbnailSize) {
        request.ErrorFlag = 1;
        return;
    }
    PreviewWork work(request);
    const Path stitchPath = PrepareStitchFile(request, *work);
    // An outline file holds a ready-made picture, not stitch records: read as a stitch file
    // it would draw noise. It keeps its icon.
    if (request.ErrorFlag == 0 && request.FormatCase == OutlineFormatCase) request.ErrorFlag = 1;
    if (request.ErrorFlag == 0) {
        DesignFigures figures;
        DrawThumbnail(stitchPath, request.ThreadPalette, *work, size, picture, figures, request.ErrorFlag);
        StoreFigures(figures, request);
        // Nothing drawn without an error: the design file vanished before it could be read.
        if (request.ErrorFlag == 0 && picture.Empty()) request.ErrorFlag = 1;
    }
    DeleteTempFiles(request);
}

bool RunThumbnail(PreviewRequest& request, std::int32_t size, ThumbnailPicture& picture) noexcept {
    const bool drawn =
        RunPreviewWith(request, [&](PreviewRequest& same) { RenderThumbnail(same, size, picture); });
    if (!drawn) picture = ThumbnailPicture{};
    return drawn;
}

} // namespace kavrol
