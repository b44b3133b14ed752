#include "cli/png_writer.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

namespace kavrol::cli {

namespace {

// Writes bytes as the whole content of path, creating the file when it is missing. A file
// that exists is written over in place and then cut to the new length rather than emptied
// when opened: ext4 flushes a file that was emptied and written again when it is closed
// (so that a crash cannot leave it empty), which costs more here than making the picture.
// Devices and pipes (/dev/stdout, /dev/full) are written to and never cut.
bool WriteWholeFile(const Path& path, const std::vector<std::uint8_t>& bytes, std::string& reason) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    bool written = true;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = std::strerror(n < 0 ? errno : ENOSPC);
            written = false;
            break;
        }
        done += std::size_t(n);
    }
    // EINVAL: not a plain file, there is nothing to cut.
    if (written && ::ftruncate(fd, off_t(bytes.size())) != 0 && errno != EINVAL) {
        reason = std::strerror(errno);
        written = false;
    }
    if (::close(fd) != 0 && written) {
        reason = std::strerror(errno);
        written = false;
    }
    return written;
}

void StoreBigEndian(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (8 * (3 - i)));
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    StoreBigEndian(out.data() + out.size() - 4, value);
}

// libdeflate's level for the picture data (1 fastest, 12 smallest). At level 1 the largest
// corpus design's menu picture takes 7.7 KB and its 256-pixel thumbnail 8.6 KB, and
// compressing is about a tenth of the instructions of a whole kavrol-preview run; level 2
// saves another 6 % of the bytes for 5 % more instructions of the whole run, levels up to 6
// cost thumbnails 11 to 16 % of their run, level 9 triples it.
constexpr int CompressionLevel = 1;

struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Closes the chunk whose length field starts at lengthAt: fills in the length and appends
// the CRC of the type and the data.
void EndChunk(std::vector<std::uint8_t>& out, std::size_t lengthAt) {
    const std::size_t dataLength = out.size() - lengthAt - 8;
    StoreBigEndian(out.data() + lengthAt, std::uint32_t(dataLength));
    PutBigEndian(out, std::uint32_t(libdeflate_crc32(0, out.data() + lengthAt + 4, dataLength + 4)));
}

std::size_t BeginChunk(std::vector<std::uint8_t>& out, const char (&type)[5]) {
    const std::size_t lengthAt = out.size();
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), type, type + 4);
    return lengthAt;
}

// The PNG scan lines of width x height pixels, rows top-down without padding, blue, green,
// red (and straight alpha): each line is filter byte 0 (none) and the row as red, green,
// blue (and alpha). Pictures of a design are mostly background, and rows repeat the row
// above: deflate finds those matches itself, and the lines of the largest corpus design's
// pictures come out smaller unfiltered than with any of PNG's filters.
std::vector<std::uint8_t> ScanLines(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                                    std::size_t bytesPerPixel) {
    const std::size_t rowBytes = std::size_t(width) * bytesPerPixel;
    std::vector<std::uint8_t> lines((rowBytes + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* from = pixels + y * rowBytes;
        std::uint8_t* to = lines.data() + y * (rowBytes + 1);
        *to++ = 0;
        for (std::size_t x = 0; x < rowBytes; x += bytesPerPixel) {
            to[x] = from[x + 2];
            to[x + 1] = from[x + 1];
            to[x + 2] = from[x];
            if (bytesPerPixel == 4) to[x + 3] = from[x + 3];
        }
    }
    return lines;
}

// The whole PNG file of the picture (8 bits a channel, no interlacing); empty when there is
// no memory for the compressor.
std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                                    std::size_t bytesPerPixel) {
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
        libdeflate_alloc_compressor(CompressionLevel));
    if (!compressor) return {};
    const std::vector<std::uint8_t> lines = ScanLines(width, height, pixels, bytesPerPixel);
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::size_t chunk = BeginChunk(png, "IHDR");
    PutBigEndian(png, width);
    PutBigEndian(png, height);
    png.push_back(8);                            // bits a channel
    png.push_back(bytesPerPixel == 4 ? 6 : 2);  // colour type: RGB with alpha, RGB
    png.insert(png.end(), {0, 0, 0});            // deflate, adaptive filtering, no interlace
    EndChunk(png, chunk);
    chunk = BeginChunk(png, "IDAT");
    const std::size_t dataAt = png.size();
    png.resize(dataAt + libdeflate_zlib_compress_bound(compressor.get(), lines.size()));
    // The bound is never too small, so the stream always fits.
    png.resize(dataAt + libdeflate_zlib_compress(compressor.get(), lines.data(), lines.size(), png.data() + dataAt,
                                                 png.size() - dataAt));
    EndChunk(png, chunk);
    EndChunk(png, BeginChunk(png, "IEND"));
    return png;
}

// Writes width x height pixels of bytesPerPixel bytes each (3: blue, green, red; 4: and
// straight alpha), rows top-down without padding.
bool WriteRows(const Path& path, std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& pixels,
               std::size_t bytesPerPixel, std::string& reason) {
    if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height) * bytesPerPixel) {
        reason = "no picture to write";
        return false;
    }
    const std::vector<std::uint8_t> png = EncodePng(std::uint32_t(width), std::uint32_t(height), pixels.data(),
                                                    bytesPerPixel);
    if (png.empty()) {
        reason = std::strerror(ENOMEM);
        return false;
    }
    const bool written = WriteWholeFile(path, png, reason);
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
