// libFuzzer target: raw streams straight into the block decoder.
//
// Input layout: bytes 0..2 the expanded length (little-endian, 24 bits, so up to 16 MiB,
// past the decoder's own limit), byte 3 how the compressed length relates to the stream
// (0: the stream's size, 1: shorter by the value of byte 4, 2: longer by it, 3: 0), then the
// stream.
#include "formats/block_decoder.h"
#include "formats/paged_buffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::int32_t expanded = std::int32_t(data[0] | (data[1] << 8) | (data[2] << 16));
    const std::size_t streamSize = size - 5;
    std::int32_t compressed = std::int32_t(streamSize);
    switch (data[3] & 3) {
    case 1: compressed -= data[4]; break;
    case 2: compressed += data[4]; break;
    case 3: compressed = 0; break;
    default: break;
    }
    kavrol::PagedByteBuffer input;
    input.Append(data + 5, streamSize);
    kavrol::PagedByteBuffer output;
    kavrol::LzhFailure failure = kavrol::LzhFailure::None;
    const bool failed = kavrol::DecodeLzhStream(compressed, input, output, expanded, &failure);
    // A stream that decodes gives exactly the expanded length; a failure names its reason.
    if (!failed && output.Size() != (expanded > 0 ? expanded : 0)) {
        std::fprintf(stderr, "decoded %d bytes of %d\n", output.Size(), expanded);
        std::abort();
    }
    if (failed != (failure != kavrol::LzhFailure::None)) std::abort();
    if (output.Size() > kavrol::MaxExpandedLength) std::abort();
    return 0;
}
