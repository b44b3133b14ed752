// Viking Designer 1 .shv (big-endian): a label, a preview image that is skipped, a table of
// colour blocks and the stitches as byte pairs.
//
//   86        n, the label length; the label follows at 87
//   87 + n    A, B: the image is A x ceil(B/2) bytes after 4 further bytes; when A = B = 0xFF,
//             one spare byte, W and H (16 bits each) follow and the image is W x ceil(H/2)
//             bytes after 8 further bytes
//   P         C, the number of colour blocks; 18 bytes not used
//   P + 19    C entries of 14 bytes: stitch-pair count (32 bits), colour code, 9 spare bytes
//   then      the stitch pairs to the end of the file
//
// A pair (p, q) in short mode is a move by (p, -q), both signed bytes. (0x80, 1) starts long
// mode, in which pairs are 16-bit values, x then y, each x/y couple one move (x, -y), until
// (0x80, 2); other (0x80, q) pairs do nothing. Every pair counts for the colour blocks.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "formats/husqvarna.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace kavrol {

namespace {

constexpr std::size_t MaxListLength = 255;
constexpr std::size_t BlockEntrySize = 14;
// Long-mode values beyond 1 m are taken as no move.
constexpr int MaxMove = 10000;

// The colour codes of the palette entries 0..28, in palette order.
constexpr std::array<std::uint8_t, 29> ColourCodes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 33, 34,
                                                      35, 19, 36, 20, 37, 21, 38, 22, 41, 25, 42, 26, 43, 27};

char PaletteIndexOf(std::uint8_t code) {
    const auto found = std::find(ColourCodes.begin(), ColourCodes.end(), code);
    return char(found != ColourCodes.end() ? std::uint8_t(found - ColourCodes.begin()) : code);
}

std::uint8_t ByteAt(File& in, std::int64_t at) {
    std::uint8_t b = 0;
    in.Seek(at);
    ReadBlock(in, &b, 1);
    return b;
}

// v / 2 rounded up, for negative v as well (where the division rounds towards zero, that
// is upwards already).
std::int64_t HalfRoundedUp(std::int64_t v) {
    return v >= 0 ? (v + 1) / 2 : v / 2;
}

// The offset of the colour block count, right after the skipped preview image. W and H are
// taken as signed; an offset before the start of the file counts as 0.
std::int64_t ColourCountOffset(File& in) {
    const std::int64_t n = ByteAt(in, 86);
    std::array<std::uint8_t, 7> b{};
    in.Seek(87 + n);
    ReadBlock(in, b.data(), std::uint16_t(b.size()));
    std::int64_t p;
    if (b[0] == 0xFF && b[1] == 0xFF) {
        const std::int64_t w = std::int16_t(std::uint16_t((b[3] << 8) | b[4]));
        const std::int64_t h = std::int16_t(std::uint16_t((b[5] << 8) | b[6]));
        p = 94 + n + 8 + w * HalfRoundedUp(h);
    } else {
        p = 89 + n + 4 + std::int64_t(b[0]) * HalfRoundedUp(b[1]);
    }
    return std::max<std::int64_t>(p, 0);
}

// The colour blocks, one after another as their pair counts run out. Entries past the C
// the file announces are not read (what follows the table is stitch data): the stitches
// after the last block stay in its colour.
class ColourBlocks {
public:
    ColourBlocks(std::int64_t tableOffset, std::uint32_t count, std::string& list)
        : next_(tableOffset), left_(count), list_(list) {}

    bool More() const { return left_ > 0; }

    // Reads the next entry: its colour goes to the list; gives its pair count (-1 when the
    // table has no further entry: the block then runs to the end of the stitches).
    std::int64_t Next(File& in) {
        if (left_ == 0) return -1;
        --left_;
        std::array<std::uint8_t, 5> entry{};
        in.Seek(next_);
        const std::uint16_t got = ReadBlock(in, entry.data(), std::uint16_t(entry.size()));
        next_ += BlockEntrySize;
        if (got < entry.size()) {
            left_ = 0;
            return -1;
        }
        if (list_.size() < MaxListLength) list_ += PaletteIndexOf(entry[4]);
        return std::int64_t((std::uint32_t(entry[0]) << 24) | (std::uint32_t(entry[1]) << 16) |
                            (std::uint32_t(entry[2]) << 8) | entry[3]);
    }

private:
    std::int64_t next_;
    std::uint32_t left_;
    std::string& list_;
};

