// Barudan family (.dsb, .uxy, .dat, .t03): the records already have the stitch-file layout
// (flags, |y|, |x|) and are copied as they stand behind a header of the kind's length.
#include "formats/converters.h"
#include "formats/design_label.h"
#include "preview/stitch_file.h"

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
// multiple of 6 and its byte 5 is zero.
bool LooksForeign(File& file) {
    std::uint8_t head[6];
    file.Seek(0);
    if (ReadBlock(file, head, sizeof head) != sizeof head) return false;
    return (head[3] & 0x80) == 0 && file.Size() % 6 == 0 && head[5] == 0;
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
        if (variant == 7) foreignFile = LooksForeign(in);

        if (error == 0 && !foreignFile) {
            in.Seek(BarudanRecordStart(variant));
            RecordWriter::Options options;
            options.SignZeroMagnitudes = false;
            options.SkipBlockWritesAfterError = true;
            RecordWriter writer(out, work, error, options);
            bool endSeen = false;
            std::uint8_t* block = work.Source();
            for (;;) {
                const std::uint16_t got = ReadBlock(in, block, std::uint16_t(BlockSize));
                for (std::size_t at = 0; at + 2 < got && !endSeen && error == 0; at += 3) {
                    writer.PutRecord(block[at], block[at + 1], block[at + 2]);
                    endSeen = CommandCode(block[at]) == CodeEnd;
                }
                if (got == 0 || endSeen || error != 0) break;
            }
            if (!endSeen) writer.PutRecord(0xF8, 0x00, 0x00);
            writer.Flush();
        }
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace kavrol
