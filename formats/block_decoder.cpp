// Expansion of the LHA-style block streams (see block_decoder.h).
//
// The Huffman codes are decoded through lookup tables on the top bits of the bit buffer (12
// bits for the literal/length code, 8 for the others); codes longer than the table continue
// in a binary tree whose nodes are numbered after the symbols of their alphabet. Nothing
// from the file is trusted: every code length, run, symbol, tree node and distance is
// checked before it is used, and every walk is bounded by the 16-bit maximum code length.
// A code given by lengths must be exactly complete, with one exception: a code without any
// symbol (all lengths 0). That one, like a single-symbol code whose symbol lies outside its
// alphabet, is a code a block may carry but never use: its table is kept full of NoSymbol,
// and the stream fails only when a symbol is decoded with it.
#include "formats/block_decoder.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace kavrol {

namespace {

constexpr int LiteralSymbols = 511;     // 0..255 literal bytes, 256..510 match lengths 3..257
constexpr int DistanceSymbols = 17;     // symbol s >= 1: 2^(s-1) plus s - 1 extra bits
constexpr int CodeLengthSymbols = 19;   // the code that carries the literal/length lengths
constexpr int LiteralTableBits = 12;
constexpr int ShortTableBits = 8;       // the code-length and the distance table
constexpr int TreeNodes = 2 * LiteralSymbols;
constexpr int MaxCodeLength = 16;
constexpr int MinMatch = 3;
// Every table entry of a code that holds no symbol of its alphabet (no lengths at all, or a
// single symbol beyond the alphabet): decoding with it is a failure.
constexpr std::uint16_t NoSymbol = 0xFFFF;

class LzhDecoder {
public:
    LzhDecoder(const PagedByteBuffer& input, std::int32_t compressedLength)
        : input_(input), compressedLeft_(compressedLength) {}

    bool Failed() const { return failure_ != LzhFailure::None; }
    LzhFailure Failure() const { return failure_; }

    void Start() {
        bitBuffer_ = 0;
        byteInHand_ = 0;
        bitsInHand_ = 0;
        Fill(16);
        symbolsLeft_ = 0;
    }

    // The next literal (0..255) or match length symbol (256..510) of the stream.
    int DecodeSymbol() {
        if (symbolsLeft_ == 0) {
            symbolsLeft_ = GetBits(16);
            ReadShortLengths(CodeLengthSymbols, 3);
            if (!Failed()) ReadLiteralLengths();
            if (!Failed()) ReadShortLengths(DistanceSymbols, -1);
            if (Failed()) return 0;
            if (symbolsLeft_ == 0) return Fail(LzhFailure::BadBlockSize);
        }
        --symbolsLeft_;
        const int c = Lookup(literalTable_.data(), LiteralTableBits, LiteralSymbols);
        if (Failed()) return 0;
        Fill(literalLengths_[std::size_t(c)]);
        return c;
    }

    // The distance of a match: how many bytes before the byte just written it starts.
    int DecodeDistance() {
        const int c = Lookup(shortTable_.data(), ShortTableBits, DistanceSymbols);
        if (Failed()) return 0;
        Fill(shortLengths_[std::size_t(c)]);
        if (c == 0) return 0;
        return (1 << (c - 1)) + GetBits(c - 1);
    }

    int Fail(LzhFailure why) {
        if (!Failed()) failure_ = why;
        return 0;
    }

private:
    // Shifts n bits (0..16) out of the bit buffer and refills it from the input, most
    // significant bit first.
    void Fill(int n) {
        bitBuffer_ = std::uint16_t(bitBuffer_ << n);
        while (n > bitsInHand_) {
            n -= bitsInHand_;
            bitBuffer_ = std::uint16_t(bitBuffer_ | (unsigned(byteInHand_) << n));
            if (compressedLeft_ > 0) {
                --compressedLeft_;
                byteInHand_ = input_.Get(inputIndex_++);
            } else {
                byteInHand_ = 0;
            }
            bitsInHand_ = 8;
        }
        bitsInHand_ -= n;
        bitBuffer_ = std::uint16_t(bitBuffer_ | (byteInHand_ >> bitsInHand_));
    }

    int GetBits(int n) {
        const int bits = int(unsigned(bitBuffer_) >> (16 - n));
        Fill(n);
        return bits;
    }

    // The symbol whose code starts at the top of the bit buffer (its bits not yet
    // consumed): the table on the top tableBits bits, then the tree on the bits below.
    int Lookup(const std::uint16_t* table, int tableBits, int symbols) {
        int c = table[bitBuffer_ >> (16 - tableBits)];
        if (c == NoSymbol) return Fail(LzhFailure::BadStream);
        for (int bit = 15 - tableBits; c >= symbols; --bit) {
            if (c >= TreeNodes || bit < 0) return Fail(LzhFailure::BadStream);
            c = ((bitBuffer_ >> bit) & 1) ? right_[std::size_t(c)] : left_[std::size_t(c)];
        }
        return c;
    }

