// libFuzzer target: one full preview of an arbitrary design file.
//
// Input layout:
//   byte 0      kind = ExtensionTable[byte % 34], q = byte / 34 (0..7):
//               q == 3 or q == 7: the extension is written in upper case;
//               q == 4: a settings byte follows (about one input in eight).
//   [settings]  bits 0-2 picture size, bits 3-5 calibration (index 0 = the defaults),
//               bits 6-7 companion colour file: none, .kdr, .rgb, .txt;
//               with a companion file, the next byte is its length n and the n bytes
//               after it are its content.
//   the rest    the design file.
// Most inputs (q != 4) therefore preview the rest of the input with the default settings.
//
// Every input runs in a folder of its own process, which is also the temporary folder of
// the preview. After the preview that folder must hold nothing but the files the fuzzer
// wrote: a temporary file left behind is reported like a crash.

#include "core/format_tables.h"
#include "engine/pipeline.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

struct PictureSize {
    std::int32_t Width, Height;
};

// Settings a user could put into the application's settings file, including silly ones.
constexpr PictureSize PictureSizes[8] = {{200, 100}, {1, 1}, {2, 3}, {17, 300}, {320, 240}, {4096, 8}, {4097, 100}, {0, -5}};

struct Calibration {
    double X, Y;
};

// 200 / CALIB_WIDTH and 200 / CALIB_HEIGHT for a few settings values. Extreme values go
// with an extreme opposite axis, so that the canvas (whose cost grows with its area) stays
// small while its sides reach their limits; the default calibration already gives canvases
// of up to 3343 x 3343 pixels.
constexpr Calibration Calibrations[8] = {
    {200.0 / 60, 200.0 / 60},          {200.0 / 1, 200.0 / 2147483647.0}, {200.0 / 255, 200.0 / 255},
    {200.0 / 30, 200.0 / 90},          {200.0 / 2147483647.0, 200.0 / 1}, {200.0 / -60, 200.0 / 60},
    {200.0 / 2147483647.0, 200.0 / 60}, {200.0 / 13, 200.0 / 1000}};

constexpr const char* CompanionExtensions[4] = {nullptr, ".kdr", ".rgb", ".txt"};

fs::path WorkFolder;
unsigned long long InputCounter = 0;

void RemoveWorkFolder() {
    std::error_code ignored;
    if (!WorkFolder.empty()) fs::remove_all(WorkFolder, ignored);
}

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "preview_fuzzer: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Plain system calls for the harness's own files: a stream would take and free a buffer per
// input, fresh memory each time under the sanitizer's quarantine.
void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Finding("cannot create " + path.string());
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) Finding("cannot write " + path.string());
        data += written;
        size -= std::size_t(written);
    }
    ::close(fd);
}

// The work folder, open for the whole run: listing it after each input reads it again from
// the start instead of opening it anew.
DIR* WorkFolderListing = nullptr;

// The first name in the work folder other than . and .., or null when it is empty.
const char* FirstEntry() {
    ::rewinddir(WorkFolderListing);
    while (const dirent* entry = ::readdir(WorkFolderListing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) return entry->d_name;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kavrol-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    WorkFolder = pattern;
    // Nothing of a preview may reach the user's temp folder: make that this folder, so that
    // anything written there is seen.
    ::setenv("TMPDIR", WorkFolder.c_str(), 1);
    std::atexit(RemoveWorkFolder);
    WorkFolderListing = ::opendir(WorkFolder.c_str());
    if (WorkFolderListing == nullptr) {
        std::perror("opendir");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t selector = data[0];
    const unsigned group = selector / kavrol::ExtensionTable.size();
    std::string extension(kavrol::ExtensionTable[selector % kavrol::ExtensionTable.size()].Extension);
    if (group == 3 || group == 7)
        for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::size_t at = 1;

    kavrol::PreviewRequest request;
    const char* companionExtension = nullptr;
    const std::uint8_t* companion = nullptr;
    std::size_t companionSize = 0;
    if (group == 4) {
        if (at >= size) return 0;
        const std::uint8_t settings = data[at++];
        request.ImageWidth = PictureSizes[settings & 7].Width;
        request.ImageHeight = PictureSizes[settings & 7].Height;
        request.PixelsPerMmX = Calibrations[(settings >> 3) & 7].X;
        request.PixelsPerMmY = Calibrations[(settings >> 3) & 7].Y;
        companionExtension = CompanionExtensions[settings >> 6];
        if (companionExtension != nullptr) {
            if (at >= size) return 0;
            companionSize = data[at++];
            if (companionSize > size - at) companionSize = size - at;
            companion = data + at;
            at += companionSize;
        }
    }

    const std::string stem = "design" + std::to_string(++InputCounter);
    const fs::path design = WorkFolder / (stem + "." + extension);
    WriteFile(design, data + at, size - at);
    fs::path companionPath;
    if (companionExtension != nullptr) {
        companionPath = WorkFolder / (stem + companionExtension);
        WriteFile(companionPath, companion, companionSize);
    }

    request.DesignPath = design;
    // Canvas memory kept from one input to the next, as a host previewing a folder keeps it:
    // every input must leave it all background.
    static kavrol::CanvasMemory canvases;
    request.Canvases = &canvases;
    kavrol::AssignTempPaths(request);
    const bool shown = kavrol::RunPreview(request);

    if (shown) {
        const kavrol::Bitmap24& picture = request.Picture;
        if (picture.Width != request.ImageWidth + 2 || picture.Height != request.ImageHeight + 2 ||
            picture.Pixels.size() != std::size_t(picture.Width) * std::size_t(picture.Height) * 3)
            Finding("picture of the wrong size");
        // Outline files (.kof) carry a picture and no stitches: stitch count -1, no extents.
        const bool outlineFile = request.FormatCase == 36;
        if (request.MinX > request.MaxX || request.MinY > request.MaxY ||
            (outlineFile ? request.StitchCount != -1 || request.MaxX != 0 || request.MaxY != 0
                         : request.StitchCount < 0))
            Finding("inconsistent design figures");
    }

    ::unlink(design.c_str());
    if (!companionPath.empty()) ::unlink(companionPath.c_str());
    // Nothing else may be left: the temporary stitch files live in memory, and nothing of a
    // preview may reach the temp folder.
    if (const char* left = FirstEntry()) Finding("file left behind in the temp folder: " + (WorkFolder / left).string());
    return 0;
}
