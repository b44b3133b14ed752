// Files written to make a converter produce as many records as it can: once a stitch file
// would hold more than MaxStitchRecords records, its in-memory file refuses the write and
// the preview fails with the error flag; a design of exactly that many records still shows.
#include "core/memory_files.h"
#include "engine/pipeline.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavrol {
namespace {

using namespace kavrol::test;

void AppendInt16(Bytes& to, int value) {
    to.push_back(std::uint8_t(value & 0xFF));
    to.push_back(std::uint8_t((value >> 8) & 0xFF));
}

// .xxx: long moves of 9999 (a design of a metre stays within the size limit) back and
// forth, each cut into 264 records of at most 38 per axis (0x7E); the header's end offset
// lies past the file.
Bytes XxxLongMoves(int moves) {
    Bytes file(256, 0);
    file[252] = 0xFF, file[253] = 0xFF, file[254] = 0xFF, file[255] = 0x7F;
    for (int i = 0; i < moves; ++i) {
        const int length = i % 2 ? -9999 : 9999;
        file.push_back(0x7E);
        AppendInt16(file, length);
        AppendInt16(file, length);
    }
    return file;
}

// .bro: long jumps of 10000 (the longest taken), back and forth, 79 records each.
Bytes BroLongJumps(int jumps) {
    Bytes file(256, 0);
    for (int i = 0; i < jumps; ++i) {
        const int length = i % 2 ? -10000 : 10000;
        file.push_back(0x80);
        file.push_back(0x00);
        AppendInt16(file, length);
        AppendInt16(file, length);
    }
    return file;
}

// .dst: stitches back and forth, one record each, and the end record.
Bytes DstStitches(std::size_t stitches) {
    Bytes file(512, 0x20);
    file.reserve(512 + 3 * stitches + 3);
    for (std::size_t i = 0; i < stitches; ++i) Append(file, DstStitch(i % 2 ? -40 : 40, i % 4 < 2 ? 3 : -3));
    Append(file, DstEnd);
    return file;
}

TEST(HostileInputs, RecordsMultipliedPastTheLimitFailThePreview) {
    // Each shows with a tenth of its moves: only its record count fails it.
    const struct {
        const char* name;
        std::function<Bytes(int)> design;
        int moves;
    } cases[] = {
        {"long-moves.xxx", XxxLongMoves, 16000},
        {"long-jumps.bro", BroLongJumps, 52000},
    };
    TempDir dir;
    for (const auto& c : cases) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (whole ? "" : ", a tenth"));
            WriteBytes(dir / c.name, c.design(whole ? c.moves : c.moves / 10));
            PreviewRequest request;
            request.DesignPath = dir / c.name;
            EXPECT_EQ(RunPreview(request), !whole);
            EXPECT_EQ(request.ErrorFlag, whole ? 1 : 0);
            EXPECT_EQ(NamesWithPrefix(dir.Path(), ""), std::set<std::string>{c.name});
            fs::remove(dir / c.name);
        }
    }
}

// The end record counts: MaxStitchRecords - 1 stitches fill the stitch file to its cap.
TEST(HostileInputs, TheRecordLimitHoldsExactly) {
    TempDir dir;
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "one record past the limit" : "at the limit");
        const fs::path path = dir / "design.dst";
        WriteBytes(path, DstStitches(MaxStitchRecords - 1 + (past ? 1 : 0)));
        PreviewRequest request;
        request.DesignPath = path;
        EXPECT_EQ(RunPreview(request), !past);
        EXPECT_EQ(request.ErrorFlag, past ? 1 : 0);
    }
}

} // namespace
} // namespace kavrol
