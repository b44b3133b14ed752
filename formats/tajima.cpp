// Tajima family (.dst, .tap, .exy, .t01): one three-byte record per move.
//
// Each axis is a balanced-ternary number spread over the three bytes:
//   b0: y+1 y-1 y+9 y-9 | x-9 x+9 x-1 x+1      (bit 7 .. bit 0)
//   b1: y+3 y-3 y+27 y-27 | x-27 x+27 x-3 x+3
//   b2: control control y+81 y-81 | x-81 x+81 1 1
// DST stores y upwards, as the stitch file does, so both axes keep their signs.
#include "formats/converters.h"
#include "preview/memory_files.h"
#include "preview/stitch_file.h"
#include "preview/two_threads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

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

// Turns DST records into stitch-file records for a Writer: a RecordWriter, or a RecordBuffer
// for the second half of a large design.
template <class Writer>
class DstDecoder {
public:
    explicit DstDecoder(Writer& writer) : writer_(writer) {}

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

    // Whether the record decodes into a record that goes straight out (not a jump, not the
    // end code): after two of them the decoder's state is those two records, whatever came
    // before, and no later record takes either back.
    static bool DecodesPlain(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
        StitchRecordBytes record;
        return b2 != 0xF3 && DecodeRecord(b0, b1, b2, record) && !IsJump(record.flags);
    }

    // Starts as if the two given source records (both DecodesPlain) had just been decoded.
    void StartAfter(const std::uint8_t* beforePrevious, const std::uint8_t* previous) {
        StitchRecordBytes record;
        DecodeRecord(beforePrevious[0], beforePrevious[1], beforePrevious[2], record);
        beforePrevious_ = record.flags;
        DecodeRecord(previous[0], previous[1], previous[2], previous_);
    }

    // Decodes one source record; returns true once the end code has been read.
    [[gnu::always_inline]] bool Decode(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
        StitchRecordBytes record;
        if (DecodeRecord(b0, b1, b2, record)) Emit(record);
        return b2 == 0xF3;
    }

    // Decodes up to count source records from `from` on, straight into the writer's staging
    // area, while they are plain: it stops before a jump or the end code, and once the staging
    // area is full. Returns how many source records it took. (Leaves zero magnitudes
    // unsigned, as the DST writer options say.)
    std::size_t DecodePlainRun(const std::uint8_t* from, std::size_t count) {
        const std::size_t room = writer_.RecordRoom();
        std::uint8_t* const begin = writer_.StagingEnd();
        std::uint8_t* out = begin;
        std::uint8_t* const full = begin + 3 * room;
        std::uint8_t previousFlags = previous_.flags, previousVertical = previous_.vertical,
                     previousHorizontal = previous_.horizontal, beforePrevious = beforePrevious_;
        std::size_t taken = 0;
        for (; taken < count && out < full; ++taken) {
            const std::uint8_t b0 = from[3 * taken], b1 = from[3 * taken + 1], b2 = from[3 * taken + 2];
            if (b2 == 0xF3) break;
            StitchRecordBytes record;
            if (!DecodeRecord(b0, b1, b2, record)) continue;
            if (IsJump(record.flags)) break;
            out[0] = record.flags;
            out[1] = record.vertical;
            out[2] = record.horizontal;
            out += 3;
            beforePrevious = previousFlags;
            previousFlags = record.flags;
            previousVertical = record.vertical;
            previousHorizontal = record.horizontal;
        }
        previous_ = StitchRecordBytes{previousFlags, previousVertical, previousHorizontal};
        beforePrevious_ = beforePrevious;
        writer_.CommitRecords(std::size_t(out - begin) / 3);
        return taken;
    }

private:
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

    [[gnu::always_inline]] void Emit(const StitchRecordBytes& record) {
        // Both rules below are about jumps: everything else goes straight out. The record is
        // kept byte by byte: copying it whole right after storing its bytes would stall.
        if (!IsJump(record.flags)) [[likely]] {
            writer_.PutRecord(record.flags, record.vertical, record.horizontal);
            beforePrevious_ = previous_.flags;
            previous_.flags = record.flags;
            previous_.vertical = record.vertical;
            previous_.horizontal = record.horizontal;
            return;
        }
        EmitAfterRules(record);
    }