    // A code of one symbol, sent instead of lengths: every table entry is that symbol, and
    // it takes no bits. The field is wider than the alphabet; a symbol beyond it leaves a
    // code that fails only when used.
    template <std::size_t LengthCount, std::size_t TableSize>
    void ReadSingleSymbol(int bits, int symbols, std::array<std::uint8_t, LengthCount>& lengths,
                          std::array<std::uint16_t, TableSize>& table) {
        const int c = GetBits(bits);
        lengths.fill(0);
        table.fill(c < symbols ? std::uint16_t(c) : NoSymbol);
    }

    // The code-length code (special position 3: two bits then tell how many zero lengths
    // follow the third) or the distance code (no special position).
    void ReadShortLengths(int symbols, int special) {
        const int n = GetBits(5);
        if (n == 0) {
            ReadSingleSymbol(5, symbols, shortLengths_, shortTable_);
            return;
        }
        if (n > symbols) {
            Fail(LzhFailure::BadStream);
            return;
        }
        int i = 0;
        while (i < n) {
            int c = bitBuffer_ >> 13;
            if (c == 7) {
                // Lengths of 7 and more: a run of 1 bits after the three, ended by a 0 bit.
                for (unsigned mask = 1u << 12; (mask & bitBuffer_) != 0; mask >>= 1) ++c;
                if (c > MaxCodeLength) {
                    Fail(LzhFailure::BadStream);
                    return;
                }
            }
            Fill(c < 7 ? 3 : c - 3);
            shortLengths_[std::size_t(i++)] = std::uint8_t(c);
            if (i == special) {
                for (int z = GetBits(2); z > 0 && i < symbols; --z) shortLengths_[std::size_t(i++)] = 0;
            }
        }
        while (i < symbols) shortLengths_[std::size_t(i++)] = 0;
        MakeTable(symbols, shortLengths_.data(), ShortTableBits, shortTable_.data());
    }

    void ReadLiteralLengths() {
        const int n = GetBits(9);
        if (n == 0) {
            ReadSingleSymbol(9, LiteralSymbols, literalLengths_, literalTable_);
            return;
        }
        int i = 0;
        while (i < n) {
            int c = Lookup(shortTable_.data(), ShortTableBits, CodeLengthSymbols);
            if (Failed()) return;
            Fill(shortLengths_[std::size_t(c)]);
            if (c <= 2) {
                // Runs of zero lengths: one, 3..18, or 20..531.
                const int run = c == 0 ? 1 : c == 1 ? GetBits(4) + 3 : GetBits(9) + 20;
                if (run > LiteralSymbols - i) {
                    Fail(LzhFailure::BadStream);
                    return;
                }
                std::fill_n(literalLengths_.begin() + i, run, std::uint8_t(0));
                i += run;
            } else {
                literalLengths_[std::size_t(i++)] = std::uint8_t(c - 2);
            }
        }
        std::fill(literalLengths_.begin() + i, literalLengths_.end(), std::uint8_t(0));
        MakeTable(LiteralSymbols, literalLengths_.data(), LiteralTableBits, literalTable_.data());
    }

    // Builds the lookup table (and the tree below it) of a canonical code: codes are
    // handed out in order of length, and within one length in symbol order.
    void MakeTable(int symbols, const std::uint8_t* lengths, int tableBits, std::uint16_t* table) {
        const std::uint32_t tableSize = 1u << tableBits;
        std::array<std::uint32_t, MaxCodeLength + 2> count{}, start{}, weight{};
        for (int s = 0; s < symbols; ++s) {
            if (lengths[s] > MaxCodeLength) {
                Fail(LzhFailure::BadStream);
                return;
            }
            ++count[lengths[s]];
        }
        // Code space of each length, in units of 2^-16; computed wide, so that an
        // over-full code cannot pass for a complete one by wrapping round.
        for (int k = 1; k <= MaxCodeLength; ++k) start[std::size_t(k + 1)] = start[std::size_t(k)] + (count[std::size_t(k)] << (16 - k));
        const std::uint32_t total = start[MaxCodeLength + 1];
        if (total == 0) {
            // A code without symbols: it passes, as long as nothing is decoded with it.
            std::fill_n(table, tableSize, NoSymbol);
            return;
        }
        if (total != 1u << 16) {
            Fail(LzhFailure::ErrorInTable);
            return;
        }
        const int shift = 16 - tableBits;
        for (int k = 1; k <= tableBits; ++k) {
            start[std::size_t(k)] >>= shift;
            weight[std::size_t(k)] = 1u << (tableBits - k);
        }
        for (int k = tableBits + 1; k <= MaxCodeLength; ++k) weight[std::size_t(k)] = 1u << (16 - k);
        // Entries past the short codes become tree roots: start them empty.
        const std::uint32_t firstLong = start[std::size_t(tableBits + 1)] >> shift;
        if (firstLong < tableSize) std::fill(table + firstLong, table + tableSize, std::uint16_t(0));

        int nextNode = symbols;
        for (int s = 0; s < symbols; ++s) {
            const int length = lengths[s];
            if (length == 0) continue;
            const std::uint32_t next = start[std::size_t(length)] + weight[std::size_t(length)];
            if (length <= tableBits) {
                if (next > tableSize) {
                    Fail(LzhFailure::BadTable);
                    return;
                }
                std::fill(table + start[std::size_t(length)], table + next, std::uint16_t(s));
            } else {
                const std::uint32_t code = start[std::size_t(length)];
                const std::uint32_t entry = code >> shift;
                if (entry >= tableSize) {
                    Fail(LzhFailure::BadTable);
                    return;
                }
                std::uint16_t* place = table + entry;
                std::uint32_t bits = code << tableBits;
                for (int level = length - tableBits; level > 0; --level) {
                    if (*place == 0) {
                        if (nextNode >= TreeNodes) {
                            Fail(LzhFailure::BadTable);
                            return;
                        }
                        left_[std::size_t(nextNode)] = right_[std::size_t(nextNode)] = 0;
                        *place = std::uint16_t(nextNode++);
                    } else if (*place < symbols || *place >= TreeNodes) {
                        // A shorter code already ends here: the codes overlap.
                        Fail(LzhFailure::BadTable);
                        return;
                    }
                    place = (bits & 0x8000) ? &right_[*place] : &left_[*place];
                    bits = (bits << 1) & 0xFFFF;
                }
                *place = std::uint16_t(s);
            }
            start[std::size_t(length)] = next;
        }
    }

