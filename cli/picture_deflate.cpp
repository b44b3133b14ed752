#include "cli/picture_deflate.h"

#include <array>
#include <bit>
#include <cstring>

namespace kavrol::cli {

namespace {

// A Huffman code as the stream carries it: deflate sends codes most significant bit first
// into a least-significant-first bit stream, so they are stored reversed.
struct Code {
    std::uint32_t Bits = 0; // extra bits already in place above the code
    std::uint32_t Length = 0;
};

constexpr std::uint32_t Reversed(std::uint32_t value, std::uint32_t length) {
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < length; ++i, value >>= 1) result = (result << 1) | (value & 1);
    return result;
}

// The fixed literal/length code of RFC 1951, 3.2.6.
constexpr Code FixedLiteral(std::uint32_t symbol) {
    if (symbol < 144) return {Reversed(0x30 + symbol, 8), 8};
    if (symbol < 256) return {Reversed(0x190 + symbol - 144, 9), 9};
    if (symbol < 280) return {Reversed(symbol - 256, 7), 7};
    return {Reversed(0xC0 + symbol - 280, 8), 8};
}

constexpr std::array<std::uint16_t, 29> LengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> LengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> DistanceBase{1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                                     33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                                     1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> DistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::size_t MinMatch = 3, MaxMatch = 258, Window = 32768;

struct Tables {
    std::array<Code, 257> Literals{}; // the bytes and the end of block
    std::array<Code, MaxMatch + 1> Lengths{};
};

constexpr Tables MakeTables() {
    Tables t;
    for (std::uint32_t s = 0; s < 257; ++s) t.Literals[s] = FixedLiteral(s);
    for (std::uint32_t length = MinMatch; length <= MaxMatch; ++length) {
        std::uint32_t k = 28;
        while (LengthBase[k] > length) --k;
        const Code code = FixedLiteral(257 + k);
        t.Lengths[length] = {code.Bits | (length - LengthBase[k]) << code.Length, code.Length + LengthExtra[k]};
    }
    return t;
}

constexpr Tables FixedTables = MakeTables();

// The distance code (always 5 bits in the fixed code) with its extra bits.
Code DistanceCode(std::uint32_t distance) {
    std::uint32_t k = 29;
    while (DistanceBase[k] > distance) --k;
    return {Reversed(k, 5) | (distance - DistanceBase[k]) << 5, 5u + DistanceExtra[k]};
}

// Least significant bit first into a buffer sized for the worst case beforehand.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* to) : to_(to) {}
    // length <= 32.
    void Put(std::uint32_t bits, std::uint32_t length) {
        pending_ |= std::uint64_t(bits) << count_;
        count_ += length;
        if (count_ >= 32) {
            const std::uint32_t low = std::uint32_t(pending_);
            for (int i = 0; i < 4; ++i) *to_++ = std::uint8_t(low >> (8 * i));
            pending_ >>= 32;
            count_ -= 32;
        }
    }
    // Pads to a whole byte; returns the end of what was written.
    std::uint8_t* Finish() {
        for (; count_ > 0; count_ = count_ > 8 ? count_ - 8 : 0, pending_ >>= 8) *to_++ = std::uint8_t(pending_);
        return to_;
    }

private:
    std::uint8_t* to_;
    std::uint64_t pending_ = 0;
    std::uint32_t count_ = 0;
};

// How many bytes from at on equal those distance bytes earlier (at least distance bytes
// are before at), up to limit.
inline std::size_t MatchLength(const std::uint8_t* at, std::size_t distance, std::size_t limit) {
    std::size_t length = 0;
    while (length + 8 <= limit) {
        std::uint64_t a, b;
        std::memcpy(&a, at + length, 8);
        std::memcpy(&b, at + length - distance, 8);
        if (a != b) return length + std::size_t(std::countr_zero(a ^ b) >> 3); // little-endian loads
        length += 8;
    }
    while (length < limit && at[length] == at[length - distance]) ++length;
    return length;
}

} // namespace

