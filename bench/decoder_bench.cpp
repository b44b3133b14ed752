// Throughput of the block decoder of .hus and .vip streams: bytes per second are bytes of
// expanded output. One benchmark expands the three streams of the largest .hus design of
// the corpus, the other a generated stream of several megabytes (literals and matches of
// all lengths and distances, in blocks as large as real writers make them).
#include "formats/block_decoder.h"
#include "formats/paged_buffer.h"
#include "tools/lzh_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kavrol::PagedByteBuffer;
using kavrol::tools::LzhWriter;

struct Stream {
    PagedByteBuffer Compressed;
    std::int32_t Expanded = 0;
};

PagedByteBuffer BufferOf(const std::uint8_t* bytes, std::size_t size) {
    PagedByteBuffer buffer;
    buffer.Append(bytes, size);
    return buffer;
}

std::int32_t Int32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::int32_t(std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
                        (std::uint32_t(b[at + 3]) << 24));
}

// The three streams of the largest .hus file of the corpus (none when there is no corpus).
std::vector<Stream> LargestHusStreams(std::string& name) {
    fs::path largest;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(KAVROL_CORPUS_DIR) / "hus", error))
        if (entry.is_regular_file() && (largest.empty() || entry.file_size() > fs::file_size(largest)))
            largest = entry.path();
    std::vector<Stream> streams;
    if (largest.empty()) return streams;
    name = largest.filename().string();
    std::ifstream in(largest, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t starts[4] = {std::size_t(Int32At(bytes, 20)), std::size_t(Int32At(bytes, 24)),
                                   std::size_t(Int32At(bytes, 28)), bytes.size()};
    for (int s = 0; s < 3; ++s)
        streams.push_back({BufferOf(bytes.data() + starts[s], starts[s + 1] - starts[s]), Int32At(bytes, 4)});
    return streams;
}

// A generated stream: text-like literals, and matches whose lengths and distances cover
// their whole ranges (most of them short and near, as in real designs).
Stream GeneratedStream(std::int32_t size) {
    std::mt19937 random(42);
    LzhWriter writer;
    std::int64_t produced = 0;
    while (produced < size) {
        std::vector<LzhWriter::Token> tokens;
        for (int i = 0; i < 16384 && produced < size; ++i) {
            if (produced < 1000 || random() % 4 == 0) {
                tokens.push_back(LzhWriter::Literal(std::uint8_t(random() % 64)));
                ++produced;
            } else {
                const int length = random() % 8 == 0 ? 3 + int(random() % 255) : 3 + int(random() % 12);
                const std::int64_t reach = std::min<std::int64_t>(produced, kavrol::LzhWindowSize);
                const int distance = random() % 8 == 0 ? int(random() % reach) : int(random() % std::min<std::int64_t>(reach, 512));
                tokens.push_back(LzhWriter::Match(length, distance));
                produced += length;
            }
        }
        writer.Block(tokens);
    }
    const std::vector<std::uint8_t> bytes = writer.Bytes();
    return {BufferOf(bytes.data(), bytes.size()), std::int32_t(produced)};
}

void Expand(benchmark::State& state, const std::vector<Stream>& streams) {
    std::int64_t bytes = 0, compressed = 0;
    for (const Stream& s : streams) {
        bytes += s.Expanded;
        compressed += s.Compressed.Size();
    }
    PagedByteBuffer output;
    for (auto _ : state) {
        for (const Stream& s : streams) {
            if (kavrol::DecodeLzhStream(s.Compressed.Size(), s.Compressed, output, s.Expanded)) {
                state.SkipWithError("the stream did not decode");
                return;
            }
            benchmark::DoNotOptimize(output.Get(s.Expanded - 1));
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["expanded_bytes"] = double(bytes);
    state.counters["compressed_bytes"] = double(compressed);
}

void BM_DecodeLargestCorpusHus(benchmark::State& state) {
    static std::string name;
    static const std::vector<Stream> streams = LargestHusStreams(name);
    if (streams.empty()) {
        state.SkipWithError("no .hus designs in the corpus");
        return;
    }
    state.SetLabel(name);
    Expand(state, streams);
}
BENCHMARK(BM_DecodeLargestCorpusHus)->Unit(benchmark::kMicrosecond);

void BM_DecodeGeneratedStream(benchmark::State& state) {
    static const std::vector<Stream> streams = [&] {
        std::vector<Stream> one;
        one.push_back(GeneratedStream(std::int32_t(state.range(0))));
        return one;
    }();
    Expand(state, streams);
}
BENCHMARK(BM_DecodeGeneratedStream)->Arg(4000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
