// Husqvarna Viking .hus and Pfaff .vip: three separately compressed streams (commands, x
// moves, y moves) of one byte per stitch each, behind a small header.
//
// Header (little-endian): 0 signature, 4 N stitches (the expanded length of each stream),
// 8 C colours, 12..19 the extents as two pairs (A1, B1, A2, B2: each pair around the start
// point), 20/24/28 the starts of the command, x and y streams (each runs to the next, the y
// stream to the end of the file), 32 the design name in 10 bytes (.hus), 42 the colour
// numbers in 16-bit words (.hus) or the position of the name block (.vip).
#include "formats/husqvarna.h"
#include "core/stitch_file.h"
#include "formats/block_decoder.h"
#include "formats/converters.h"
#include "formats/paged_buffer.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kavrol {

namespace {

constexpr std::size_t HeaderSize = 42;
constexpr std::size_t MaxListLength = 255;
constexpr std::size_t MaxLabelLength = 255;
// Records are staged from the start of the work buffer and written 19200 at a time.
constexpr std::size_t StagingBytes = 57600;

std::int32_t Int32At(const std::uint8_t* p) {
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                        (std::uint32_t(p[3]) << 24));
}
std::int16_t Int16At(const std::uint8_t* p) { return std::int16_t(std::uint16_t(p[0] | (p[1] << 8))); }

struct Header {
    std::int32_t Stitches = 0;
    std::int32_t Colours = 0;
    std::int16_t A1 = 0, B1 = 0, A2 = 0, B2 = 0;
    std::array<std::int32_t, 3> StreamStart{};
    std::array<std::uint8_t, 10> Name{};
};

Header ParseHeader(const std::uint8_t* h) {
    Header header;
    header.Stitches = Int32At(h + 4);
    header.Colours = Int32At(h + 8);
    header.A1 = Int16At(h + 12);
    header.B1 = Int16At(h + 14);
    header.A2 = Int16At(h + 16);
    header.B2 = Int16At(h + 18);
    for (std::size_t s = 0; s < 3; ++s) header.StreamStart[s] = Int32At(h + 20 + 4 * s);
    std::copy(h + 32, h + 42, header.Name.begin());
    return header;
}

// Each pair of extents lies around the start point and spans at most 1 m.
bool HeaderIsSound(const Header& h, std::int64_t fileSize) {
    const auto& start = h.StreamStart;
    return h.Stitches > 0 && h.Stitches <= MaxExpandedLength && start[0] > 0 && start[1] > start[0] &&
           start[2] > start[1] && fileSize > start[2] && std::abs(h.A1 - h.A2) <= 10000 &&
           std::abs(h.B1 - h.B2) <= 10000 && std::int32_t(h.A1) * h.A2 <= 0 && std::int32_t(h.B1) * h.B2 <= 0 &&
           h.Stitches > h.Colours;
}

// .vip: the name block at the position stored at 42: a 32-bit count L, then L - 1 16-bit
// units whose low bytes are the characters; the name ends at the first unprintable one.
std::string VipName(File& in, std::int64_t fileSize) {
    std::string name;
    std::uint8_t word[4];
    in.Seek(42);
    if (ReadBlock(in, word, 4) < 4) return name;
    const std::int32_t position = Int32At(word);
    if (position <= 0 || position >= fileSize) return name;
    in.Seek(position);
    if (ReadBlock(in, word, 4) < 4) return name;
    const std::int32_t count = Int32At(word);
    if (count < 2 || count > 256) return name;
    for (std::int32_t k = 0; k < count - 1 && name.size() < MaxLabelLength; ++k) {
        if (ReadBlock(in, word, 2) == 0) break;
        if (word[0] < 32 || word[0] > 126) break;
        name += char(word[0]);
    }
    return name;
}

// .hus: the low byte of each colour number from 42, as far as the list holds them.
std::string HusColourList(File& in, std::int32_t colours) {
    std::string list;
    const std::size_t wanted = std::size_t(std::clamp<std::int32_t>(colours, 0, std::int32_t(MaxListLength)));
    std::array<std::uint8_t, 2 * MaxListLength> words{};
    in.Seek(42);
    const std::size_t got = ReadBlock(in, words.data(), std::uint16_t(2 * wanted)) / 2;
    for (std::size_t k = 0; k < got; ++k) list += char(words[2 * k]);
    return list;
}

// Reads a compressed stream into a buffer: no more of it than the expansion can use (a
// stream never needs more than two bytes per byte it expands to, plus its block headers),
// so that a file that lies about its streams cannot make us hold all of it.
void ReadStream(File& in, std::int32_t start, std::int64_t size, std::int32_t expanded, WorkBuffer& work,
                PagedByteBuffer& stream) {
    const std::int64_t useful = 2 * std::int64_t(expanded) + 65536;
    std::int64_t left = std::min(size, useful);
    in.Seek(start);
    while (left > 0) {
        const std::uint16_t want = std::uint16_t(std::min<std::int64_t>(left, PagedByteBuffer::PageSize));
        const std::uint16_t got = ReadBlock(in, work.Source(), want);
        if (got == 0) break;
        stream.Append(work.Source(), got);
        left -= got;
    }
}

std::uint8_t CodeOf(std::uint8_t command) {
    if (command == 0x80) return CodeStitch;
    if (command == 0x84) return CodeColourChange;
    return CodeJump;
}

