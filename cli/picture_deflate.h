// A deflate encoder made for small pictures, where speed matters more than the last byte:
// one block with the fixed Huffman codes, and matches looked for at two distances only, the
// pixel to the left and the pixel above. Flat backgrounds and repeated rows then cost a few
// bits a run; detailed parts cost about a byte a byte. Tens of microseconds for a menu
// picture, with no tables to set up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrol::cli {

// Appends the zlib stream (RFC 1950 header, one fixed-code deflate block, Adler-32) of the
// PNG scan lines in rows: each line is a filter byte and rowBytes bytes of pixels of
// pixelBytes bytes each.
void DeflatePictureRows(const std::uint8_t* rows, std::size_t size, std::size_t rowBytes, std::size_t pixelBytes,
                        std::vector<std::uint8_t>& out);

// Checksums of RFC 1950 and ISO 3309 (the PNG chunk CRC), continued from value.
std::uint32_t Adler32(const std::uint8_t* bytes, std::size_t size, std::uint32_t value = 1);
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t value = 0);

} // namespace kavrol::cli
