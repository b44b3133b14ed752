#include "tools/dst_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kavrol::tools {

namespace {

constexpr int MaxStep = 121;
constexpr std::size_t HeaderSize = 512;

// Bits of one axis for the balanced-ternary digits 1, 3, 9, 27, 81: {plus bit, minus bit}
// as (byte, mask) pairs. Byte 0: y+1 y-1 y+9 y-9 x-9 x+9 x-1 x+1 from bit 7 down; byte 1
// the same for 3 and 27; byte 2 holds 81 in bits 5..2 and the control bits.
struct DigitBits {
    int byte;
    std::uint8_t plus, minus;
};
constexpr DigitBits XDigits[5] = {{0, 0x01, 0x02}, {1, 0x01, 0x02}, {0, 0x04, 0x08}, {1, 0x04, 0x08}, {2, 0x04, 0x08}};
constexpr DigitBits YDigits[5] = {{0, 0x80, 0x40}, {1, 0x80, 0x40}, {0, 0x20, 0x10}, {1, 0x20, 0x10}, {2, 0x20, 0x10}};

void PutAxis(int value, const DigitBits (&digits)[5], std::uint8_t out[3]) {
    for (const DigitBits& d : digits) {
        int digit = ((value % 3) + 3) % 3;  // 0, 1 or 2 (2 stands for -1)
        if (digit == 1) out[d.byte] |= d.plus;
        if (digit == 2) out[d.byte] |= d.minus;
        value = (value - (digit == 2 ? -1 : digit)) / 3;
    }
}

} // namespace

void EncodeRecord(int dx, int dy, std::uint8_t control, std::uint8_t out[3]) {
    if (std::abs(dx) > MaxStep || std::abs(dy) > MaxStep) throw std::out_of_range("DST step beyond 121");
    out[0] = 0;
    out[1] = 0;
    out[2] = std::uint8_t(control | 0x03);
    PutAxis(dx, XDigits, out);
    PutAxis(dy, YDigits, out);
}

void DstDesign::Split(Point p, Kind kind) {
    const std::int64_t dx = std::int64_t(p.X) - position_.X, dy = std::int64_t(p.Y) - position_.Y;
    const std::int64_t longest = std::max(std::llabs(dx), std::llabs(dy));
    if (longest == 0) return;
    const std::int64_t parts = (longest + MaxStep - 1) / MaxStep;
    Point from = position_;
    for (std::int64_t i = 1; i <= parts; ++i) {
        // Integer steps, so the same input always gives the same records.
        Point to{std::int32_t(from.X + dx * i / parts), std::int32_t(from.Y + dy * i / parts)};
        records_.push_back({kind, std::int8_t(to.X - position_.X), std::int8_t(to.Y - position_.Y)});
        if (kind == Kind::Stitch) ++stitches_;
        position_ = to;
    }
}

void DstDesign::StitchTo(Point p) { Split(p, Kind::Stitch); }

void DstDesign::MoveTo(Point p) { Split(p, Kind::Jump); }

void DstDesign::ColourChange() { records_.push_back({Kind::ColourChange, 0, 0}); }

std::vector<std::uint8_t> DstDesign::Encode() const {
    // Extents from the start point, which is where the machine's needle stands.
    std::int32_t x = 0, y = 0, minX = 0, maxX = 0, minY = 0, maxY = 0, colourChanges = 0;
    for (const Record& r : records_) {
        x += r.dx;
        y += r.dy;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        if (r.kind == Kind::ColourChange) ++colourChanges;
    }

    // Text fields, each ending in a carriage return, then the end-of-text byte 0x1A and
    // blanks up to 512 bytes. ST counts the records after the header, the end excluded.
    char text[HeaderSize];
    int length = std::snprintf(text, sizeof text,
                               "LA:%-16.16s\rST:%7zu\rCO:%3d\r+X:%5d\r-X:%5d\r+Y:%5d\r-Y:%5d\r"
                               "AX:%c%5d\rAY:%c%5d\rMX:+%5d\rMY:+%5d\rPD:******\r",
                               label_.c_str(), std::min<std::size_t>(records_.size(), 9999999), colourChanges, maxX, -minX, maxY, -minY,
                               x < 0 ? '-' : '+', std::abs(x), y < 0 ? '-' : '+', std::abs(y), 0, 0);
    std::vector<std::uint8_t> file(HeaderSize, 0x20);
    std::copy(text, text + length, file.begin());
    file[std::size_t(length)] = 0x1A;

    file.reserve(HeaderSize + (records_.size() + 1) * 3);
    std::uint8_t bytes[3];
    for (const Record& r : records_) {
        std::uint8_t control = r.kind == Kind::Stitch ? 0x00 : r.kind == Kind::Jump ? 0x80 : 0xC0;
        EncodeRecord(r.dx, r.dy, control, bytes);
        file.insert(file.end(), bytes, bytes + 3);
    }
    const std::uint8_t end[3] = {0x00, 0x00, 0xF3};
    file.insert(file.end(), end, end + 3);
    return file;
}

} // namespace kavrol::tools
