// Pfaff .ksm: a 512-byte header, then three-byte records a, b, c with a = |y| and b = |x|
// in 0.1 mm; c bit 0x20 = y negative, bit 0x40 = x negative, c AND 0x9F the function code.
// A plain move (code 0x80) is a stitch or a jump depending on a mode that needle, colour
// and cut codes switch on and the stitch codes 0x98/0x99 switch off.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "formats/record_stream.h"

namespace kavrol {

namespace {

constexpr std::int64_t KsmRecordStart = 512;

class KsmDecoder {
public:
    explicit KsmDecoder(RecordWriter& writer) : writer_(writer) {}

    // Converts one record; returns true once the end code has been read.
    bool Convert(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
        const std::uint8_t code = c & 0x9F;
        switch (code) {
        case 0x80: Put(jumpMode_ ? CodeJump : CodeStitch, a, b, c); break;
        case 0x87: break;
        case 0x88:
            Put(CodeEnd, a, b, c);
            return true;
        case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: case 0x90:
            Put(std::uint8_t(CodeNeedleFirst + (code - 0x8B)), a, b, c); // needles 1 to 6
            jumpMode_ = true;
            break;
        case 0x93:
            writer_.PutRecord(0xE7, 0x00, 0x00);
            Put(CodeJump, a, b, c);
            jumpMode_ = true;
            break;
        case 0x97: Put(CodeJump, a, b, c); jumpMode_ = true; break;
        case 0x98: case 0x99: Put(CodeStitch, a, b, c); jumpMode_ = false; break;
        case 0x9B: Put(CodeColourChange, a, b, c); jumpMode_ = true; break;
        case 0x9D: Put(CodeNeedleFirst + 6, a, b, c); jumpMode_ = true; break; // needle 7
        case 0x9E: Put(CodeNeedleFirst + 7, a, b, c); jumpMode_ = true; break; // needle 8
        default: Put(CodeJump, a, b, c); break;
        }
        return false;
    }

private:
    // The writer adds the sign bits of zero magnitudes itself.
    void Put(std::uint8_t code, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
        writer_.PutRecord(std::uint8_t(code | (c & 0x20 ? 0x40 : 0) | (c & 0x40 ? 0x20 : 0)), a, b);
    }

    RecordWriter& writer_;
    bool jumpMode_ = true;
};

} // namespace

void ConvertKsm(const Path& source, const Path& output, WorkBuffer& work, bool rejectIsError, ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        File out(output, File::Mode::Create);
        in.Seek(KsmRecordStart);
        WriteHeaderPlaceholder(out, work, error);

        RecordWriter::Options options;
        options.SkipBlockWritesAfterError = true;
        RecordWriter writer(out, work, error, options);
        KsmDecoder decoder(writer);
        const bool endSeen = ForEachSourceRecord(in, work, error, [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
            return decoder.Convert(a, b, c);
        });
        if (!endSeen) writer.PutRecord(0xF8, 0x00, 0x00);
        writer.Flush();
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace kavrol
