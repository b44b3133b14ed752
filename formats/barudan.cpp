// Barudan family (.dsb, .uxy, .dat, .t03): the records already have the stitch-file layout
// (flags, |y|, |x|) and are copied as they stand behind a header of the kind's length.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "formats/design_label.h"
#include "formats/record_stream.h"

namespace kavrol {

namespace {

std::int64_t BarudanRecordStart(std::uint8_t variant) {
    switch (variant) {
    case 6: return 256;
    case 7: return 0;
    case 9: return 12;
    default: return 512;
    }
}

// Many programs use the extension .dat. Such a file is taken for another kind when its
// second record's flag byte lacks bit 7 (always set in this family), its size is a
// multiple of 6 and its byte 5 is zero; or when neither of its first two flag bytes has
// bit 7.
bool LooksForeign(File& file) {
    std::uint8_t head[6];
    file.Seek(0);
    if (ReadBlock(file, head, sizeof head) != sizeof head) return false;
    if ((head[0] & 0x80) == 0 && (head[3] & 0x80) == 0) return true;
    return (head[3] & 0x80) == 0 && file.Size() % 6 == 0 && head[5] == 0;
}

// The other .dat layout of Barudan machines: a 256-byte header whose word at offset 2
// counts the records behind it, then records x, y, c: x and y magnitudes in 0.1 mm with
// bit 7 for a negative value (y upwards); c 0x00 ends the design, c AND 0x07 = 0x07 is a
// stitch, anything else a move without stitch. Bit 7 of c marks the ends of a thread
// section: on a stitch (0x87, the last one before a cut) the thread is cut after it; on a
// move (0x84, 0x80) it marks where sewing starts again.
constexpr std::int64_t CountedDatHeader = 256;

// The count alone can match a file of plain records by chance (the word at 2 is then the
// first record's x magnitude and the second record's flag byte), so the header must also
// be one that plain records cannot start with: bytes 0 and 3, the first two flag bytes,
// without bit 7 (so a counted file holds fewer than 0x8000 records).
bool IsCountedDat(File& file) {
    const std::int64_t size = file.Size();
    if (size < CountedDatHeader + 3 || (size - CountedDatHeader) % 3 != 0) return false;
    std::uint8_t head[4];
    file.Seek(0);
    if (ReadBlock(file, head, sizeof head) != sizeof head) return false;
    if ((head[0] & 0x80) != 0 || (head[3] & 0x80) != 0) return false;
    return std::int64_t(head[2] | head[3] << 8) == (size - CountedDatHeader) / 3;
}

// Converts one counted-.dat record; returns true at the end code.
bool ConvertCountedDatRecord(RecordWriter& writer, std::uint8_t x, std::uint8_t y, std::uint8_t c) {
    if (c == 0x00) {
        writer.PutRecord(0xF8, 0x00, 0x00);
        return true;
    }
    const std::uint8_t dx = x & 0x7F, dy = y & 0x7F;
    const std::uint8_t signs = std::uint8_t((y & 0x80 ? 0x40 : 0) | (x & 0x80 ? 0x20 : 0));
    if ((c & 0x07) == 0x07)
        writer.PutRecord(std::uint8_t(CodeStitch | signs), dy, dx);
    else if (dx != 0 || dy != 0)
        writer.PutRecord(std::uint8_t(CodeJump | signs), dy, dx);
    if ((c & 0x87) == 0x87) writer.PutRecord(0xE7, 0x00, 0x00);
    return false;
}

} // namespace

void ConvertBarudan(const Path& source, const Path& output, std::uint8_t variant, bool& foreignFile, WorkBuffer& work,
                    bool rejectIsError, ErrorFlag& error, std::string& designLabel) {
    designLabel.clear();
    foreignFile = false;
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);
        if (variant == 1) designLabel = ReadDesignLabel(in);

        const bool counted = variant == 7 && IsCountedDat(in);
        if (variant == 7 && !counted) foreignFile = LooksForeign(in);

        if (error == 0 && !foreignFile) {
            in.Seek(counted ? CountedDatHeader : BarudanRecordStart(variant));
            RecordWriter::Options options;
            // Barudan records keep their flag bytes as they are.
            options.SignZeroMagnitudes = counted;
            options.SkipBlockWritesAfterError = true;
            RecordWriter writer(out, work, error, options);
            const bool endSeen =
                ForEachSourceRecord(in, work, error, [&](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
                    if (counted) return ConvertCountedDatRecord(writer, b0, b1, b2);
                    writer.PutRecord(b0, b1, b2);
                    return CommandCode(b0) == CodeEnd;
                });
            if (!endSeen) writer.PutRecord(0xF8, 0x00, 0x00);
            writer.Flush();
        }
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace kavrol
