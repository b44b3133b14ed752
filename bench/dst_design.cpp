/*
 * Generates a synthetic stitch file of zigzag columns, identical for equal stitch counts.
 * WriteSatinDesign walks a repeating grid column by column; one local helper splits each move into
 * records, which AppendDstRecord encodes into a byte buffer, and another drains that buffer to
 * disk. The helpers share the needle position, the buffer and the running totals, so the header
 * has to enter the buffer first and the last flush has to precede the close.
 */
#include "bench/dst_design.h"
#include "tools/dst_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kavrol::bench {

namespace {

// 31-bit linear congruential generator: the same design on every run and every machine.
struct Lcg {
    std::uint32_t State = 12345;
    std::uint32_t Next() {
        State = State * 1103515245u + 12345u;
        // The shift drops the lowest bit, the least random one of such a generator. The first
        // result is 1777208127, which makes the first column 30 + 28 = 58 wide.
        return (State >> 1) & 0x7FFFFFFFu;
    }
};

constexpr int ColumnsPerRow = 20;
constexpr int Rows = 4;
constexpr int ColumnPitch = 60;  // 6 mm
constexpr int RowPitch = 330;    // 33 mm
constexpr int StitchesPerColumn = 75;
constexpr int SatinSpacing = 4;  // 0.4 mm between zigzag stitches
constexpr int ColumnsPerColour = 40;
constexpr int MaxRecordMove = 121;

} // namespace

void AppendDstRecord(std::vector<std::uint8_t>& out, int dx, int dy, DstKind kind) {
    if (dx < -MaxRecordMove || dx > MaxRecordMove || dy < -MaxRecordMove || dy > MaxRecordMove) std::abort();
    std::uint8_t record[3];
    tools::EncodeRecord(dx, dy, std::uint8_t(kind), record);
    out.insert(out.end(), record, record + 3);
}

DstDesign WriteSatinDesign(const std::filesystem::path& path, std::int64_t stitches) {
    DstDesign design;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> out(512, ' ');
    char text[64];
    int length = std::snprintf(text, sizeof text, "LA:%-16s\rST:%7lld\rCO:%3lld\r", "satin bench",
                               static_cast<long long>(stitches),
                               static_cast<long long>(stitches / (StitchesPerColumn * ColumnsPerColour)));
    std::memcpy(out.data(), text, std::size_t(length));
    out[std::size_t(length)] = 0x1A;
    auto flush = [&] {
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        design.Bytes += std::int64_t(out.size());
        out.clear();
    };

    Lcg random;
    int x = 0, y = 0; // the needle position, 0.1 mm, y upwards
    auto moveTo = [&](int tx, int ty, DstKind kind) {
        const int dx = tx - x, dy = ty - y;
        // The rounded-up division gives the fewest records that keep both axes within the limit.
        // The differences of truncated products add up exactly to dx and dy: dx = 250 takes steps
        // of 83, 83 and 84. A move of zero length writes nothing.
        const int steps = std::max((std::abs(dx) + MaxRecordMove - 1) / MaxRecordMove,
                                   (std::abs(dy) + MaxRecordMove - 1) / MaxRecordMove);
        for (int i = 1; i <= steps; ++i) {
            const int nx = x + dx * i / steps - dx * (i - 1) / steps;
            const int ny = y + dy * i / steps - dy * (i - 1) / steps;
            AppendDstRecord(out, nx - x, ny - y, kind);
            ++design.Records;
            if (out.size() >= 65536) flush();
            x = nx;
            y = ny;
        }
    };

    for (std::int64_t column = 0; design.Stitches < stitches; ++column) {
        if (column > 0 && column % ColumnsPerColour == 0) {
            AppendDstRecord(out, 0, 0, DstKind::ColourChange);
            ++design.Records;
        }
        const int cell = int(column % (ColumnsPerRow * Rows));
        const int left = (cell % ColumnsPerRow) * ColumnPitch;
        const int bottom = (cell / ColumnsPerRow) * RowPitch;
        const int width = 30 + int(random.Next() % 41);
        const bool upwards = (column / (ColumnsPerRow * Rows)) % 2 == 0;
        const int start = upwards ? bottom : bottom + StitchesPerColumn * SatinSpacing;
        moveTo(left, start, DstKind::Jump);
        for (int s = 1; s <= StitchesPerColumn && design.Stitches < stitches; ++s) {
            const int nx = (s % 2 == 1) ? left + width : left;
            const int ny = upwards ? start + s * SatinSpacing : start - s * SatinSpacing;
            // At most 70 across and 4 along, so each call writes exactly one record and the stitch
            // count matches the records.
            moveTo(nx, ny, DstKind::Stitch);
            ++design.Stitches;
        }
    }
    out.insert(out.end(), {0x00, 0x00, 0xF3});
    ++design.Records;
    flush();
    file.close();
    // Write errors stick to the stream, so one test after closing covers every flush.
    if (!file) return {};
    return design;
}

} // namespace kavrol::bench