void DeflatePictureRows(const std::uint8_t* rows, std::size_t size, std::size_t rowBytes, std::size_t pixelBytes,
                        std::vector<std::uint8_t>& out) {
    static_assert(std::endian::native == std::endian::little, "MatchLength reads words little-endian");
    const std::size_t start = out.size();
    // Worst case: every byte a 9-bit literal, plus the headers, the end code and the checksum.
    out.resize(start + 2 + size + size / 8 + 16);
    std::uint8_t* const header = out.data() + start;
    header[0] = 0x78; // deflate, 32 KB window
    header[1] = 0x01; // fastest; the check bits make 0x7801 a multiple of 31
    BitWriter bits(header + 2);
    bits.Put(1, 1); // the last block
    bits.Put(1, 2); // fixed codes

    const std::size_t left = pixelBytes, above = rowBytes + 1;
    const Code leftCode = DistanceCode(std::uint32_t(left));
    const bool aboveUsable = above <= Window;
    const Code aboveCode = aboveUsable ? DistanceCode(std::uint32_t(above)) : Code{};
    // Whether a match of the shortest length starts at at, distance bytes back (most tries
    // in detailed parts fail on the first byte).
    auto starts = [rows](std::size_t at, std::size_t distance) {
        return rows[at] == rows[at - distance] && rows[at + 1] == rows[at + 1 - distance] &&
               rows[at + 2] == rows[at + 2 - distance];
    };
    for (std::size_t at = 0; at < size;) {
        const std::size_t limit = size - at < MaxMatch ? size - at : MaxMatch;
        std::size_t length = 0;
        Code distance = leftCode;
        if (limit >= MinMatch) {
            if (at >= left && starts(at, left)) length = MatchLength(rows + at, left, limit);
            if (aboveUsable && at >= above && length < limit && starts(at, above)) {
                const std::size_t fromAbove = MatchLength(rows + at, above, limit);
                if (fromAbove > length) {
                    length = fromAbove;
                    distance = aboveCode;
                }
            }
        }
        if (length >= MinMatch) {
            const Code& lengthCode = FixedTables.Lengths[length];
            bits.Put(lengthCode.Bits, lengthCode.Length);
            bits.Put(distance.Bits, distance.Length);
            at += length;
        } else {
            const Code& literal = FixedTables.Literals[rows[at]];
            bits.Put(literal.Bits, literal.Length);
            ++at;
        }
    }
    bits.Put(FixedTables.Literals[256].Bits, FixedTables.Literals[256].Length);
    std::uint8_t* end = bits.Finish();
    const std::uint32_t adler = Adler32(rows, size);
    for (int i = 3; i >= 0; --i) *end++ = std::uint8_t(adler >> (8 * i));
    out.resize(std::size_t(end - out.data()));
}

std::uint32_t Adler32(const std::uint8_t* bytes, std::size_t size, std::uint32_t value) {
    constexpr std::uint32_t Modulus = 65521;
    constexpr std::size_t MaxRun = 5552; // the most bytes whose sums cannot overflow 32 bits
    constexpr std::size_t Block = 16;
    std::uint32_t a = value & 0xFFFF, b = value >> 16;
    while (size > 0) {
        std::size_t run = size < MaxRun ? size : MaxRun;
        size -= run;
        // Sixteen bytes at a time: b gains sixteen times a before them plus each byte
        // weighted by how many sums it is still in, so the bytes add up independently.
        for (; run >= Block; run -= Block, bytes += Block) {
            std::uint32_t sum = 0, weighted = 0;
            for (std::size_t i = 0; i < Block; ++i) {
                sum += bytes[i];
                weighted += std::uint32_t(Block - i) * bytes[i];
            }
            b += std::uint32_t(Block) * a + weighted;
            a += sum;
        }
        for (; run > 0; --run, ++bytes) {
            a += *bytes;
            b += a;
        }
        a %= Modulus;
        b %= Modulus;
    }
    return b << 16 | a;
}

namespace {

// Slicing by four: table k gives the CRC of a byte followed by k zero bytes, so four bytes
// are folded in with four lookups.
constexpr std::array<std::array<std::uint32_t, 256>, 4> CrcTables = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 4; ++k)
        for (std::uint32_t n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}();

} // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t value) {
    std::uint32_t c = ~value;
    for (; size >= 4; bytes += 4, size -= 4) {
        c ^= std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
             std::uint32_t(bytes[3]) << 24;
        c = CrcTables[3][c & 0xFF] ^ CrcTables[2][(c >> 8) & 0xFF] ^ CrcTables[1][(c >> 16) & 0xFF] ^
            CrcTables[0][c >> 24];
    }
    for (; size > 0; ++bytes, --size) c = CrcTables[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
    return ~c;
}

} // namespace kavrol::cli
