// Pfaff .pcs and its big-endian sibling .pcm: absolute needle positions in fixed point
// (x / 256 in units of 1/6 mm), 9 bytes per record: int32 x, int32 y, a kind byte. Kind 3
// is a colour record instead of a position. The header:
//
//             .pcs (little-endian)        .pcm (big-endian)
//   1         hoop byte                   hoop byte
//   2         N, uint16                   N, uint16
//   4         N colours of 4 bytes        N colours of 2 bytes
//   then      record count, uint16        record count, uint16
//   then      records                     records
//
// The colour index of a colour record is its byte 0 in .pcs and its byte 3 in .pcm. The
// needle starts at (400, 400) on hoop 2 and at (600, 575) otherwise, in 0.1 mm, y upwards.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "formats/header_fields.h"

#include <cmath>
#include <cstdlib>

namespace kavrol {

namespace {

constexpr std::size_t RecordSize = 9;
static_assert(BlockSize % RecordSize == 0, "records must never straddle two source chunks");
constexpr std::uint8_t ColourRecordKind = 3;
constexpr std::size_t MaxColourList = 255;
// A displacement beyond this on an axis is a fault in the file; that axis does not move.
constexpr std::int32_t LongestMove = 10000;

struct Layout {
    bool bigEndian;
    std::int64_t colourEntrySize;
    std::size_t colourIndexByte;
};
constexpr Layout PcsLayout{false, 4, 0};
constexpr Layout PcmLayout{true, 2, 3};

std::uint16_t Word(const Layout& layout, const std::uint8_t* b) {
    return layout.bigEndian ? std::uint16_t(b[0] << 8 | b[1]) : std::uint16_t(b[0] | b[1] << 8);
}

// 1/6 mm x 256 to 0.1 mm, in extended precision, halves to even.
std::int32_t ToTenthMm(std::int32_t fixed) {
    return std::int32_t(std::nearbyintl(static_cast<long double>(fixed) * 5.0L / 3.0L / 256.0L));
}

void PutPfaffMove(RecordWriter& writer, std::int32_t dx, std::int32_t dy) {
    if (std::abs(dx) > LongestMove) dx = 0;
    if (std::abs(dy) > LongestMove) dy = 0;
    // Only the splitting makes jumps; a move without length writes nothing.
    if (dx != 0 || dy != 0) writer.PutMove(dx, dy);
}

void ConvertPfaff(const Layout& layout, const Path& source, const Path& output, std::uint8_t& hoopCode,
                  WorkBuffer& work, std::string& colourList, bool rejectIsError, ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(source)) return;
    {
        File in(source, File::Mode::Read);
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);
        RecordWriter writer(out, work, error);

        const std::int64_t size = in.Size();
        std::uint8_t header[4];
        ReadField(in, size, 0, header, sizeof header);
        hoopCode = header[1];
        const std::int64_t countAt = 4 + layout.colourEntrySize * Word(layout, header + 2);
        std::int32_t previousX = 600, previousY = 575;
        if (hoopCode == 2) previousX = previousY = 400;
        std::uint8_t countField[2];
        ReadField(in, size, countAt, countField, sizeof countField);
        std::uint16_t remaining = Word(layout, countField);
        colourList.assign(1, '\0');

        bool first = true, stop = false;
        const std::int64_t recordsAt = countAt + 2;
        if (recordsAt < size) {
            in.Seek(recordsAt);
            std::uint8_t* block = work.Source();
            for (;;) {
                const std::uint16_t got = ReadBlock(in, block, std::uint16_t(BlockSize));
                for (std::size_t at = 0; at + 8 < got && !stop && error == 0; at += RecordSize) {
                    const std::uint8_t* record = block + at;
                    if (record[8] == ColourRecordKind) {
                        if (first) colourList.clear();
                        else writer.PutRecord(0xE8, 0, 0);
                        if (colourList.size() < MaxColourList)
                            colourList.push_back(char(record[layout.colourIndexByte]));
                    } else {
                        const std::int32_t x = ToTenthMm(layout.bigEndian ? Int32Be(record) : Int32Le(record));
                        const std::int32_t y =
                            ToTenthMm(layout.bigEndian ? Int32Be(record + 4) : Int32Le(record + 4));
                        PutPfaffMove(writer, x - previousX, y - previousY);
                        previousX = x;
                        previousY = y;
                        if (remaining > 0) --remaining;
                    }
                    first = false;
                    if (remaining == 0) stop = true;
                }
                if (got == 0 || stop || error != 0) break;
            }
        }
        writer.PutRecord(0xF8, 0, 0);
        writer.Flush();
        out.Close();
        in.Close();
    }
    FinishStitchFile(output, error, rejectIsError, work);
}

} // namespace

void ConvertPcs(const Path& source, const Path& output, std::uint8_t& hoopCode, WorkBuffer& work,
                std::string& colourList, bool rejectIsError, ErrorFlag& error) {
    ConvertPfaff(PcsLayout, source, output, hoopCode, work, colourList, rejectIsError, error);
}

void ConvertPcm(const Path& source, const Path& output, std::uint8_t& hoopCode, WorkBuffer& work,
                std::string& colourList, bool rejectIsError, ErrorFlag& error) {
    ConvertPfaff(PcmLayout, source, output, hoopCode, work, colourList, rejectIsError, error);
}

} // namespace kavrol
