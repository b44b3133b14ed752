// Compucon .xxx: a 256-byte header whose bytes 252..255 give the offset at which the stitch
// data ends, then a byte stream of 2-byte pairs with 5-byte long moves among them (so pairs
// can lie at odd offsets):
//   7D x16 y16   long move, cut into steps of at most 127 per axis
//   7E x16 y16   long move, cut into steps of at most 38 per axis
//   7F 01        the next pair is a jump;  7F 03  the next pair is a trim
//   7F 08        colour change to the next colour number (1..20, then 1 again)
//   7F 09..11    colour change to colour number 1..9 (second byte - 8)
//   7F 18        end of the stitches (followed by two bytes and 7F 7F, or by zero bytes up
//                to the end of the file, where the header's offset then points)
//   p q          stitch by two signed bytes
// Displacements are in 0.1 mm with x to the right and y upwards, as in the stitch file.
#include "core/stitch_file.h"
#include "formats/converters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace kavrol {

namespace {

constexpr std::int64_t EndOffsetField = 252;
constexpr std::int64_t StitchDataOffset = 256;
constexpr std::uint8_t LongMove = 0x7D;
constexpr std::uint8_t ShortStepLongMove = 0x7E;
constexpr std::uint8_t Command = 0x7F;
constexpr std::uint8_t StitchesEnd = 0x18;
constexpr int LongestStep = 127;
constexpr int ShortestStepLimit = 38;
constexpr unsigned ColourNumbers = 20;
constexpr std::uint8_t NextColour = 0x08;
// 7F 09 to 7F 11 pick colours 1 to 9, the codes writers use. Higher codes do not follow
// that rule: 7F 18, which would be colour 16, ends the stitches, and 7F 1A, written where a
// design moves on to its thirteenth colour, is left unread like any other unknown code.
constexpr std::uint8_t LastColourCode = 0x11;

std::int16_t Int16(const std::uint8_t* at) { return std::int16_t(std::uint16_t(at[0] | (at[1] << 8))); }

struct XxxState {
    bool jumpMark = false;
    bool trimMark = false;
    bool shortStepMark = false;
    std::uint8_t colour = 1;
};

// One move as records of at most L per axis (38 after a 7E long move, else 127). A move
// that has to be cut becomes a jump from its first cut part on, the last part included.
void PutXxxMove(RecordWriter& writer, int x, int y, XxxState& state) {
    const int limit = state.shortStepMark ? ShortestStepLimit : LongestStep;
    std::uint8_t kind = state.jumpMark ? CodeJump : state.trimMark ? CodeTrim : CodeStitch;
    if (x == 0 && y == 0) {
        writer.PutRecord(kind, 0, 0);
    } else {
        const std::uint8_t signs = std::uint8_t((y < 0 ? 0x40 : 0) | (x < 0 ? 0x20 : 0));
        int X = std::abs(x), Y = std::abs(y);
        while (X > 0 || Y > 0) {
            int dx = X, dy = Y;
            if (dx > limit) {
                kind = CodeJump;
                dx = limit;
                dy = int(std::lrint(double(limit) * Y / X));
            }
            if (dy > limit) {
                kind = CodeJump;
                dy = limit;
                dx = int(std::lrint(double(limit) * X / Y));
            }
            if (dx > 0 || dy > 0) writer.PutRecord(std::uint8_t(kind | signs), std::uint8_t(dy), std::uint8_t(dx));
            X -= dx;
            Y -= dy;
        }
    }
    state.jumpMark = state.trimMark = state.shortStepMark = false;
}

void ActOnCommand(RecordWriter& writer, std::uint8_t command, XxxState& state, std::string& colourList) {
    if (command == 0x01) {
        state.jumpMark = true;
    } else if (command == 0x03) {
        state.trimMark = true;
    } else if (command >= NextColour && command <= LastColourCode) {
        state.colour =
            command == NextColour ? std::uint8_t(state.colour % ColourNumbers + 1) : std::uint8_t(command - NextColour);
        writer.PutRecord(CodeColourChange, 0, 0);
        colourList += char(state.colour);
    }
}

// Where the 7F 7F pair that closes the stitch stream lies, or the end of the file: the
// stream is walked pair by pair, over long moves and the pairs that jump and trim marks
// make plain moves. Bounded by the file: every step moves on by at least one pair.
std::int64_t EndMarkOffset(File& in) {
    std::array<std::uint8_t, 4096> chunk;
    std::int64_t offset = StitchDataOffset;
    bool marked = false;
    for (;;) {
        in.Seek(offset);
        const std::size_t got = ReadBlock(in, chunk.data(), std::uint16_t(chunk.size()));
        std::size_t at = 0;
        while (at + 1 < got) {
            const std::uint8_t p = chunk[at], q = chunk[at + 1];
            if (marked) {
                marked = false;
            } else if (p == LongMove || p == ShortStepLongMove) {
                if (at + 4 >= got) break; // read again from the long move
                at += 3;
            } else if (p == Command) {
                if (q == Command) return offset + std::int64_t(at);
                marked = q == 0x01 || q == 0x03;
            }
            at += 2;
        }
        if (at == 0) return offset + std::int64_t(got);
        offset += std::int64_t(at);
    }
}

} // namespace

