// libFuzzer target: one full preview of an arbitrary design file, as the context menu or a
// thumbnail host asks for it.
//
// Input layout:
//   byte 0      kind = ExtensionTable[byte % 34], q = byte / 34 (0..7):
//               q == 3 or q == 7: the extension is written in upper case;
//               q == 4: a settings byte follows (about one input in eight);
//               q == 5: a settings byte and an options byte follow.
//   [settings]  bits 0-2 picture size, bits 3-5 calibration (index 0 = the defaults),
//               bits 6-7 companion colour file: none, .kdr, .rgb, .txt.
//   [options]   bits 0-2 what is drawn: 0 the menu picture, k > 0 a thumbnail of
//               ThumbnailSizes[k - 1] pixels (two of them out of range);
//               bit 3: the design is handed over as bytes, as a stream is, not as a file;
//               bit 4: the companion is a .col thread list instead of the kind the
//               settings name (also when they name none);
//               bit 5: the companion's length has the long form;
//               bits 6-7: not used.
//   [companion] with a companion file: its length, then its content. Short form: one byte
//               n, then n bytes. Long form: two bytes n and three bytes t (little-endian),
//               then n bytes; the file is those n bytes repeated to t mod 2^21 bytes (at
//               least the n bytes themselves), which reaches past the 1 MiB that text
//               colour files are read to and past the longest line they keep.
//   the rest    the design file.
// Most inputs (q other than 4 and 5) therefore preview the rest of the input with the
// default settings, as a menu picture.
//
// Every input runs in a folder of its own process, which is also the temporary folder of
// the preview. After the preview that folder must hold nothing but the files the fuzzer
// wrote: a temporary file left behind is reported like a crash.

#include "core/format_tables.h"
#include "engine/pipeline.h"
#include "preview/thumbnail.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// Thumbnail sizes: the ones file managers and Explorer ask for, the smallest and largest
// there are, and one beyond each end.
constexpr std::int32_t ThumbnailSizes[7] = {16, 32, 96, 256, 2560, 15, 2561};

// The long form's file length is t mod 2^21: up to twice what a text colour file is read to.
constexpr std::size_t LongCompanionModulus = std::size_t(1) << 21;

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

// The long form's companion file: the bytes repeated to the length asked for, in a buffer
// kept from one input to the next.
const std::vector<std::uint8_t>& Repeated(const std::uint8_t* bytes, std::size_t count, std::size_t length) {
    static std::vector<std::uint8_t> file;
    file.assign(bytes, bytes + count);
    if (count == 0) return file;
    file.reserve(std::max(length, count));
    while (file.size() < length) file.insert(file.end(), bytes, bytes + std::min(count, length - file.size()));
    return file;
}

std::uint32_t LittleEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// The figures a shown preview or a drawn thumbnail reports must fit together.
void CheckFigures(const kavrol::PreviewRequest& request) {
    // Outline files (.kof) carry a picture and no stitches: stitch count -1, no extents.
    const bool outlineFile = request.FormatCase == 36;
    if (request.MinX > request.MaxX || request.MinY > request.MaxY ||
        (outlineFile ? request.StitchCount != -1 || request.MaxX != 0 || request.MaxY != 0
                     : request.StitchCount < 0))
        Finding("inconsistent design figures");
}

