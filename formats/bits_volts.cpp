// Bits & Volts .bro: a 256-byte header (design label in bytes 3..10), then 2-byte pairs.
//
// A plain pair (x, y) is a stitch by two signed bytes. The pair (0x80, n) opens a control
// sequence: n command bytes, then two more pairs holding the 16-bit little-endian x and y
// of a long jump that ends the sequence. After an odd number of command bytes the pairs go
// on at odd offsets, so the reader keeps the file offset of the next pair itself.
#include "core/stitch_file.h"
#include "formats/converters.h"

#include <cmath>
#include <cstdlib>

namespace kavrol {

namespace {

constexpr std::int64_t LabelOffset = 3;
constexpr std::size_t LabelLength = 8;
constexpr std::int64_t StitchDataOffset = 256;
// Long-jump values beyond one metre are taken as no move on that axis.
constexpr int LongestMove = 10000;
constexpr int LongestStep = 127;

constexpr std::uint8_t ControlPair = 0x80;
constexpr std::uint8_t EndCommand = 0x7E;

std::int16_t Int16(std::uint8_t low, std::uint8_t high) { return std::int16_t(std::uint16_t(low | (high << 8))); }

// A move of any length as records of at most 127 per axis, every part of the given kind
// and with the signs of the whole move.
void PutBroMove(RecordWriter& writer, int x, int y, std::uint8_t kind) {
    if (std::abs(x) > LongestMove) x = 0;
    if (std::abs(y) > LongestMove) y = 0;
    const std::uint8_t flags = std::uint8_t(kind | (y < 0 ? 0x40 : 0) | (x < 0 ? 0x20 : 0));
    int X = std::abs(x), Y = std::abs(y);
    if (X == 0 && Y == 0) {
        writer.PutRecord(flags, 0, 0);
        return;
    }
    while (X > 0 || Y > 0) {
        int dx = X, dy = Y;
        if (dx > LongestStep) {
            dx = LongestStep;
            dy = int(std::lrint(double(LongestStep) * Y / X));
        }
        if (dy > LongestStep) {
            dy = LongestStep;
            dx = int(std::lrint(double(LongestStep) * X / Y));
        }
        writer.PutRecord(flags, std::uint8_t(dy), std::uint8_t(dx));
        X -= dx;
        Y -= dy;
    }
}

struct BroState {
    bool awaitX = false;
    bool awaitY = false;
    std::int16_t x = 0;
    bool endAfterJump = false;
    bool endSeen = false;
};

void ActOnCommand(RecordWriter& writer, std::uint8_t command, BroState& state) {
    if (command == 0x01 || command == 0x03) {
        writer.PutRecord(CodeTrim, 0, 0);
    } else if (command == 0x02) {
        writer.PutRecord(CodeColourChange, 0, 0);
    } else if (command >= 0xE0 && command <= 0xE8) {
        writer.PutRecord(std::uint8_t(CodeNeedleFirst + (command - 0xE0)), 0, 0);
    } else if (command == EndCommand) {
        state.endAfterJump = true;
    }
}

} // namespace

void ConvertBro(const Path& source, const Path& output, WorkBuffer& work, bool rejectIsError, ErrorFlag& error,
                std::string& designLabel) {
    designLabel.clear();
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);

        // Zero bytes are left out wherever they stand; they do not end the label.
        std::uint8_t label[LabelLength];
        in.Seek(LabelOffset);
        const std::uint16_t labelGot = ReadBlock(in, label, std::uint16_t(LabelLength));
        for (std::size_t i = 0; i < labelGot; ++i)
            if (label[i] != 0) designLabel += char(label[i]);

        RecordWriter writer(out, work, error);
        BroState state;
        std::int64_t next = StitchDataOffset; // file offset of the next unread pair
        std::uint8_t* window = work.Source();
        for (;;) {
            in.Seek(next);
            std::size_t fill = ReadBlock(in, window, std::uint16_t(BlockSize));
            for (std::size_t at = 0; at + 1 < fill && !state.endSeen && error == 0; at += 2, next += 2) {
                const std::uint8_t p = window[at], q = window[at + 1];
                if (state.awaitX) {
                    state.x = Int16(p, q);
                    state.awaitX = false;
                    state.awaitY = true;
                } else if (state.awaitY) {
                    state.awaitY = false;
                    PutBroMove(writer, state.x, Int16(p, q), CodeJump);
                    if (state.endAfterJump) {
                        writer.PutRecord(CodeEnd, 0, 0);
                        state.endSeen = true;
                    }
                } else if (p == ControlPair) {
                    const std::size_t n = q;
                    if (at + 1 + n >= fill) {
                        // The command bytes run past the window: read again from this pair.
                        in.Seek(next);
                        fill = ReadBlock(in, window, std::uint16_t(BlockSize));
                        at = 0;
                    }
                    // A sequence cut off by the end of the file acts on the bytes it has.
                    for (std::size_t k = at + 2; k < at + 2 + n && k < fill; ++k) ActOnCommand(writer, window[k], state);
                    at += n;
                    next += std::int64_t(n);
                    state.awaitX = true;
                } else {
                    PutBroMove(writer, std::int8_t(p), std::int8_t(q), CodeStitch);
                }
            }
            if (fill < 2 || state.endSeen || error != 0) break;
        }
        if (!state.endSeen) writer.PutRecord(CodeEnd, 0, 0);
        writer.Flush();
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace kavrol