    const PagedByteBuffer& input_;
    std::int32_t inputIndex_ = 0;
    std::int32_t compressedLeft_;
    std::uint16_t bitBuffer_ = 0;
    std::uint8_t byteInHand_ = 0;
    int bitsInHand_ = 0;
    int symbolsLeft_ = 0;
    LzhFailure failure_ = LzhFailure::None;
    std::array<std::uint8_t, LiteralSymbols> literalLengths_{};
    // The code-length code's lengths, then (once those are used) the distance code's.
    std::array<std::uint8_t, CodeLengthSymbols> shortLengths_{};
    std::array<std::uint16_t, 1u << LiteralTableBits> literalTable_{};
    std::array<std::uint16_t, 1u << ShortTableBits> shortTable_{};
    std::array<std::uint16_t, TreeNodes> left_{}, right_{};
};

// Receives the window whenever it is full (and once more at the end), never keeping more
// than the expanded length: a final match that runs past it is cut.
class WindowWriter {
public:
    WindowWriter(PagedByteBuffer& output, std::int32_t limit) : output_(output), limit_(limit) {}
    void Write(const std::uint8_t* bytes, std::int32_t count) {
        const std::int32_t n = std::min(count, limit_ - output_.Size());
        if (n > 0) output_.Append(bytes, std::size_t(n));
    }

private:
    PagedByteBuffer& output_;
    std::int32_t limit_;
};

} // namespace

bool DecodeLzhStream(std::int32_t compressedLength, const PagedByteBuffer& input, PagedByteBuffer& output,
                     std::int32_t expandedLength, LzhFailure* failure) {
    output.Clear();
    auto decoder = std::make_unique<LzhDecoder>(input, compressedLength);
    if (expandedLength > MaxExpandedLength) decoder->Fail(LzhFailure::BadStream);
    std::vector<std::uint8_t> window(std::size_t(LzhWindowSize) + 1, 0);
    WindowWriter writer(output, expandedLength);
    if (!decoder->Failed()) decoder->Start();
    std::int32_t w = 0;
    std::int64_t produced = 0;
    while (produced < expandedLength && !decoder->Failed()) {
        const int c = decoder->DecodeSymbol();
        if (decoder->Failed()) break;
        if (c < 256) {
            window[std::size_t(w++)] = std::uint8_t(c);
            ++produced;
            if (w == LzhWindowSize) {
                writer.Write(window.data(), w);
                w = 0;
            }
            continue;
        }
        const int length = c - 256 + MinMatch;
        produced += length;
        const int distance = decoder->DecodeDistance();
        if (decoder->Failed()) break;
        if (distance >= LzhWindowSize) {
            decoder->Fail(LzhFailure::BadStream);
            break;
        }
        std::int32_t p = w - distance - 1;
        if (p < 0) p += LzhWindowSize;
        for (int k = 0; k < length; ++k) {
            window[std::size_t(w++)] = window[std::size_t(p++)];
            if (p == LzhWindowSize) p = 0;
            if (w == LzhWindowSize) {
                writer.Write(window.data(), w);
                w = 0;
            }
        }
    }
    if (!decoder->Failed() && w > 0) writer.Write(window.data(), w);
    if (failure != nullptr) *failure = decoder->Failure();
    return decoder->Failed();
}

} // namespace kavrol
