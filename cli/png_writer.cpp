#include "cli/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace kavrol::cli {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors through this; the message is kept for the caller.
struct PngErrorState {
    char Message[200] = "";
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->Message, sizeof state->Message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Owns the write and info structures of one PNG file.
class PngWriteStruct {
public:
    explicit PngWriteStruct(PngErrorState& errors)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning)) {
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngWriteStruct() {
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    }
    PngWriteStruct(const PngWriteStruct&) = delete;
    PngWriteStruct& operator=(const PngWriteStruct&) = delete;

    bool Ready() const { return png_ && info_; }
    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// All libpng calls that can fail, in a frame that holds nothing with a destructor, so the
// long jump of an error skips no cleanup. Rows are blue, green, red (and alpha); libpng
// swaps them.
bool EncodeRows(png_structp png, png_infop info, std::FILE* file, std::uint32_t width, std::uint32_t height,
                int colourType, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Menu pictures and thumbnails are small and mostly flat: the fastest deflate level with
    // the "up" filter alone and a small window keeps them small, where the defaults (level 6,
    // a trial of every filter on every row, and a third of a megabyte of deflate state to set
    // up and touch) cost milliseconds for nothing.
    png_set_compression_level(png, 1);
    png_set_compression_mem_level(png, 2);
    png_set_compression_window_bits(png, 12);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Writes width x height pixels of bytesPerPixel bytes each (3: blue, green, red; 4: and
// straight alpha), rows top-down without padding.
bool WriteRows(const Path& path, std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& pixels,
               std::size_t bytesPerPixel, std::string& reason) {
    if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height) * bytesPerPixel) {
        reason = "no picture to write";
        return false;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < std::size_t(height); ++y)
        rows[y] = const_cast<png_bytep>(pixels.data() + y * std::size_t(width) * bytesPerPixel);

    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    bool written = false;
    {
        PngErrorState errors;
        PngWriteStruct writer(errors);
        if (!writer.Ready()) {
            reason = "out of memory";
        } else if (!EncodeRows(writer.Png(), writer.Info(), file.get(), std::uint32_t(width), std::uint32_t(height),
                               bytesPerPixel == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, rows.data())) {
            reason = errors.Message[0] ? errors.Message : "PNG encoding failed";
        } else {
            written = true;
        }
    }
    // Buffered data reaches the disk only here: a full disk shows up on flush or close.
    if (written && (std::fflush(file.get()) != 0 || std::ferror(file.get()))) {
        reason = std::strerror(errno);
        written = false;
    }
    if (std::fclose(file.release()) != 0 && written) {
        reason = std::strerror(errno);
        written = false;
    }
    // Only a plain file is removed: the path may name a device such as /dev/full.
    std::error_code ignored;
    if (!written && std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
        std::filesystem::remove(path, ignored);
    return written;
}

} // namespace

bool WritePng(const Path& path, const Bitmap24& picture, std::string& reason) {
    return WriteRows(path, picture.Width, picture.Height, picture.Pixels, 3, reason);
}

bool WritePng(const Path& path, const ThumbnailPicture& picture, std::string& reason) {
    return WriteRows(path, picture.Width, picture.Height, picture.Pixels, 4, reason);
}

} // namespace kavrol::cli
