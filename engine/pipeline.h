// One preview: design file in, framed picture and the design's figures out.
#pragma once

#include "core/file_system.h"
#include "core/format_tables.h"
#include "core/types.h"
#include "preview/rasterizer.h"
#include "preview/renderer.h"
#include "preview/thumbnail.h"

#include <array>
#include <memory>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavrol {

struct PreviewRequest {
    // Inputs.
    Path DesignPath;
    Path StitchTempPath;  // the stitch file a converter writes
    Path SecondTempPath;  // the stitch file of the second stage of a two-stage conversion
    Path SpareTempPath;   // written by nothing; removed with the other two
    // When set, the design is these bytes (a stream handed over by a caller), and
    // DesignPath only names it: its extension selects the converter, and no companion
    // colour file is looked for beside it.
    std::optional<std::vector<std::uint8_t>> DesignBytes;
    std::int32_t ImageWidth = 200;
    std::int32_t ImageHeight = 100;
    double PixelsPerMmX = 200.0 / 60.0;
    double PixelsPerMmY = 200.0 / 60.0;
    // Canvas memory the caller keeps from one preview to the next on this thread, or null.
    CanvasMemory* Canvases = nullptr;
    kavrol::ThreadPalette ThreadPalette;        // the thread colours the rasterizer draws with
    kavrol::ThreadPalette DefaultThreadPalette; // the defaults the colour loading falls back on
    ColourRef BackgroundColour = White;
    ColourRef DefaultBackground = White;
    kavrol::ErrorFlag ErrorFlag = 0;

    // Outputs.
    Bitmap24 Picture;  // (ImageWidth + 2) x (ImageHeight + 2), framed
    std::int32_t StitchCount = 0;
    std::int32_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    std::uint16_t ThreadChanges = 0;
    std::uint16_t Colours = 0;
    std::array<bool, 255> UsedColourEntries{}; // palette entries 1..254 the picture was drawn with

    // Converter outputs that the menu does not show (the command-line previewer reports them).
    kavrol::FormatCase FormatCase = 0;
    std::string MachineFamily;
    std::string DesignLabel;
    std::uint8_t HoopCode = 255;
    std::string ColourIndexList;
};

struct DesignFigures;
struct WorkBuffer;

// Runs one preview. Success or failure is the request's error flag. I/O errors and failed
// allocations pass out as exceptions (after the work buffer is freed).
void RenderDesignPreview(PreviewRequest& request);

// The one place where a preview's exceptions are caught: runs RenderDesignPreview and turns
// anything raised into a set error flag. The three temporary stitch files are kept in
// memory whatever their paths name, and freed at the end in every case: nothing is written
// to the disk, and the temp folder is never looked at. When this thread cannot hold
// in-memory files the preview fails. Assigns the temporary paths when the caller has not.
// Returns true when the design can be displayed.
bool RunPreview(PreviewRequest& request) noexcept;

// RunPreview with another drawing step in place of RenderDesignPreview (the same
// in-memory files, design bytes and exception catching).
bool RunPreviewWith(PreviewRequest& request, const std::function<void(PreviewRequest&)>& render) noexcept;

// The work buffer of one preview: the one kept with the request's canvas memory, or a new
// one of its own.
class PreviewWork {
public:
    explicit PreviewWork(const PreviewRequest& request);
    WorkBuffer& operator*() { return *work_; }

private:
    std::unique_ptr<WorkBuffer> own_;
    WorkBuffer* work_;
};

// What every kind of picture does before it draws: clears the request's outputs, converts the
// design and loads its thread colours. Returns the stitch file to draw; the error flag is set
// when there is nothing that can be drawn.
Path PrepareStitchFile(PreviewRequest& request, WorkBuffer& work);

// Copies what drawing found out about the design into the request.
void StoreFigures(const DesignFigures& figures, PreviewRequest& request);

// Removes the request's temporary stitch files; missing files and failures are ignored.
void DeleteTempFiles(const PreviewRequest& request);

// Names the three temporary stitch files "__temp9_.tmp", "__temp8_.tmp" and "_temp10_.tmp"
// in a folder that exists nowhere: RunPreview keeps them in memory.
void AssignTempPaths(PreviewRequest& request);

// Whether the file name's extension is that of a design kind that can be drawn.
bool Drawable(const Path& path);

// Extension lookup: the format case of a design path, or the error flag set.
kavrol::FormatCase FindFormatCase(const Path& designPath, ErrorFlag& error);

// One thumbnail: converts the request's design and draws it (the request's picture size,
// calibration and background are not used). I/O errors and failed allocations pass out as
// exceptions.
void RenderThumbnail(PreviewRequest& request, std::int32_t size, ThumbnailPicture& picture);

// The thumbnail's entry point, as RunPreview is the menu's: the same in-memory temporary
// files (no temp folder needed) and design bytes, catches everything, removes the
// temporary files in every case. True when the picture holds the design; a design that
// leaves every pixel transparent (jumps only) fails as a broken one does, and so do an
// outline file (.kof, a picture without stitches) and a size outside
// MinThumbnailSize..MaxThumbnailSize.
bool RunThumbnail(PreviewRequest& request, std::int32_t size, ThumbnailPicture& picture) noexcept;

} // namespace kavrol
