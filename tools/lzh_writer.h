// A small writer of the LHA-style block streams that the block decoder expands, for tests
// and benchmarks. It does not search for matches: the caller says which literals and
// matches each block holds, and (if it wants) which code lengths the literal/length code
// uses. Codes not given are made complete and as even as possible over the symbols used.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kavrol::tools {

class LzhWriter {
public:
    // One symbol of a block: a literal byte, or a match of length 3..257 starting
    // distance + 1 bytes back (distance 0..65535).
    struct Token {
        int Length = 0; // 0 for a literal
        int Value = 0;  // the byte, or the distance
    };
    static Token Literal(std::uint8_t byte) { return {0, byte}; }
    static Token Match(int length, int distance) { return {length, distance}; }

    static constexpr int LiteralSymbols = 511;
    static constexpr int DistanceSymbols = 17;
    static constexpr int CodeLengthSymbols = 19;

    // Writes one block. literalLengths, when not empty, gives the 511 literal/length code
    // lengths; they must form a complete code covering the symbols used.
    void Block(const std::vector<Token>& tokens, const std::vector<int>& literalLengths = {}) {
        std::vector<int> literalUse(LiteralSymbols, 0), distanceUse(DistanceSymbols, 0);
        for (const Token& t : tokens) {
            if (t.Length == 0) {
                ++literalUse[std::size_t(t.Value)];
            } else {
                ++literalUse[std::size_t(t.Length - 3 + 256)];
                ++distanceUse[std::size_t(DistanceSymbol(t.Value))];
            }
        }
        std::vector<int> lLengths = literalLengths.empty() ? EvenLengths(literalUse) : literalLengths;
        std::vector<int> dLengths = EvenLengths(distanceUse);

        Put(std::uint32_t(tokens.size()), 16);
        // The literal/length lengths as code-length symbols with their extra bits.
        struct LengthToken { int Symbol, Extra, ExtraBits; };
        std::vector<LengthToken> lengthTokens;
        int sent = LiteralSymbols;
        while (sent > 0 && lLengths[std::size_t(sent - 1)] == 0) --sent;
        for (int i = 0; i < sent;) {
            if (lLengths[std::size_t(i)] != 0) {
                lengthTokens.push_back({lLengths[std::size_t(i)] + 2, 0, 0});
                ++i;
                continue;
            }
            int run = 0;
            while (i + run < sent && lLengths[std::size_t(i + run)] == 0) ++run;
            i += run;
            while (run > 0) {
                if (run >= 20) {
                    const int n = run > 531 ? 531 : run;
                    lengthTokens.push_back({2, n - 20, 9});
                    run -= n;
                } else if (run >= 3) {
                    const int n = run > 18 ? 18 : run;
                    lengthTokens.push_back({1, n - 3, 4});
                    run -= n;
                } else {
                    lengthTokens.push_back({0, 0, 0});
                    run -= 1;
                }
            }
        }
        std::vector<int> lengthUse(CodeLengthSymbols, 0);
        for (const LengthToken& t : lengthTokens) ++lengthUse[std::size_t(t.Symbol)];
        const std::vector<int> cLengths = EvenLengths(lengthUse);

        WriteShortLengths(cLengths, lengthUse, 3);
        if (sent == 0) {
            int only = 0;
            for (int s = 0; s < LiteralSymbols; ++s)
                if (literalUse[std::size_t(s)] > 0) only = s;
            Put(0, 9);
            Put(std::uint32_t(only), 9);
        } else {
            Put(std::uint32_t(sent), 9);
            const std::vector<std::uint32_t> cCodes = Codes(cLengths);
            for (const LengthToken& t : lengthTokens) {
                PutCode(cCodes, cLengths, t.Symbol);
                if (t.ExtraBits > 0) Put(std::uint32_t(t.Extra), t.ExtraBits);
            }
        }
        WriteShortLengths(dLengths, distanceUse, -1);

        const std::vector<std::uint32_t> lCodes = Codes(lLengths), dCodes = Codes(dLengths);
        for (const Token& t : tokens) {
            if (t.Length == 0) {
                PutCode(lCodes, lLengths, t.Value);
                continue;
            }
            PutCode(lCodes, lLengths, t.Length - 3 + 256);
            const int s = DistanceSymbol(t.Value);
            PutCode(dCodes, dLengths, s);
            if (s > 1) Put(std::uint32_t(t.Value - (1 << (s - 1))), s - 1);
        }
    }