    [[gnu::noinline]] void EmitAfterRules(const StitchRecordBytes record) {
        // A jump out and straight back by (13, 1) is how some machines mark a thread cut.
        if (record == CancelledJumpBack && previous_ == CancelledJumpOut) {
            writer_.RemoveLastRecord();
            Write(Trim);
            previous_ = Trim;
            return;
        }
        // A run of jumps after a stitch gets a trim in front of it.
        if (IsJump(record.flags) && IsJump(previous_.flags)) {
            switch (CommandCode(beforePrevious_)) {
            case 0x81: case 0x83: case 0x85: case 0x86: case 0x87: case 0x88: break;
            default:
                writer_.RemoveLastRecord();
                Write(Trim);
                Write(previous_);
            }
        }
        Write(record);
        beforePrevious_ = previous_.flags;
        previous_ = record;
    }

    Writer& writer_;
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

// The stitch-file records of the second half of a large design, decoded on a second
// thread: a writer for DstDecoder that keeps them in memory until the first half is written.
class RecordBuffer {
public:
    // Room for about the records expected, taken by the thread that creates the buffer (and
    // left unwritten: its pages are first touched by the thread that fills them).
    explicit RecordBuffer(std::size_t expectedRecords) { MakeRoom(3 * expectedRecords); }

    void PutRecord(std::uint8_t flags, std::uint8_t vertical, std::uint8_t horizontal) {
        MakeRoom(3);
        std::uint8_t* at = bytes_.End();
        at[0] = flags;
        at[1] = vertical;
        at[2] = horizontal;
        bytes_.Extend(3);
    }
    // A record of the first half cannot be taken back from here: noted, for the caller to
    // decode the half again after the first.
    void RemoveLastRecord() {
        if (bytes_.size() >= 3) bytes_.Resize(bytes_.size() - 3);
        else reachedBack_ = true;
    }
    std::size_t RecordRoom() {
        if (bytes_.Spare() < 3) MakeRoom(BlockSize);
        return bytes_.Spare() / 3;
    }
    std::uint8_t* StagingEnd() { return bytes_.End(); }
    void CommitRecords(std::size_t count) { bytes_.Extend(3 * count); }

