// ZSK family (.fxy, .t04, .t05, and the headerless records of a .dsz file): one three-byte
// record per move.
//
// Record a, b, c: a = |y| and b = |x| in 0.1 mm; c bit 0x20 = y negative, bit 0x40 = x
// negative; c AND 0x9F is the function code. Function codes pick needles 1..6 directly;
// code 0x93 selects needle 7 to 10 (or a plain colour change) together with the function
// code of the record after it, which it may swallow.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "formats/design_label.h"
#include "formats/record_stream.h"

namespace kavrol {

namespace {

constexpr std::uint8_t FunctionCode(std::uint8_t control) { return control & 0x9F; }

// The stitch-file flags for a displacement: bit 6 for a negative or zero y, bit 5 for a
// negative or zero x.
constexpr std::uint8_t SignedFlags(std::uint8_t code, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return std::uint8_t(code | ((c & 0x20) || a == 0 ? 0x40 : 0) | ((c & 0x40) || b == 0 ? 0x20 : 0));
}

struct ZskRecord {
    std::uint8_t a = 0, b = 0, c = 0;
};

// The record that stands for "nothing follows": a zero stitch.
constexpr ZskRecord NoRecord{0x00, 0x00, 0x80};
// The end code converted when the file stops without one.
constexpr ZskRecord EndRecord{0x00, 0x00, 0x91};

class ZskDecoder {
public:
    explicit ZskDecoder(RecordWriter& writer) : writer_(writer) {}

    // Converts one record, given the record after it; returns true when that next record
    // has been used up by this one and must be skipped.
    bool Convert(const ZskRecord& r, const ZskRecord& next) {
        const std::uint8_t code = FunctionCode(r.c);
        if (code == 0x93) return ConvertExtendedNeedle(r, FunctionCode(next.c));
        if (code >= 0x82 && code <= 0x8F) {
            // 0x82/0x83 change colour; then pairs of codes select needles 1 to 6.
            Put(r, code <= 0x83 ? CodeColourChange : std::uint8_t(CodeNeedleFirst + (code - 0x84) / 2));
            return false;
        }
        switch (code) {
        case 0x80: Put(r, CodeStitch); break;
        case 0x81: Put(r, CodeJump); break;
        case 0x90: case 0x91:
            Put(r, CodeEnd);
            endSeen_ = true;
            break;
        case 0x9B: case 0x9C: Put(r, CodeTrim); break;
        default:
            if (r.a != 0 || r.b != 0) Put(r, CodeStitch);
            break;
        }
        return false;
    }

    bool EndSeen() const { return endSeen_; }

private:
    bool ConvertExtendedNeedle(const ZskRecord& r, std::uint8_t nextCode) {
        switch (nextCode) {
        case 0x80: case 0x81: case 0x82: case 0x83: case 0x90: case 0x91: case 0x93: case 0x9B: case 0x9C:
            Put(r, CodeNeedleFirst + 6); // needle 7; the next record stands on its own
            return false;
        case 0x85: Put(r, CodeNeedleFirst + 7); return true; // needle 8
        case 0x87: Put(r, CodeNeedleFirst + 8); return true; // needle 9
        case 0x89:
            // Needle 10: the prefix record, then a colour change.
            writer_.PutRecord(CodeNeedlePrefix, 0, 0);
            Put(r, CodeColourChange);
            return true;
        default: Put(r, CodeColourChange); return true;
        }
    }

    void Put(const ZskRecord& r, std::uint8_t code) { writer_.PutRecord(SignedFlags(code, r.a, r.b, r.c), r.a, r.b); }

    RecordWriter& writer_;
    bool endSeen_ = false;
};

std::int64_t ZskRecordStart(std::uint8_t variant) {
    switch (variant) {
    case 5: return 256;
    case 10: case 11: return 12;
    default: return 0;
    }
}

RecordWriter::Options ZskWriterOptions() {
    RecordWriter::Options options;
    options.SignZeroMagnitudes = false;
    options.SkipBlockWritesAfterError = true;
    return options;
}

} // namespace

void ConvertZsk(const Path& source, const Path& output, std::uint8_t variant, WorkBuffer& work, bool rejectIsError,
                ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        const std::int64_t start = ZskRecordStart(variant);
        in.Seek(start);
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);
        const std::int64_t size = in.Size();

        RecordWriter writer(out, work, error, ZskWriterOptions());
        ZskDecoder decoder(writer);
        std::uint8_t* block = work.Source();
        std::int64_t chunkStart = start;
        for (;;) {
            const std::uint16_t got = ReadBlock(in, block, std::uint16_t(BlockSize));
            // Where the next chunk starts; a skipped record beyond this chunk moves it on.
            std::int64_t nextChunk = chunkStart + got;
            for (std::size_t at = 0; at + 2 < got && !decoder.EndSeen() && error == 0; at += 3) {
                const ZskRecord record{block[at], block[at + 1], block[at + 2]};
                const std::int64_t offset = chunkStart + std::int64_t(at);
                ZskRecord next = NoRecord;
                const bool nextInChunk = at + 5 < got;
                if (nextInChunk) {
                    next = {block[at + 3], block[at + 4], block[at + 5]};
                } else if (offset + 5 < size) {
                    std::uint8_t bytes[3];
                    in.Seek(offset + 3);
                    if (ReadBlock(in, bytes, 3) == 3) next = {bytes[0], bytes[1], bytes[2]};
                    in.Seek(nextChunk);
                }
                if (decoder.Convert(record, next)) {
                    if (nextInChunk) {
                        at += 3;
                    } else if (offset + 5 < size) {
                        // The swallowed record opens the next chunk: start reading after it.
                        nextChunk = offset + 6;
                        in.Seek(nextChunk);
                    }
                }
            }
            chunkStart = nextChunk;
            if (got == 0 || decoder.EndSeen() || error != 0) break;
        }
        if (!decoder.EndSeen()) decoder.Convert(EndRecord, NoRecord);
        writer.Flush();
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

void ExtractDszRecords(const Path& source, const Path& intermediate, WorkBuffer& work, ErrorFlag& error,
                       std::string& designLabel) {
    designLabel.clear();
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        File out(intermediate, File::Mode::Create);
        designLabel = ReadDesignLabel(in);
        in.Seek(512);

        RecordWriter writer(out, work, error, ZskWriterOptions());
        const bool endSeen = ForEachSourceRecord(in, work, error, [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
            writer.PutRecord(a, b, c);
            const std::uint8_t code = FunctionCode(c);
            return code == 0x90 || code == 0x91;
        });
        if (!endSeen) writer.PutRecord(EndRecord.a, EndRecord.b, EndRecord.c);
        writer.Flush();
        out.Close();
        in.Close();
    }
    if (error != 0) DeleteFileQuietly(intermediate);
}

} // namespace kavrol
