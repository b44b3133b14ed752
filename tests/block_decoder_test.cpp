// The paged byte buffer and the block decoder, on streams the test writes itself with the
// small stream writer of tools/, and on hand-made broken streams.
#include "formats/block_decoder.h"
#include "formats/paged_buffer.h"
#include "tools/lzh_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kavrol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tools::LzhWriter;
using Tokens = std::vector<LzhWriter::Token>;

PagedByteBuffer BufferOf(const Bytes& bytes) {
    PagedByteBuffer buffer;
    buffer.Append(bytes.data(), bytes.size());
    return buffer;
}

Bytes BytesOf(const PagedByteBuffer& buffer) {
    Bytes bytes;
    for (std::int32_t i = 0; i < buffer.Size(); ++i) bytes.push_back(buffer.Get(i));
    return bytes;
}

// What the tokens expand to: each match copies forward from distance + 1 bytes back
// (reaching before the start reads zeros, as the decoder's fresh window does).
void Expand(const Tokens& tokens, Bytes& out) {
    for (const LzhWriter::Token& t : tokens) {
        if (t.Length == 0) {
            out.push_back(std::uint8_t(t.Value));
            continue;
        }
        for (int k = 0; k < t.Length; ++k) {
            const std::int64_t from = std::int64_t(out.size()) - t.Value - 1;
            out.push_back(from >= 0 ? out[std::size_t(from)] : 0);
        }
    }
}

struct Decoded {
    bool Failed = false;
    LzhFailure Failure = LzhFailure::None;
    Bytes Output;
};

Decoded Decode(const Bytes& stream, std::int32_t expanded, std::int32_t compressed = -1) {
    const PagedByteBuffer input = BufferOf(stream);
    PagedByteBuffer output;
    Decoded d;
    d.Failed = DecodeLzhStream(compressed < 0 ? std::int32_t(stream.size()) : compressed, input, output, expanded,
                               &d.Failure);
    d.Output = BytesOf(output);
    return d;
}

Tokens RandomLiterals(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Tokens tokens;
    for (std::size_t i = 0; i < count; ++i) tokens.push_back(LzhWriter::Literal(std::uint8_t(random())));
    return tokens;
}

TEST(PagedByteBuffer, PagesMeetAtTheirBoundaryAndForeignIndicesReadZero) {
    Bytes bytes(3 * PagedByteBuffer::PageSize + 5);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + i / 26624);
    PagedByteBuffer buffer;
    // In uneven pieces, so that appends straddle page ends.
    for (std::size_t at = 0; at < bytes.size(); at += 10007)
        buffer.Append(bytes.data() + at, std::min<std::size_t>(10007, bytes.size() - at));
    ASSERT_EQ(buffer.Size(), std::int32_t(bytes.size()));
    EXPECT_EQ(buffer.PageCount(), 4u);
    EXPECT_EQ(buffer.PageFill(3), 5);
    EXPECT_EQ(buffer.Get(26623), bytes[26623]);
    EXPECT_EQ(buffer.Get(26624), bytes[26624]);
    EXPECT_EQ(buffer.PageData(1)[0], bytes[26624]);
    // Backwards from the last page to the first, as a cursor-free walk.
    EXPECT_EQ(buffer.Get(std::int32_t(bytes.size()) - 1), bytes.back());
    EXPECT_EQ(buffer.Get(0), bytes[0]);
    EXPECT_EQ(BytesOf(buffer), bytes);
    buffer.Set(26624, 0xAB);
    EXPECT_EQ(buffer.Get(26624), 0xAB);
    for (std::int32_t outside : {-1, std::int32_t(bytes.size()), 4 * 26624, INT32_MIN, INT32_MAX}) {
        buffer.Set(outside, 0xCD);
        EXPECT_EQ(buffer.Get(outside), 0) << outside;
    }
}