    const std::uint8_t* Data() const { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    bool ReachedBack() const { return reachedBack_; }

private:
    void MakeRoom(std::size_t count) {
        if (bytes_.Spare() < count && !bytes_.Reserve(bytes_.size() + count)) throw std::bad_alloc();
    }

    FileBytes bytes_;
    bool reachedBack_ = false;
};

// Decodes source records from the file's position on, at most count of them (< 0: all),
// until the end code, reading through block (blockBytes, a whole number of records, at most
// BlockSize); returns whether the end code was read.
template <class Writer>
bool DecodeRecords(File& in, std::uint8_t* block, std::size_t blockBytes, std::int64_t count,
                   DstDecoder<Writer>& decoder, const ErrorFlag& error) {
    std::int64_t left = count < 0 ? INT64_MAX : 3 * count;
    bool endSeen = false;
    while (left > 0) {
        const std::uint16_t got = ReadBlock(in, block, std::uint16_t(std::min<std::int64_t>(left, std::int64_t(blockBytes))));
        left -= got;
        // Plain records in runs; a jump, the end code, or the record after a full staging
        // area one at a time.
        for (std::size_t at = 0; at + 2 < got && !endSeen && error == 0;) {
            at += 3 * decoder.DecodePlainRun(block + at, (got - at) / 3);
            if (at + 2 < got && error == 0) {
                endSeen = decoder.Decode(block[at], block[at + 1], block[at + 2]);
                at += 3;
            }
        }
        if (got == 0 || endSeen || error != 0) break;
    }
    return endSeen;
}

// Decodes the rest of the file from its position on; a design without an end code gets one.
template <class Writer>
void DecodeToEnd(File& in, std::uint8_t* block, std::size_t blockBytes, DstDecoder<Writer>& decoder,
                 const ErrorFlag& error) {
    if (!DecodeRecords(in, block, blockBytes, -1, decoder, error)) decoder.Decode(0x00, 0x00, 0xF3);
}

// Room for a quarter more records than the source's records: the trims the jump rules add.
std::int64_t WithTrims(std::int64_t sourceRecords) { return sourceRecords + sourceRecords / 4 + 16; }

// Where a design of `records` source records from recordStart on can be cut for two decoders:
// the first record from the middle on that follows two records that decode plainly (see
// DecodesPlain), which are copied to seed. 0 when none lies near the middle.
std::int64_t HalfwayPoint(File& in, std::int64_t recordStart, std::int64_t records, std::uint8_t (&seed)[6]) {
    constexpr std::int64_t Window = 1024;
    const std::int64_t from = std::max<std::int64_t>(records / 2 - 2, 0);
    in.Seek(recordStart + 3 * from);
    std::uint8_t window[3 * Window];
    const std::size_t got = in.Read(window, sizeof window) / 3;
    for (std::size_t k = 2; k < got; ++k) {
        const std::uint8_t* before = window + 3 * (k - 2);
        const std::uint8_t* previous = window + 3 * (k - 1);
        if (DstDecoder<RecordBuffer>::DecodesPlain(before[0], before[1], before[2]) &&
            DstDecoder<RecordBuffer>::DecodesPlain(previous[0], previous[1], previous[2])) {
            std::memcpy(seed, before, 6);
            return from + std::int64_t(k);
        }
    }
    return 0;
}

// Decodes a large design in two halves: the records from `split` on on a second thread into
// memory, appended to the output once the first half is written; a design without an end
// code gets one. False, with nothing decoded, when no second thread could be started.
bool DecodeInTwoHalves(File& in, const Path& source, std::int64_t recordStart, std::int64_t records, std::int64_t split,
                       const std::uint8_t (&seed)[6], DstDecoder<RecordWriter>& decoder, RecordWriter& writer,
                       File& out, WorkBuffer& work, ErrorFlag& error) {
    // The stitch file takes room for the whole design at once: growing while both halves
    // take memory, it would move, and again when the second half joins it. The second
    // half's memory is taken here, before its thread starts: the blocks a thread takes
    // itself come from memory of its own, which would start out without a page in it.
    out.Reserve(out.Position() + 3 * WithTrims(records));
    RecordBuffer half(std::size_t(WithTrims(records - split)));
    std::vector<std::uint8_t> secondBlock(std::min(BlockSize, 3 * std::size_t(records - split)));
    bool endSeen = false;
    const bool started = RunOnTwoThreads(
        work.Helper,
        [&] {
            in.Seek(recordStart);
            endSeen = DecodeRecords(in, work.Source(), BlockSize, split, decoder, error);
        },
        [&] {
            File own(source, File::Mode::Read);
            own.Seek(recordStart + 3 * split);
            DstDecoder<RecordBuffer> secondDecoder(half);
            secondDecoder.StartAfter(seed, seed + 3);
            const ErrorFlag none = 0;
            DecodeToEnd(own, secondBlock.data(), secondBlock.size(), secondDecoder, none);
        });
    if (!started) return false;
    if (endSeen) return true;
    if (half.ReachedBack()) {
        // Cannot happen after two plain records; should it, the half is decoded here after all.
        in.Seek(recordStart + 3 * split);
        DecodeToEnd(in, work.Source(), BlockSize, decoder, error);
        return true;
    }
    writer.Flush();
    for (std::size_t at = 0; at < half.Size() && error == 0; at += BlockSize)
        WriteBlock(out, half.Data() + at, std::uint16_t(std::min(BlockSize, half.Size() - at)), error);
    return true;
}

} // namespace

std::int64_t DstSecondHalfBytes(std::int64_t records, std::int64_t secondThreadFrom) {
    if (secondThreadFrom <= 0 || records / 2 < secondThreadFrom) return 0;
    const std::int64_t bytes = 3 * WithTrims(records - records / 2);
    return bytes <= std::int64_t(MaxSecondHalfBytes) ? bytes : 0;
}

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
        const std::int64_t recordStart = RecordStart(variant);
        in.Seek(recordStart);

        RecordWriter::Options options;
        options.SignZeroMagnitudes = false;
        options.SkipBlockWritesAfterError = true;
        RecordWriter writer(out, work, error, options);
        DstDecoder<RecordWriter> decoder(writer);
        // A large design is decoded in two halves on two threads, where a cut can be found.
        const std::int64_t records = std::max<std::int64_t>(in.Size() - recordStart, 0) / 3;
        std::uint8_t seed[6];
        const std::int64_t split =
            DstSecondHalfBytes(records, work.SecondThreadFrom) > 0 ? HalfwayPoint(in, recordStart, records, seed) : 0;
        if (split <= 0 || !DecodeInTwoHalves(in, source, recordStart, records, split, seed, decoder, writer, out, work, error)) {
            in.Seek(recordStart);
            DecodeToEnd(in, work.Source(), BlockSize, decoder, error);
        }
        writer.Flush();
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace kavrol
