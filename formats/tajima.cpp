// Tajima family (.dst, .tap, .exy, .t01): one three-byte record per move.
//
// Each axis is a balanced-ternary number spread over the three bytes:
//   b0: y+1 y-1 y+9 y-9 | x-9 x+9 x-1 x+1      (bit 7 .. bit 0)
//   b1: y+3 y-3 y+27 y-27 | x-27 x+27 x-3 x+3
//   b2: control control y+81 y-81 | x-81 x+81 1 1
// DST stores y upwards, as the stitch file does, so both axes keep their signs.
#include "core/stitch_file.h"
#include "formats/converters.h"

#include <array>

namespace kavrol {

namespace {

constexpr std::uint8_t TrimFlags = 0xE7;

struct Move {
    int x = 0;
    int y = 0;
};

// What one byte contributes to x and y, per byte position (the digit weights are 1 and 9 in
// b0, 3 and 27 in b1, 81 in b2, whose other bits are not digits), packed so that one
// addition sums a record's three bytes: x + DigitLift in the low 16 bits, y + DigitLift in
// bits 16 to 25 (three lifted parts stay below 1024, so nothing carries between them). A
// byte in which the plus and the minus bit of some digit are both set is not a valid digit
// pair (pairs are bits 7/6, 5/4, 3/2, 1/0): such a b0 sets bit 26 and such a b1 bit 27.
constexpr int DigitLift = 128;
constexpr std::uint32_t InvalidPairBits = 3u << 26;

constexpr std::array<std::uint32_t, 256> DigitTable(int low, int high, bool onlyHigh, std::uint32_t invalidBit) {
    std::array<std::uint32_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        auto bit = [b](int n) { return (b >> n) & 1; };
        int y = 0, x = 0;
        if (!onlyHigh) {
            y += low * (bit(7) - bit(6));
            x += low * (bit(0) - bit(1));
        }
        y += high * (bit(5) - bit(4));
        x += high * (bit(2) - bit(3));
        const bool invalid = ((b >> 1) & b & 0x55) != 0;
        table[std::size_t(b)] = (std::uint32_t(y + DigitLift) << 16) | std::uint32_t(x + DigitLift) |
                                (invalid ? invalidBit : 0);
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> B0Digits = DigitTable(1, 9, false, 1u << 26);
constexpr std::array<std::uint32_t, 256> B1Digits = DigitTable(3, 27, false, 1u << 27);
constexpr std::array<std::uint32_t, 256> B2Digits = DigitTable(0, 81, true, 0);

// The three bytes' digits summed, with InvalidPairBits set when b0 or b1 holds an invalid pair.
std::uint32_t SumDigits(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    return B0Digits[b0] + B1Digits[b1] + B2Digits[b2];
}

Move MoveOf(std::uint32_t digits) {
    return Move{int(digits & 0xFFFF) - 3 * DigitLift, int((digits >> 16) & 0x3FF) - 3 * DigitLift};
}

struct Kind {
    std::uint8_t code;
    bool keepZeroMove;
};

// The record kind follows the whole value of b2: the control bits count only together with
// a valid pair of 81-digits and both low bits set; 0xF3 ends the design.
constexpr Kind KindOf(std::uint8_t b2) {
    if (b2 == 0xF3) return {CodeEnd, true};
    bool wellFormed = (b2 & 0x03) == 0x03 && ((b2 >> 1) & b2 & 0x14) == 0;
    if (!wellFormed) return {CodeStitch, false};
    switch (b2 >> 6) {
    case 0: return {CodeStitch, true};
    case 1: return {CodeStitch, false};
    case 2: return {CodeJump, true};
    default: return {CodeColourChange, true};
    }
}

constexpr std::array<Kind, 256> KindTable() {
    std::array<Kind, 256> table{};
    for (int b2 = 0; b2 < 256; ++b2) table[std::size_t(b2)] = KindOf(std::uint8_t(b2));
    return table;
}
constexpr std::array<Kind, 256> Kinds = KindTable();

struct StitchRecordBytes {
    std::uint8_t flags = 0, vertical = 0, horizontal = 0;
    bool operator==(const StitchRecordBytes&) const = default;
};

// Turns DST records into stitch-file records for a RecordWriter.
class DstDecoder {
public:
    explicit DstDecoder(RecordWriter& writer) : writer_(writer) {}

    // Decodes one source record; returns true once the end code has been read.
    bool Decode(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
        StitchRecordBytes record;
        if (DecodeRecord(b0, b1, b2, record)) Emit(record);
        return b2 == 0xF3;
    }

private:
    // The stitch-file record a source record decodes into; false for a record that is
    // dropped (an invalid digit pair, or a zero move of a kind that keeps none).
    static bool DecodeRecord(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, StitchRecordBytes& record) {
        const std::uint32_t digits = SumDigits(b0, b1, b2);
        if ((digits & InvalidPairBits) != 0) return false;
        const Move m = MoveOf(digits);
        const Kind kind = Kinds[b2];
        if (!kind.keepZeroMove && m.x == 0 && m.y == 0) return false;
        record = RecordOf(kind.code, m);
        return true;
    }

    static constexpr StitchRecordBytes Trim{TrimFlags, 0, 0};
    static constexpr StitchRecordBytes CancelledJumpOut{0xC1, 0x01, 0x0D}; // jump x +13, y -1
    static constexpr StitchRecordBytes CancelledJumpBack{0xA1, 0x01, 0x0D}; // jump x -13, y +1

    static bool IsJump(std::uint8_t flags) { return CommandCode(flags) == CodeJump; }

    void Write(const StitchRecordBytes& r) { writer_.PutRecord(r.flags, r.vertical, r.horizontal); }

    // The stitch-file record of a move of the given kind: a zero magnitude counts as
    // negative.
    static StitchRecordBytes RecordOf(std::uint8_t code, Move m) {
        return {std::uint8_t(code | (m.y <= 0 ? 0x40 : 0) | (m.x <= 0 ? 0x20 : 0)),
                std::uint8_t(m.y < 0 ? -m.y : m.y), std::uint8_t(m.x < 0 ? -m.x : m.x)};
    }

    // Writes the record a source record decoded into. Both rules are about jumps: everything
    // else goes straight out.
    void Emit(const StitchRecordBytes& record) {
        if (IsJump(record.flags)) [[unlikely]] {
            // A jump out and straight back by (13, 1) is how some machines mark a thread cut.
            if (record == CancelledJumpBack && previous_ == CancelledJumpOut) {
                writer_.RemoveLastRecord();
                Write(Trim);
                previous_ = Trim;
                return;
            }
            // A run of jumps after a stitch gets a trim in front of it.
            if (IsJump(previous_.flags)) {
                switch (CommandCode(beforePrevious_)) {
                case 0x81: case 0x83: case 0x85: case 0x86: case 0x87: case 0x88: break;
                default:
                    writer_.RemoveLastRecord();
                    Write(Trim);
                    Write(previous_);
                }
            }
        }
        Write(record);
        beforePrevious_ = previous_.flags;
        previous_ = record;
    }

    RecordWriter& writer_;
    StitchRecordBytes previous_{0x81, 0, 0};
    std::uint8_t beforePrevious_ = 0x81;
};

std::int64_t RecordStart(std::uint8_t variant) {
    switch (variant) {
    case 2: return 0;
    case 4: return 256;
    case 8: return 12;
    default: return 512;
    }
}

// Decodes the source records from the file's position on until the end code, reading
// through block; a design without an end code gets one.
void DecodeRecords(File& in, std::uint8_t* block, DstDecoder& decoder, const ErrorFlag& error) {
    bool endSeen = false;
    for (;;) {
        const std::uint16_t got = ReadBlock(in, block, std::uint16_t(BlockSize));
        for (std::size_t at = 0; at + 2 < got && !endSeen && error == 0; at += 3)
            endSeen = decoder.Decode(block[at], block[at + 1], block[at + 2]);
        if (got == 0 || endSeen || error != 0) break;
    }
    if (!endSeen) decoder.Decode(0x00, 0x00, 0xF3);
}

} // namespace

void ConvertDst(const Path& source, const Path& output, std::uint8_t variant, WorkBuffer& work,
                bool rejectIsError, ErrorFlag& error, std::string& designLabel) {
    designLabel.clear();
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);

        if (variant == 0) {
            in.Seek(3);
            std::uint8_t label[16];
            std::uint16_t got = ReadBlock(in, label, sizeof label);
            designLabel = CleanLabelText(std::string(reinterpret_cast<const char*>(label), got));
        }
        in.Seek(RecordStart(variant));

        RecordWriter::Options options;
        options.SignZeroMagnitudes = false;
        options.SkipBlockWritesAfterError = true;
        RecordWriter writer(out, work, error, options);
        DstDecoder decoder(writer);
        DecodeRecords(in, work.Source(), decoder, error);
        writer.Flush();
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace kavrol