// One record per stitch; the signs are set for zero moves too, and -128 gives 128.
void WriteRecords(const std::array<PagedByteBuffer, 3>& streams, RecordWriter& writer, ErrorFlag& error) {
    const PagedByteBuffer& commands = streams[0];
    for (std::size_t p = 0; p < commands.PageCount() && error == 0; ++p) {
        const std::uint8_t* c = commands.PageData(p);
        const std::uint8_t* xs = streams[1].PageData(p);
        const std::uint8_t* ys = streams[2].PageData(p);
        const std::int32_t fill = commands.PageFill(p);
        for (std::int32_t i = 0; i < fill && error == 0; ++i) {
            const int x = std::int8_t(xs[i]), y = std::int8_t(ys[i]);
            const std::uint8_t flags = std::uint8_t(CodeOf(c[i]) | (y <= 0 ? 0x40 : 0) | (x <= 0 ? 0x20 : 0));
            writer.PutRecord(flags, std::uint8_t(std::abs(y)), std::uint8_t(std::abs(x)));
        }
    }
}

} // namespace

std::uint8_t HusVipHoopCode(std::uint8_t variant, std::int32_t width, std::int32_t height) {
    struct Hoop {
        std::int32_t Width, Height;
        std::uint8_t Code;
    };
    static constexpr Hoop HusHoops[] = {{1000, 1000, 255}, {1010, 1710, 247}, {1710, 1010, 248}, {1510, 2410, 253},
                                        {2410, 1510, 252}, {1510, 3610, 246}, {3610, 1510, 245}};
    static constexpr Hoop VipHoops[] = {{800, 800, 2}, {1200, 1150, 3}, {1400, 2250, 183}, {2250, 1400, 182}};
    const bool vip = variant == VipVariant;
    auto match = [&](const auto& hoops) -> int {
        for (const Hoop& hoop : hoops)
            if (width <= hoop.Width && height <= hoop.Height) return hoop.Code;
        return -1;
    };
    const int code = vip ? match(VipHoops) : match(HusHoops);
    if (code >= 0) return std::uint8_t(code);
    // Larger than every hoop: the long hoop of its orientation.
    if (vip) return height >= width ? 183 : 182;
    return height >= width ? 246 : 245;
}

std::uint8_t HusVipHoopCode(std::uint8_t variant, const TrackExtents& e) {
    const std::int32_t width = std::max(2 * std::int32_t(e.MaxX), -2 * std::int32_t(e.MinX));
    const std::int32_t height = std::max(2 * std::int32_t(e.MaxY), -2 * std::int32_t(e.MinY));
    return HusVipHoopCode(variant, width, height);
}

void FinishWithHoopCode(const Path& output, std::uint8_t variant, bool rejectIsError, WorkBuffer& work,
                        ErrorFlag& error, std::uint8_t& hoopCode) {
    if (error != 0) {
        DeleteFileQuietly(output);
        return;
    }
    TrackExtents extents;
    FinalizeStitchFile(output, error, true, rejectIsError, work, extents);
    hoopCode = HusVipHoopCode(variant, extents);
}

void ConvertHusVip(const Path& source, const Path& output, std::uint8_t variant, std::string& designLabel,
                   ErrorFlag& error, bool rejectIsError, std::string& colourList, WorkBuffer& work,
                   std::uint8_t& hoopCode) {
    designLabel.clear();
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        colourList.clear();
        const std::int64_t fileSize = in.Size();
        std::array<std::uint8_t, HeaderSize> bytes{};
        const std::uint16_t got = ReadBlock(in, bytes.data(), std::uint16_t(HeaderSize));
        const Header header = ParseHeader(bytes.data());
        if (got < HeaderSize || !HeaderIsSound(header, fileSize)) {
            DeleteFileQuietly(output);
            in.Close();
        } else {
            if (variant == VipVariant) {
                designLabel = VipName(in, fileSize);
            } else {
                const auto end = std::find(header.Name.begin(), header.Name.end(), std::uint8_t(0));
                designLabel.assign(header.Name.begin(), end);
                colourList = HusColourList(in, header.Colours);
            }

            std::array<PagedByteBuffer, 3> streams;
            bool decoded = true;
            for (std::size_t s = 0; s < 3 && decoded; ++s) {
                const std::int64_t end = s < 2 ? header.StreamStart[s + 1] : fileSize;
                const std::int64_t size = end - header.StreamStart[s];
                PagedByteBuffer compressed;
                ReadStream(in, header.StreamStart[s], size, header.Stitches, work, compressed);
                decoded = !DecodeLzhStream(std::int32_t(std::min<std::int64_t>(size, compressed.Size())), compressed,
                                           streams[s], header.Stitches);
            }
            if (decoded) {
                File out(output, File::Mode::Create);
                WriteHeaderPlaceholder(out, work, error);
                RecordWriter::Options options;
                options.SignZeroMagnitudes = false;
                options.StagingOffset = 0;
                options.StagingSize = StagingBytes;
                RecordWriter writer(out, work, error, options);
                WriteRecords(streams, writer, error);
                writer.PutRecord(CodeEnd, 0, 0);
                writer.Flush();
                out.Close();
            } else {
                DeleteFileQuietly(output);
            }
            in.Close();
        }
    }
    FinishWithHoopCode(output, variant, rejectIsError, work, error, hoopCode);
}

} // namespace kavrol
