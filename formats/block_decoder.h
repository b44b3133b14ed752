// The block decoder of the compressed Husqvarna Viking and Pfaff streams: static-Huffman
// LZSS blocks of the LHA family (the -lh5- block layout) with a 26624-byte window, 511
// literal/length symbols (lengths 3..257) and 17 distance symbols (distances up to 65535,
// of which only those inside the window are valid).
//
// Every block starts with its symbol count (16 bits), then three Huffman codes given as
// canonical code lengths: the code-length code (19 symbols), the literal/length code (511
// symbols, its lengths sent with the code-length code) and the distance code (17 symbols).
#pragma once

#include "formats/paged_buffer.h"

#include <cstdint>

namespace kavrol {

constexpr std::int32_t LzhWindowSize = 26624;

// The largest expanded length the decoder accepts: four times as many stitches as the
// largest designs hold, and small enough that a file cannot make a preview take more than
// a few megabytes per stream.
constexpr std::int32_t MaxExpandedLength = 1 << 22;

enum class LzhFailure : std::uint8_t {
    None,
    ErrorInTable, // code lengths that do not form a complete code (all lengths 0 is no
                  // failure until the code is used)
    BadTable,     // a table position or tree node beyond its limit
    BadBlockSize, // a block that announces 0 symbols
    BadStream,    // anything else a valid stream never holds: a code length or run outside
                  // its alphabet, a code in use that has no symbol (all lengths 0, or a
                  // single symbol beyond the alphabet), a distance beyond the window, or an
                  // expanded length beyond MaxExpandedLength
};

// Expands the first compressedLength bytes of input (input that runs out reads as zero
// bits) into exactly expandedLength bytes, which replace the contents of output. Returns
// true when the stream is bad; output then holds whatever was written before the failure.
bool DecodeLzhStream(std::int32_t compressedLength, const PagedByteBuffer& input, PagedByteBuffer& output,
                     std::int32_t expandedLength, LzhFailure* failure = nullptr);

} // namespace kavrol