TEST(BlockDecoder, ExpandsWhatTheWriterWrote) {
    struct Case {
        const char* Name;
        std::vector<Tokens> Blocks;
    };
    // A window's worth of varied bytes, then a match of the oldest bytes it still holds.
    Tokens farthest = RandomLiterals(LzhWindowSize, 1);
    farthest.push_back(LzhWriter::Match(10, LzhWindowSize - 1));
    farthest.push_back(LzhWriter::Match(257, LzhWindowSize - 1));
    const std::vector<Case> cases = {
        {"literals only", {RandomLiterals(300, 2)}},
        {"one literal repeated: the code has a single symbol and takes no bits",
         {Tokens(40, LzhWriter::Literal('q'))}},
        {"distance 0 repeats the byte just written", {{LzhWriter::Literal('x'), LzhWriter::Match(5, 0)}}},
        {"longest match, overlapping its source",
         {{LzhWriter::Literal('a'), LzhWriter::Literal('b'), LzhWriter::Match(257, 1), LzhWriter::Match(257, 0)}}},
        {"match at the largest distance", {farthest}},
        {"two blocks", {RandomLiterals(100, 3), {LzhWriter::Match(50, 99), LzhWriter::Literal(7)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LzhWriter writer;
        Bytes expected;
        for (const Tokens& block : c.Blocks) {
            writer.Block(block);
            Expand(block, expected);
        }
        const Decoded d = Decode(writer.Bytes(), std::int32_t(expected.size()));
        ASSERT_FALSE(d.Failed) << int(d.Failure);
        EXPECT_EQ(d.Output, expected);
    }
}

TEST(BlockDecoder, WalksTheTreeForCodesLongerThanTheTable) {
    // A complete code of lengths 1, 2, ..., 15, 16, 16 over 17 literals: the last five
    // literal codes are longer than the 12-bit table.
    std::vector<int> lengths(LzhWriter::LiteralSymbols, 0);
    Tokens tokens;
    for (int s = 0; s < 17; ++s) {
        lengths[std::size_t('A' + s)] = s < 16 ? s + 1 : 16;
        tokens.push_back(LzhWriter::Literal(std::uint8_t('A' + s)));
    }
    for (int s = 16; s >= 0; --s) tokens.push_back(LzhWriter::Literal(std::uint8_t('A' + s)));
    LzhWriter writer;
    writer.Block(tokens, lengths);
    Bytes expected;
    Expand(tokens, expected);
    const Decoded d = Decode(writer.Bytes(), std::int32_t(expected.size()));
    ASSERT_FALSE(d.Failed) << int(d.Failure);
    EXPECT_EQ(d.Output, expected);
}

TEST(BlockDecoder, SpansSeveralWindowsAndMatchesAcrossTheirEnds) {
    std::mt19937 random(4);
    LzhWriter writer;
    Bytes expected;
    for (int block = 0; block < 12; ++block) {
        Tokens tokens;
        for (int i = 0; i < 3000; ++i) {
            if (expected.size() + tokens.size() < 300 || random() % 3 == 0) {
                tokens.push_back(LzhWriter::Literal(std::uint8_t(random() % 40)));
            } else {
                const int length = 3 + int(random() % 255);
                const int distance = int(random() % std::min<std::uint32_t>(LzhWindowSize, 20000));
                tokens.push_back(LzhWriter::Match(length, distance));
            }
        }
        writer.Block(tokens);
        Expand(tokens, expected);
    }
    ASSERT_GT(expected.size(), 4u * LzhWindowSize);
    const Decoded d = Decode(writer.Bytes(), std::int32_t(expected.size()));
    ASSERT_FALSE(d.Failed) << int(d.Failure);
    EXPECT_EQ(d.Output, expected);
}

TEST(BlockDecoder, StopsAtTheExpandedLength) {
    LzhWriter writer;
    const Tokens tokens = {LzhWriter::Literal('a'), LzhWriter::Match(257, 0)};
    writer.Block(tokens);
    // The final match runs past the expanded length: the rest of it is dropped.
    const Decoded cut = Decode(writer.Bytes(), 100);
    ASSERT_FALSE(cut.Failed);
    EXPECT_EQ(cut.Output, Bytes(100, 'a'));
    // Nothing to produce: nothing is decoded.
    const Decoded none = Decode(writer.Bytes(), 0);
    EXPECT_FALSE(none.Failed);
    EXPECT_TRUE(none.Output.empty());
    // More than the stream holds: the input runs out, reads as zero bits and the next
    // block announces 0 symbols.
    const Decoded more = Decode(writer.Bytes(), 300);
    EXPECT_TRUE(more.Failed);
    EXPECT_EQ(more.Failure, LzhFailure::BadBlockSize);
    // A compressed length shorter than the buffer hides the rest of it.
    const Decoded hidden = Decode(writer.Bytes(), 258, 2);
    EXPECT_TRUE(hidden.Failed);
}

// Hand-made block starts: a symbol count, then code lengths as the bits give them.
Bytes Bits(std::initializer_list<std::pair<std::uint32_t, int>> fields) {
    LzhWriter writer;
    for (auto [value, bits] : fields) writer.Put(value, bits);
    // Plenty of zero bytes behind, so that nothing fails for want of input.
    Bytes bytes = writer.Bytes();
    bytes.resize(bytes.size() + 64, 0);
    return bytes;
}

TEST(BlockDecoder, RejectsBrokenStreams) {
    struct Case {
        const char* Name;
        Bytes Stream;
        LzhFailure Failure;
    };
    LzhWriter emptyBlock;
    emptyBlock.Block({});
    LzhWriter tooFar;
    tooFar.Block({LzhWriter::Literal(1), LzhWriter::Match(3, LzhWindowSize)});
    const std::vector<Case> cases = {
        {"a block of 0 symbols", emptyBlock.Bytes(), LzhFailure::BadBlockSize},
        {"code-length code lengths 1, 2, 0: not complete",
         Bits({{1, 16}, {3, 5}, {1, 3}, {2, 3}, {0, 3}, {0, 2}}), LzhFailure::ErrorInTable},
        {"code-length code lengths 1, 1, 1, 1: over-full by exactly one whole code",
         Bits({{1, 16}, {4, 5}, {1, 3}, {1, 3}, {1, 3}, {0, 2}, {1, 3}}), LzhFailure::ErrorInTable},
        {"a code length of 20", Bits({{1, 16}, {1, 5}, {7, 3}, {0x1FFF, 13}}), LzhFailure::BadStream},
        {"more code-length lengths than symbols", Bits({{1, 16}, {20, 5}}), LzhFailure::BadStream},
        {"single literal symbol 511 of 511", Bits({{1, 16}, {0, 5}, {0, 5}, {0, 9}, {511, 9}}),
         LzhFailure::BadStream},
        {"a zero run past the 511 literal lengths",
         Bits({{1, 16}, {0, 5}, {2, 5}, {511, 9}, {492, 9}}), LzhFailure::BadStream},
        {"an empty literal code in use", Bits({{1, 16}, {0, 5}, {2, 5}, {511, 9}, {491, 9}, {0, 5}, {0, 5}}),
         LzhFailure::BadStream},
        {"a distance beyond the window", tooFar.Bytes(), LzhFailure::BadStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Decoded d = Decode(c.Stream, 1000);
        EXPECT_TRUE(d.Failed);
        EXPECT_EQ(d.Failure, c.Failure);
    }
}

TEST(BlockDecoder, KeepsCodesWithoutSymbolsUntilTheyAreUsed) {
    // A hand-made block of two symbols between two written blocks. Its codes are sent in
    // the one-symbol form (a count of 0, then the symbol) or as lengths; a code with no
    // symbol of its alphabet (a single symbol beyond it, or lengths all 0) is no fault as
    // long as the block decodes nothing with it.
    struct Case {
        const char* Name;
        std::vector<std::pair<std::uint32_t, int>> Fields;
        bool Fails;
    };
    const std::vector<Case> cases = {
        {"single code-length symbol 25 of 19, the literal code in the one-symbol form",
         {{2, 16}, {0, 5}, {25, 5}, {0, 9}, {'z', 9}, {0, 5}, {0, 5}}, false},
        {"single code-length symbol 25 of 19, the literal lengths sent with it",
         {{2, 16}, {0, 5}, {25, 5}, {1, 9}}, true},
        {"code-length lengths all 0, the literal code in the one-symbol form",
         {{2, 16}, {3, 5}, {0, 3}, {0, 3}, {0, 3}, {0, 2}, {0, 9}, {'z', 9}, {0, 5}, {0, 5}}, false},
        {"single distance symbol 31 of 17 in a block of literals",
         {{2, 16}, {0, 5}, {0, 5}, {0, 9}, {'z', 9}, {0, 5}, {31, 5}}, false},
        {"single distance symbol 17 of 17 in a block of matches",
         {{2, 16}, {0, 5}, {0, 5}, {0, 9}, {256, 9}, {0, 5}, {17, 5}}, true},
        {"distance lengths all 0 in a block of literals",
         {{2, 16}, {0, 5}, {0, 5}, {0, 9}, {'z', 9}, {1, 5}, {0, 3}}, false},
        {"distance lengths all 0 in a block of matches",
         {{2, 16}, {0, 5}, {0, 5}, {0, 9}, {256, 9}, {1, 5}, {0, 3}}, true},
    };
    const Tokens before = RandomLiterals(300, 5), after = RandomLiterals(100, 6);
    Bytes expected;
    Expand(before, expected);
    expected.insert(expected.end(), {'z', 'z'});
    Expand(after, expected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LzhWriter writer;
        writer.Block(before);
        for (auto [value, bits] : c.Fields) writer.Put(value, bits);
        writer.Block(after);
        const Decoded d = Decode(writer.Bytes(), std::int32_t(expected.size()));
        if (c.Fails) {
            EXPECT_TRUE(d.Failed);
            EXPECT_EQ(d.Failure, LzhFailure::BadStream);
        } else {
            EXPECT_FALSE(d.Failed) << int(d.Failure);
            EXPECT_EQ(d.Output, expected);
        }
    }
}

TEST(BlockDecoder, RefusesExpandedLengthsBeyondItsLimit) {
    // A block of 65535 copies of a 257-byte match with 0-bit codes would expand a few bytes
    // into 16 MB per block; the length a file announces is checked first.
    const Bytes bomb = Bits({{0xFFFF, 16}, {0, 5}, {0, 5}, {0, 9}, {510, 9}, {0, 5}, {0, 5}});
    const Decoded refused = Decode(bomb, MaxExpandedLength + 1);
    EXPECT_TRUE(refused.Failed);
    EXPECT_EQ(refused.Failure, LzhFailure::BadStream);
    EXPECT_TRUE(refused.Output.empty());
    const Decoded allowed = Decode(bomb, 1 << 20);
    ASSERT_FALSE(allowed.Failed);
    EXPECT_EQ(allowed.Output, Bytes(1 << 20, 0));
}

} // namespace
} // namespace kavrol
