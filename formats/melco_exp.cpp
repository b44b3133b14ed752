// Melco .exp and Data-Stitch .stx: two-byte records (x, y), signed bytes in 0.1 mm with y
// upwards, read to the end of the file (the format has no end code). The record 80 q is an
// escape: it writes nothing itself but marks the next move:
//
//   q = 01                colour change
//   q = 02, 04, 06        jump
//   q = 03, 05, ... 0F    needle 1 .. 7
//   q = 80                trim, when the next move is exactly (7, 0)
//
// Marks pending together are combined in one flag byte. A design that selects one needle
// for all its colour changes had plain colour changes written as needle codes; they are
// turned back into colour changes at the end.
//
// .stx files carry such a stream at the position stored at byte 20 (int32, a negative
// value counts as 0).
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "formats/header_fields.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace kavrol {

namespace {

constexpr std::uint8_t StxVariant = 17;
constexpr std::int64_t StxOffsetField = 20;
// The clean-up rewrites the records in chunks of the whole of both work-buffer halves.
constexpr std::size_t CleanUpChunk = 2 * BlockSize;
// The colour-change escapes: 01 (plain) and 03 .. 0F (needles 1 to 7), kind = q.
constexpr int ColourKinds = 8;
constexpr int KindIndex(std::uint8_t q) { return q / 2; } // 01 -> 0, 03 -> 1, ... 0F -> 7

class ExpDecoder {
public:
    explicit ExpDecoder(RecordWriter& writer) : writer_(writer) {}

    void Pair(std::uint8_t p, std::uint8_t q) {
        if (p == 0x80) {
            Mark(q);
            return;
        }
        std::uint8_t flags = 0x80;
        for (int kind = 0; kind < ColourKinds; ++kind) {
            if (!colourMarks_[std::size_t(kind)]) continue;
            flags |= std::uint8_t(0x88 + kind);
            colourMarks_[std::size_t(kind)] = false;
            usedKinds_[std::size_t(kind)] = true;
        }
        if (jumpMark_) flags |= 0x81;
        jumpMark_ = false;
        int x = std::int8_t(p), y = std::int8_t(q);
        if (trimMark_) {
            trimMark_ = false;
            if (x == 7 && y == 0) {
                flags |= 0x87;
                x = y = 0;
            }
        }
        if (x <= 0) flags |= 0x20;
        if (y <= 0) flags |= 0x40;
        writer_.PutRecord(flags, std::uint8_t(y < 0 ? -y : y), std::uint8_t(x < 0 ? -x : x));
    }

    // Exactly one kind of colour change was used, and it is a needle code.
    bool SingleNeedle() const { return usedKinds_.count() == 1 && !usedKinds_[0]; }

private:
    void Mark(std::uint8_t q) {
        switch (q) {
        case 0x01: case 0x03: case 0x05: case 0x07: case 0x09: case 0x0B: case 0x0D: case 0x0F:
            colourMarks_[std::size_t(KindIndex(q))] = true;
            break;
        case 0x02: case 0x04: case 0x06: jumpMark_ = true; break;
        case 0x80: trimMark_ = true; break;
        default: break;
        }
    }

    RecordWriter& writer_;
    std::array<bool, ColourKinds> colourMarks_{};
    std::bitset<ColourKinds> usedKinds_;
    bool jumpMark_ = false;
    bool trimMark_ = false;
};

// Rewrites every needle-select record (0x89 .. 0x8F) of a written output as a plain colour
// change, up to the end record.
void NeedlesToColourChanges(File& out, WorkBuffer& work, ErrorFlag& error) {
    std::uint8_t* chunk = work.Bytes.data();
    std::int64_t position = StitchHeaderSize;
    bool endSeen = false;
    while (!endSeen && error == 0) {
        out.Seek(position);
        const std::uint16_t got = ReadBlock(out, chunk, std::uint16_t(CleanUpChunk));
        if (got == 0) break;
        for (std::size_t at = 0; at + 2 < got; at += 3) {
            const std::uint8_t code = chunk[at] & 0x9F;
            if (code >= 0x89 && code <= 0x8F) chunk[at] = std::uint8_t((chunk[at] & 0x60) | 0x88);
            if (code == CodeEnd) endSeen = true;
        }
        out.Seek(position);
        WriteBlock(out, chunk, got, error);
        position += got;
    }
}

} // namespace

void ConvertExp(const Path& source, const Path& output, std::uint8_t variant, WorkBuffer& work, bool rejectIsError,
                ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        const std::int64_t size = in.Size();
        std::int64_t start = 0;
        if (variant == StxVariant) {
            // A file too short to hold the field is read from byte 0.
            std::uint8_t field[4];
            if (ReadField(in, size, StxOffsetField, field, sizeof field)) start = std::max(Int32Le(field), 0);
        }
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);

        RecordWriter::Options options;
        options.SignZeroMagnitudes = false;
        options.SkipBlockWritesAfterError = true;
        RecordWriter writer(out, work, error, options);
        ExpDecoder decoder(writer);
        if (start < size) {
            in.Seek(start);
            std::uint8_t* block = work.Source();
            for (;;) {
                const std::uint16_t got = ReadBlock(in, block, std::uint16_t(BlockSize));
                for (std::size_t at = 0; at + 1 < got && error == 0; at += 2) decoder.Pair(block[at], block[at + 1]);
                if (got == 0 || error != 0) break;
            }
        }
        writer.PutRecord(0xF8, 0, 0);
        writer.Flush();
        if (decoder.SingleNeedle()) NeedlesToColourChanges(out, work, error);
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace kavrol