void CheckThumbnail(const kavrol::PreviewRequest& request, std::int32_t size, bool drawn,
                    const kavrol::ThumbnailPicture& picture) {
    if (!drawn) {
        if (!picture.Empty() || !picture.Pixels.empty()) Finding("a failed thumbnail keeps a picture");
        return;
    }
    if (size < kavrol::MinThumbnailSize || size > kavrol::MaxThumbnailSize) Finding("thumbnail of a size out of range");
    if (std::max(picture.Width, picture.Height) != size || std::min(picture.Width, picture.Height) < 1 ||
        picture.Pixels.size() != std::size_t(picture.Width) * std::size_t(picture.Height) * 4)
        Finding("thumbnail of the wrong size");
    bool covered = false;
    for (std::size_t at = 3; at < picture.Pixels.size() && !covered; at += 4) covered = picture.Pixels[at] != 0;
    if (!covered) Finding("thumbnail with nothing drawn in it");
    CheckFigures(request);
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
    std::size_t companionSize = 0, companionLength = 0;
    std::int32_t thumbnailSize = 0; // 0: the menu picture
    bool designBytes = false;
    if (group == 4 || group == 5) {
        if (at >= size) return 0;
        const std::uint8_t settings = data[at++];
        request.ImageWidth = PictureSizes[settings & 7].Width;
        request.ImageHeight = PictureSizes[settings & 7].Height;
        request.PixelsPerMmX = Calibrations[(settings >> 3) & 7].X;
        request.PixelsPerMmY = Calibrations[(settings >> 3) & 7].Y;
        companionExtension = CompanionExtensions[settings >> 6];
        bool longForm = false;
        if (group == 5) {
            if (at >= size) return 0;
            const std::uint8_t options = data[at++];
            if ((options & 7) != 0) thumbnailSize = ThumbnailSizes[(options & 7) - 1];
            designBytes = (options & 8) != 0;
            if ((options & 16) != 0) companionExtension = ".col";
            longForm = (options & 32) != 0;
        }
        if (companionExtension != nullptr) {
            const std::size_t lengthBytes = longForm ? 5 : 1;
            if (lengthBytes > size - at) return 0;
            companionSize = longForm ? LittleEndian(data + at, 2) : data[at];
            companionLength = longForm ? LittleEndian(data + at + 2, 3) % LongCompanionModulus : 0;
            at += lengthBytes;
            if (companionSize > size - at) companionSize = size - at;
            companion = data + at;
            at += companionSize;
        }
    }

    const std::string stem = "design" + std::to_string(++InputCounter);
    const fs::path design = WorkFolder / (stem + "." + extension);
    if (designBytes)
        request.DesignBytes.emplace(data + at, data + size); // named by the path, never written
    else
        WriteFile(design, data + at, size - at);
    fs::path companionPath;
    if (companionExtension != nullptr) {
        companionPath = WorkFolder / (stem + companionExtension);
        const std::vector<std::uint8_t>& file = Repeated(companion, companionSize, companionLength);
        WriteFile(companionPath, file.data(), file.size());
    }

    request.DesignPath = design;
    // Canvas memory kept from one input to the next, as a host previewing a folder keeps it:
    // every input must leave it all background.
    static kavrol::CanvasMemory canvases;
    request.Canvases = &canvases;
    kavrol::AssignTempPaths(request);
    if (thumbnailSize != 0) {
        kavrol::ThumbnailPicture picture;
        picture.Width = 3; // whatever was there before must go
        const bool drawn = kavrol::RunThumbnail(request, thumbnailSize, picture);
        CheckThumbnail(request, thumbnailSize, drawn, picture);
    } else if (kavrol::RunPreview(request)) {
        const kavrol::Bitmap24& picture = request.Picture;
        if (picture.Width != request.ImageWidth + 2 || picture.Height != request.ImageHeight + 2 ||
            picture.Pixels.size() != std::size_t(picture.Width) * std::size_t(picture.Height) * 3)
            Finding("picture of the wrong size");
        CheckFigures(request);
    }
    if (request.DesignPath != design) Finding("the request names another design after the preview");

    if (!designBytes) ::unlink(design.c_str());
    if (!companionPath.empty()) ::unlink(companionPath.c_str());
    // Nothing else may be left: the temporary stitch files live in memory, and nothing of a
    // preview may reach the temp folder.
    if (const char* left = FirstEntry()) Finding("file left behind in the temp folder: " + (WorkFolder / left).string());
    return 0;
}
