// Toyota .10o: no header; three-byte records (control, y magnitude, x magnitude) from byte 0.
// The control byte carries the sign bits where the stitch file has them (0x40 y negative,
// 0x20 x negative); its other bits (control AND 0x9F) are Toyota's own function codes.
#include "core/stitch_file.h"
#include "formats/converters.h"

namespace kavrol {

namespace {

constexpr std::uint8_t SignBits = 0x60;

// The stitch-file flag byte of a .10o function code, or 0 for codes that write nothing.
constexpr std::uint8_t FlagsOf(std::uint8_t control) {
    switch (control & 0x9F) {
    case 0x80: return std::uint8_t(CodeStitch | (control & SignBits));
    case 0x81: return std::uint8_t(CodeTrim | (control & SignBits));
    case 0x85: return std::uint8_t(CodeColourChange | (control & SignBits));
    case 0x87: return CodeEnd;
    case 0x90: return std::uint8_t(CodeJump | (control & SignBits));
    default: return 0;
    }
}

} // namespace

void Convert10o(const Path& source, const Path& output, WorkBuffer& work, bool rejectIsError, ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);

        RecordWriter::Options options;
        options.SkipBlockWritesAfterError = true;
        RecordWriter writer(out, work, error, options);
        bool endSeen = false;
        std::uint8_t* block = work.Source();
        for (;;) {
            const std::uint16_t got = ReadBlock(in, block, std::uint16_t(BlockSize));
            for (std::size_t at = 0; at + 2 < got && !endSeen && error == 0; at += 3) {
                const std::uint8_t flags = FlagsOf(block[at]);
                if (flags == 0) continue;
                writer.PutRecord(flags, block[at + 1], block[at + 2]);
                endSeen = flags == CodeEnd;
            }
            if (got == 0 || endSeen || error != 0) break;
        }
        if (!endSeen) writer.PutRecord(CodeEnd, 0, 0);
        writer.Flush();
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace kavrol
