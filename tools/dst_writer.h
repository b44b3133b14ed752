// Builds a design as absolute needle positions and encodes it as a Tajima DST file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrol::tools {

// A needle position in 0.1 mm, x to the right, y upwards.
struct Point {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

class DstDesign {
public:
    explicit DstDesign(std::string label) : label_(std::move(label)) {}

    // Sews to p; a stitch longer than a record can hold (121 units on an axis) becomes
    // several equal stitches.
    void StitchTo(Point p);
    // Moves to p without sewing, in jumps of at most 121 units on each axis.
    void MoveTo(Point p);
    // Stops for the next thread.
    void ColourChange();

    Point Position() const { return position_; }
    std::int64_t StitchRecords() const { return stitches_; }

    // The whole file: 512-byte header, the records, the end record 00 00 F3.
    std::vector<std::uint8_t> Encode() const;

private:
    enum class Kind : std::uint8_t { Stitch, Jump, ColourChange };
    struct Record {
        Kind kind;
        std::int8_t dx, dy;
    };
    void Split(Point p, Kind kind);

    std::string label_;
    std::vector<Record> records_;
    Point position_;
    std::int64_t stitches_ = 0;
};

// The three bytes of one record; dx and dy must lie in -121..121 (std::out_of_range
// otherwise), control holds the two kind bits of b2 in place (0x00, 0x40, 0x80, 0xC0).
void EncodeRecord(int dx, int dy, std::uint8_t control, std::uint8_t out[3]);

} // namespace kavrol::tools
