// A deterministic generator of large Tajima .dst designs for the benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kavrol::bench {

// One Tajima record: the balanced-ternary digits of dx and dy (each -121..121, 0.1 mm,
// y upwards) spread over three bytes, with the control bits of the record kind.
enum class DstKind : std::uint8_t { Stitch = 0x00, Jump = 0x80, ColourChange = 0xC0 };
void AppendDstRecord(std::vector<std::uint8_t>& out, int dx, int dy, DstKind kind);

struct DstDesign {
    std::int64_t Stitches = 0; // stitch records (jumps, colour changes and the end excluded)
    std::int64_t Records = 0;  // every record, the end record included
    std::int64_t Bytes = 0;    // file size: 512-byte header, records, end record
};

// Writes a design of satin columns (zigzags 3 to 7 mm wide at 0.4 mm spacing) laid out in
// a grid of 80 x 80 mm, with jumps between columns and a colour change every 40
// columns; the grid is stitched over and over, so every stitch count gives the same
// extents. The file is written in small blocks: generating it takes no memory that grows
// with the design. Returns all zero when the file cannot be written.
DstDesign WriteSatinDesign(const std::filesystem::path& path, std::int64_t stitches);

} // namespace kavrol::bench