// The header's offset, moved on by 256 unless the file holds 7F 7F there (a single byte at
// the very end counts as something else). Some writers leave the field empty (0) or fill
// it with stitch bytes: an offset before the stitch data or at or past the end of the file
// ends nothing, and the stream then ends at its 7F 7F pair.
std::int64_t XxxStitchDataEnd(File& design) {
    std::uint8_t field[4] = {};
    design.Seek(EndOffsetField);
    ReadBlock(design, field, sizeof field);
    const std::int32_t stored =
        std::int32_t(std::uint32_t(field[0]) | (std::uint32_t(field[1]) << 8) | (std::uint32_t(field[2]) << 16) |
                     (std::uint32_t(field[3]) << 24));
    std::int64_t end = stored;
    if (stored < StitchDataOffset || stored >= design.Size()) end = EndMarkOffset(design);
    std::uint8_t mark[2] = {};
    design.Seek(end);
    const std::uint16_t got = ReadBlock(design, mark, sizeof mark);
    if (got >= 1 && !(got == 2 && mark[0] == Command && mark[1] == Command)) end += 256;
    return end;
}

namespace {

// The hoop size class of a design reaching this far from its start point (0.1 mm).
void SetHoopCode(const TrackExtents& extents, std::uint8_t& hoopCode) {
    const std::int32_t width = 2 * std::max(-std::int32_t(extents.MinX), std::int32_t(extents.MaxX));
    const std::int32_t height = 2 * std::max(-std::int32_t(extents.MinY), std::int32_t(extents.MaxY));
    struct Hoop {
        std::uint8_t code;
        std::int32_t width, height;
    };
    static constexpr Hoop hoops[] = {{150, 550, 550}, {151, 1140, 1140}, {152, 1300, 2400}, {153, 2100, 4300},
                                     {154, 4300, 2100}};
    for (const Hoop& hoop : hoops) {
        if (width < hoop.width && height < hoop.height) {
            hoopCode = hoop.code;
            return;
        }
    }
}

} // namespace

void ConvertXxx(const Path& source, const Path& output, std::uint8_t& hoopCode, WorkBuffer& work,
                std::string& colourList, bool rejectIsError, ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);

        const std::int64_t end = XxxStitchDataEnd(in);
        XxxState state;
        colourList.assign(1, char(1));
        RecordWriter writer(out, work, error);
        std::int64_t offset = StitchDataOffset; // file offset of the next unread byte
        bool done = false;
        std::uint8_t* chunk = work.Source();
        for (;;) {
            in.Seek(offset);
            std::size_t got = ReadBlock(in, chunk, std::uint16_t(BlockSize));
            if (got == 1) got = 0;
            for (std::size_t at = 0; at + 1 < got && !done && error == 0;) {
                const std::uint8_t p = chunk[at], q = chunk[at + 1];
                bool dropRest = false;
                if (state.jumpMark || state.trimMark) {
                    PutXxxMove(writer, std::int8_t(p), std::int8_t(q), state);
                } else if (p == LongMove || p == ShortStepLongMove) {
                    if (at + 4 < got) {
                        state.shortStepMark = p == ShortStepLongMove;
                        PutXxxMove(writer, Int16(chunk + at + 1), Int16(chunk + at + 3), state);
                        at += 3;
                        offset += 3;
                    } else {
                        // Cut by the chunk: read again from the long move, unless the file
                        // ends here, in which case its first two bytes are passed over.
                        if (got == BlockSize) offset -= 2;
                        dropRest = true;
                    }
                } else if (p == Command) {
                    if (q == StitchesEnd) done = true;
                    else ActOnCommand(writer, q, state, colourList);
                } else {
                    PutXxxMove(writer, std::int8_t(p), std::int8_t(q), state);
                }
                at += 2;
                offset += 2;
                if (offset >= end) done = true;
                if (dropRest) break;
            }
            if (got == 0 || done || error != 0) break;
        }
        writer.PutRecord(CodeEnd, 0, 0);
        writer.Flush();
        out.Close();
        in.Close();
    }
    if (error != 0) {
        FinishStitchFile(output, error, rejectIsError, work);
        return;
    }
    TrackExtents extents;
    FinalizeStitchFile(output, error, true, rejectIsError, work, extents);
    if (error == 0) SetHoopCode(extents, hoopCode);
}

} // namespace kavrol
