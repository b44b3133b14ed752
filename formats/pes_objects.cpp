// Brother .pes object blocks: the stitches of the PES section itself, read when a .pes file
// has no usable PEC block.
//
// The section is a chain of embroidery-object blocks. The first begins right after the
// first "CSewSeg" in the file; every following one is introduced by a 64-byte block header
// whose second and last bytes are 0x80. Each block carries a translation (tx, ty, float32)
// in front of its segments:
//   first block:      tx at S0 - 41, ty at S0 - 37 (S0 = just past "CSewSeg")
//   following block:  tx at G - 30,  ty at G - 26  (G = just past its 64-byte header)
// A block is a sequence of 4-byte groups:
//   segment header 1  marker (uint16, high byte 0x8?), kind (uint16, low byte 1 = jump)
//   segment header 2  colour index (uint16), coordinate count n (uint16)
//   n coordinates     x (int16), y (int16), absolute within the block, y growing downwards
// The marker of the block's first segment is not in the file: the two bytes in front of
// the block take its place. After the last coordinate come 2 bytes and 4 bytes per colour
// of the block, then the next block's header. No block is looked for beyond the PEC offset
// of the PES header (int32 at 8).
#include "core/stitch_file.h"
#include "formats/converters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kavrol {

namespace {

constexpr char SegmentMarker[] = "CSewSeg";
constexpr std::int64_t SegmentMarkerLength = sizeof SegmentMarker - 1;
constexpr std::int64_t BlockHeaderSize = 64;
// The finalizer rejects a design wider or higher than this; once the points written span
// more, nothing that follows can save it.
constexpr int SizeLimit = 10000;

// Reads count bytes at a position into destination; what lies beyond the end of the file
// reads as zero. Returns the number of bytes that came from the file.
std::size_t ReadAt(File& in, std::int64_t at, std::uint8_t* destination, std::uint16_t count) {
    std::memset(destination, 0, count);
    in.Seek(at);
    return ReadBlock(in, destination, count);
}

std::uint32_t UInt32At(const std::uint8_t* b) {
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
           (std::uint32_t(b[3]) << 24);
}

std::uint16_t UInt16At(const std::uint8_t* b) { return std::uint16_t(b[0] | (b[1] << 8)); }

float Float32At(const std::uint8_t* b) {
    const std::uint32_t bits = UInt32At(b);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The position just past the first "CSewSeg" of the file, or -1 when there is none.
std::int64_t FindSegmentMarker(File& in, WorkBuffer& work) {
    std::uint8_t* chunk = work.Source();
    std::int64_t taken = 0;
    std::int64_t matched = 0;
    in.Seek(0);
    for (;;) {
        const std::uint16_t got = ReadBlock(in, chunk, std::uint16_t(BlockSize));
        for (std::uint16_t i = 0; i < got; ++i) {
            const char c = char(chunk[i]);
            ++taken;
            // 'C' occurs in the marker only at its start, so a failed partial match can
            // only restart at the byte that broke it.
            if (c == SegmentMarker[matched]) {
                if (++matched == SegmentMarkerLength) return taken;
            } else {
                matched = c == SegmentMarker[0] ? 1 : 0;
            }
        }
        if (got == 0) return -1;
    }
}

// rnd(value) (halves to even) in 16-bit two's complement, as the coordinates are kept.
// False when the value is not a number (infinite or NaN).
bool RoundToInt16(float value, std::int16_t& result) {
    if (!std::isfinite(value)) return false;
    const double rounded = std::nearbyint(double(value));
    // From 2^39 on, a float is a whole multiple of 2^16: its low 16 bits are 0.
    if (std::fabs(rounded) >= 0x1p39) {
        result = 0;
        return true;
    }
    result = std::int16_t(std::uint16_t(std::uint64_t(std::int64_t(rounded)) & 0xFFFF));
    return true;
}

struct Point {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// Walks the block chain and writes the stitch records; one instance per conversion.
//
// Within a chain of segments the first coordinate of a segment repeats the point where the
// segment before it ended, and it is skipped when the needle is already there. It is a
// point of the design where it is not (after a jump segment, whose positions are never
// written, or at a block or colour that starts elsewhere), and the needle moves to it.
class ObjectBlockReader {
public:
    ObjectBlockReader(File& in, RecordWriter& writer, WorkBuffer& work, std::string& colourList, ErrorFlag& error)
        : in_(in), writer_(writer), work_(work), colourList_(colourList), error_(error) {}

    void Run(std::int64_t firstBlock, std::int64_t pecOffset) {
        s_ = firstBlock;
        std::uint8_t translation[8];
        ReadAt(in_, std::max<std::int64_t>(s_, 41) - 41, translation, sizeof translation);
        bool firstBlockOfFile = true;
        bool ended = false;
        // Every block moves S on by more than 64 bytes and needs a byte of the file just in
        // front of its start, so the chain is bounded by the file size.
        while (!ended && !tooLarge_ && error_ == 0) {
            if (!RoundToInt16(Float32At(translation), tx_) || !RoundToInt16(Float32At(translation + 4), ty_)) {
                error_ = 1;
                break;
            }
            ReadSegments(firstBlockOfFile);
            ended = !NextBlock(pecOffset, translation);
            firstBlockOfFile = false;
        }
    }

private:
    void ReadSegments(bool firstBlockOfFile) {
        blockStop_ = false;
        segmentEnd_ = 0;
        jumpMove_ = false;
        jumpSegment_ = false;
        skipFirst_ = false;
        firstSegmentOfBlock_ = true;
        coloursInBlock_ = 1;
        s_ = std::max<std::int64_t>(s_ - 2, 0);
        in_.Seek(s_);
        std::uint8_t* chunk = work_.Source();
        bool firstChunk = true;
        // Following blocks are usually small: their chunks start small and grow (chunk
        // boundaries mean nothing there, every size is a whole number of groups).
        std::size_t chunkSize = firstBlockOfFile ? BlockSize : 1024;
        for (;;) {
            const std::uint16_t got = ReadBlock(in_, chunk, std::uint16_t(chunkSize));
            chunkSize = std::min(chunkSize * 2, BlockSize);
            // The two bytes in front of the block stand for the marker of its first segment
            // header; in the first block of the file every chunk starts so until the design
            // has its start position.
            if (firstChunk || (firstBlockOfFile && !started_)) {
                chunk[0] = 0x03;
                chunk[1] = 0x80;
            }
            firstChunk = false;
            for (std::size_t at = 0; at + 3 < got && !blockStop_ && error_ == 0; at += 4) {
                TakeGroup(chunk + at);
                s_ += 4;
            }
            if (got == 0 || blockStop_ || error_ != 0) break;
        }
    }

    void TakeGroup(const std::uint8_t* g) {
        if ((g[1] & 0xF0) == 0x80) {
            headerPending_ = true;
            jumpSegment_ = g[2] == 1;
            if (jumpSegment_) jumpMove_ = true;
        } else if (headerPending_) {
            headerPending_ = false;
            TakeSegmentHeader(UInt16At(g), UInt16At(g + 2));
        } else if (s_ == segmentEnd_) {
            blockStop_ = true;
        } else {
            TakeCoordinate(std::int16_t(UInt16At(g)), std::int16_t(UInt16At(g + 2)));
        }
    }

    void TakeSegmentHeader(std::uint16_t colour, std::uint16_t count) {
        if (!colourTaken_) {
            colour_ = colour;
            colourList_.push_back(char(colour & 0xFF));
            colourTaken_ = true;
        }
        segmentEnd_ = s_ + 4 + 4 * std::int64_t(count);
        if (colour != colour_) {
            writer_.PutRecord(0xE8, 0x00, 0x00);
            colour_ = colour;
            colourList_.push_back(char(colour & 0xFF));
            // The block's colour table lists the colours of its own segments: a change
            // against the block before is its first colour, not an extra one.
            if (!firstSegmentOfBlock_) ++coloursInBlock_;
        }
        firstSegmentOfBlock_ = false;
        skipFirst_ = true;
    }

    void TakeCoordinate(std::int16_t x, std::int16_t y) {
        const Point at{std::int16_t(tx_ + x), std::int16_t(-y - ty_)};
        if (jumpSegment_) {
            // Not written: the move to the next stitch segment is the jump. A jump in front
            // of the first stitches starts from wherever the machine was; the design does
            // not begin there.
            skipFirst_ = false;
        } else if (!started_) {
            // The design starts at the first coordinate of its first stitch segment.
            previous_ = at;
            start_ = at;
            started_ = true;
            skipFirst_ = false;
            jumpMove_ = false;
        } else {
            const bool repeat = skipFirst_ && at.x == previous_.x && at.y == previous_.y;
            skipFirst_ = false;
            if (!repeat) {
                writer_.JumpState = jumpMove_;
                writer_.PutMove(int(at.x) - previous_.x, int(at.y) - previous_.y);
                previous_ = at;
                jumpMove_ = false;
                Measure(at);
            }
        }
    }

    // The span of the points written, exact (the moves between them are not wrapped).
    void Measure(const Point& at) {
        const int x = int(at.x) - start_.x, y = int(at.y) - start_.y;
        minX_ = std::min(minX_, x);
        maxX_ = std::max(maxX_, x);
        minY_ = std::min(minY_, y);
        maxY_ = std::max(maxY_, y);
        if (maxX_ - minX_ > SizeLimit || maxY_ - minY_ > SizeLimit) {
            tooLarge_ = true;
            blockStop_ = true;
        }
    }

    // Steps over the colour table and the next block header, taking the next block's
    // translation from it; false when the chain ends (beyond the PEC offset, or a
    // separator byte that is missing or not 0x80).
    bool NextBlock(std::int64_t pecOffset, std::uint8_t (&translation)[8]) {
        s_ += 4 * std::int64_t(coloursInBlock_) - 2;
        if (s_ + 1 > pecOffset) return false;
        std::uint8_t header[BlockHeaderSize];
        const std::size_t got = ReadAt(in_, s_, header, std::uint16_t(BlockHeaderSize));
        if (got < 2 || header[1] != 0x80) return false;
        s_ += BlockHeaderSize;
        if (s_ > pecOffset || got < std::size_t(BlockHeaderSize) || header[BlockHeaderSize - 1] != 0x80) return false;
        std::memcpy(translation, header + BlockHeaderSize - 30, sizeof translation);
        return true;
    }

    File& in_;
    RecordWriter& writer_;
    WorkBuffer& work_;
    std::string& colourList_;
    ErrorFlag& error_;

    std::int64_t s_ = 0; // file position of the group being read
    std::int16_t tx_ = 0, ty_ = 0;
    bool started_ = false;     // the design has its start position
    bool tooLarge_ = false;    // the design can only be rejected
    bool colourTaken_ = false; // the design's first colour is in the list
    bool blockStop_ = false;
    bool headerPending_ = false;
    bool jumpSegment_ = false;
    bool skipFirst_ = false;
    bool jumpMove_ = false;
    bool firstSegmentOfBlock_ = true;
    std::int64_t segmentEnd_ = 0;
    std::uint16_t colour_ = 0;
    std::int64_t coloursInBlock_ = 1;
    Point previous_;
    Point start_;
    int minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
};

} // namespace

void ConvertPesObjects(const Path& source, const Path& output, WorkBuffer& work, std::string& colourList,
                       bool rejectIsError, ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        const std::int64_t firstBlock = FindSegmentMarker(in, work);
        if (firstBlock < 0) {
            // Nothing to convert. A file left under the output name is not this design: it
            // must not be finalized in its place.
            in.Close();
            DeleteFileQuietly(output);
        } else {
            std::uint8_t pecOffsetBytes[4];
            ReadAt(in, 8, pecOffsetBytes, sizeof pecOffsetBytes);
            const std::int64_t pecOffset = std::int32_t(UInt32At(pecOffsetBytes));

            File out(output, File::Mode::Create);
            WriteHeaderPlaceholder(out, work, error);
            colourList.clear();

            RecordWriter writer(out, work, error);
            ObjectBlockReader(in, writer, work, colourList, error).Run(firstBlock, pecOffset);
            writer.JumpState = false;
            writer.PutRecord(0xF8, 0x00, 0x00);
            writer.Flush();
            out.Close();
            in.Close();
        }
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace kavrol