// A move of any length, cut into parts of at most 127 per axis: all parts but the last
// are jumps, a zero move writes nothing.
void PutShvMove(RecordWriter& writer, std::int32_t x, std::int32_t y) {
    if (std::abs(x) > MaxMove) x = 0;
    if (std::abs(y) > MaxMove) y = 0;
    const std::uint8_t signs = std::uint8_t((y < 0 ? 0x40 : 0) | (x < 0 ? 0x20 : 0));
    std::int32_t ax = std::abs(x), ay = std::abs(y);
    while (ax > 0 || ay > 0) {
        std::uint8_t kind = CodeStitch;
        std::int32_t dx = ax, dy = ay;
        if (dx > 127) {
            kind = CodeJump;
            dx = 127;
            dy = std::int32_t(std::lrint(127.0 * ay / ax));
        }
        if (dy > 127) {
            kind = CodeJump;
            dy = 127;
            dx = std::int32_t(std::lrint(127.0 * ax / ay));
        }
        writer.PutRecord(std::uint8_t(kind | signs), std::uint8_t(dy), std::uint8_t(dx));
        ax -= dx;
        ay -= dy;
    }
}

struct PairReader {
    bool LongMode = false;
    bool XAwaited = true;
    std::int32_t PendingX = 0;

    void Pair(RecordWriter& writer, std::uint8_t p, std::uint8_t q) {
        if (p == 0x80) {
            if (q == 0x01) {
                LongMode = true;
                XAwaited = true;
            } else if (q == 0x02) {
                LongMode = false;
            }
            return;
        }
        if (!LongMode) {
            PutShvMove(writer, std::int8_t(p), -std::int32_t(std::int8_t(q)));
            return;
        }
        const std::int32_t value = std::int16_t(std::uint16_t((p << 8) | q));
        if (XAwaited) {
            PendingX = value;
        } else {
            PutShvMove(writer, PendingX, -value);
        }
        XAwaited = !XAwaited;
    }
};

} // namespace

void ConvertShv(const Path& source, const Path& output, std::uint8_t& hoopCode, WorkBuffer& work,
                std::string& colourList, bool rejectIsError, ErrorFlag& error, std::string& designLabel) {
    designLabel.clear();
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        colourList.clear();
        File in(source, File::Mode::Read);
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);

        const std::uint8_t labelLength = ByteAt(in, 86);
        std::array<char, 255> label{};
        designLabel.assign(label.data(), ReadBlock(in, reinterpret_cast<std::uint8_t*>(label.data()), labelLength));

        const std::int64_t p = ColourCountOffset(in);
        const std::uint8_t blockCount = ByteAt(in, p);
        ColourBlocks blocks(p + 19, blockCount, colourList);
        std::int64_t blockPairs = blocks.Next(in);
        std::int64_t position = p + 19 + std::int64_t(BlockEntrySize) * blockCount;

        RecordWriter writer(out, work, error);
        PairReader pairs;
        std::int64_t counter = 0;
        std::uint8_t* chunk = work.Source();
        while (error == 0) {
            in.Seek(position);
            const std::uint16_t got = ReadBlock(in, chunk, std::uint16_t(BlockSize));
            if (got == 0) break;
            position += got;
            for (std::size_t i = 0; i + 1 < got && error == 0; i += 2) {
                if (counter == blockPairs && blocks.More()) {
                    writer.PutRecord(CodeColourChange, 0, 0);
                    blockPairs = blocks.Next(in);
                    counter = 0;
                }
                pairs.Pair(writer, chunk[i], chunk[i + 1]);
                ++counter;
            }
        }
        writer.PutRecord(0xF8, 0, 0);
        writer.Flush();
        out.Close();
        in.Close();
    }
    FinishWithHoopCode(output, HusVariant, rejectIsError, work, error, hoopCode);
}

} // namespace kavrol