    // Appends raw bits, most significant first (for hand-made and broken streams).
    void Put(std::uint32_t value, int bits) {
        for (int b = bits - 1; b >= 0; --b) {
            accumulator_ = std::uint8_t((accumulator_ << 1) | ((value >> b) & 1));
            if (++filled_ == 8) {
                bytes_.push_back(accumulator_);
                accumulator_ = 0;
                filled_ = 0;
            }
        }
    }

    // The stream so far, its last byte padded with zero bits.
    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> out = bytes_;
        if (filled_ > 0) out.push_back(std::uint8_t(accumulator_ << (8 - filled_)));
        return out;
    }

    static int DistanceSymbol(int distance) {
        int s = 0;
        while (distance >> s) ++s;
        return s;
    }

    // Lengths of a complete code over the used symbols, all within one of each other; a
    // single used symbol gets no code (it is sent in the one-symbol form).
    static std::vector<int> EvenLengths(const std::vector<int>& use) {
        std::vector<int> used;
        for (std::size_t s = 0; s < use.size(); ++s)
            if (use[s] > 0) used.push_back(int(s));
        std::vector<int> lengths(use.size(), 0);
        const int k = int(used.size());
        if (k < 2) return lengths;
        int d = 0;
        while ((1 << d) < k) ++d;
        const int shorter = (1 << d) - k; // these get d - 1 bits, the rest d bits
        for (int i = 0; i < k; ++i) lengths[std::size_t(used[std::size_t(i)])] = i < shorter ? d - 1 : d;
        return lengths;
    }

    // Canonical codes: by length, and within one length in symbol order.
    static std::vector<std::uint32_t> Codes(const std::vector<int>& lengths) {
        std::array<std::uint32_t, 18> start{};
        std::array<int, 17> count{};
        for (int l : lengths) ++count[std::size_t(l)];
        for (int k = 1; k <= 16; ++k) start[std::size_t(k + 1)] = start[std::size_t(k)] + (std::uint32_t(count[std::size_t(k)]) << (16 - k));
        std::vector<std::uint32_t> codes(lengths.size(), 0);
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            const int l = lengths[s];
            if (l == 0) continue;
            codes[s] = start[std::size_t(l)] >> (16 - l);
            start[std::size_t(l)] += 1u << (16 - l);
        }
        return codes;
    }

private:
    void PutCode(const std::vector<std::uint32_t>& codes, const std::vector<int>& lengths, int symbol) {
        Put(codes[std::size_t(symbol)], lengths[std::size_t(symbol)]);
    }

    // A code-length or distance code: in the one-symbol form when at most one symbol is
    // used, else as a count and 3-bit lengths (7 and up: 7, then ones ended by a zero).
    void WriteShortLengths(const std::vector<int>& lengths, const std::vector<int>& use, int special) {
        int n = int(lengths.size());
        while (n > 0 && lengths[std::size_t(n - 1)] == 0) --n;
        if (n == 0) {
            int only = 0;
            for (std::size_t s = 0; s < use.size(); ++s)
                if (use[s] > 0) only = int(s);
            Put(0, 5);
            Put(std::uint32_t(only), 5);
            return;
        }
        Put(std::uint32_t(n), 5);
        for (int i = 0; i < n;) {
            const int l = lengths[std::size_t(i)];
            if (l < 7) {
                Put(std::uint32_t(l), 3);
            } else {
                Put(7, 3);
                Put(((1u << (l - 7)) - 1) << 1, l - 6);
            }
            ++i;
            if (i == special) {
                int z = 0;
                while (z < 3 && i + z < n && lengths[std::size_t(i + z)] == 0) ++z;
                Put(std::uint32_t(z), 2);
                i += z;
            }
        }
    }

    std::vector<std::uint8_t> bytes_;
    std::uint8_t accumulator_ = 0;
    int filled_ = 0;
};

} // namespace kavrol::tools
