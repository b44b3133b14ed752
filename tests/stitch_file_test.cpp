// The stitch file primitives: block write, quiet file calls, label cleaning, the record
// writer and move splitter, the finalizer and the scanner.
#include "core/memory_files.h"
#include "core/stitch_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <sys/stat.h>

namespace kavrol {
namespace {

using namespace kavrol::test;

// ---- Block write -------------------------------------------------------------------------

TEST(WriteBlock, WritesEvenWhenTheFlagIsSetAndNeverClearsIt) {
    TempDir dir;
    const Bytes data{1, 2, 3, 4, 5};
    File file(dir / "out.bin", File::Mode::Create);
    // Stands for a failure in an earlier step. The block is still written in full, and the flag
    // stays 1 so that the earlier failure is not lost.
    ErrorFlag error = 1;
    std::uint16_t written = 0;
    WriteBlock(file, data.data(), 5, error, written);
    file.Close();
    EXPECT_EQ(written, 5);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(ReadBytes(dir / "out.bin"), data);
}

// An in-memory stitch file takes no more than its cap: the block that reaches it exactly is
// whole, the one past it is short and sets the flag.
TEST(WriteBlock, ShortWriteSetsTheFlag) {
    TempDir dir;
    MemoryFiles files(dir / "in-memory");
    // Declared before the file and after the store, so on leaving the test the file goes first,
    // then the scope, then the store.
    const MemoryFilesScope scope(&files);
    File file(dir / "in-memory" / "stitches.tmp", File::Mode::Create);
    const Bytes data(300, 7);
    ErrorFlag error = 0;
    std::uint16_t written = 0;
    // Leaves room for 400 bytes: the first block takes 300, the second gets the remaining 100 and
    // the third none. The count is that of the latest call, not a running sum.
    file.Seek(std::int64_t(MaxMemoryFileSize) - 400);
    WriteBlock(file, data.data(), 300, error, written);
    EXPECT_EQ(written, 300);
    EXPECT_EQ(error, 0);
    WriteBlock(file, data.data(), 300, error, written);
    EXPECT_EQ(written, 100);
    EXPECT_EQ(error, 1);
    WriteBlock(file, data.data(), 300, error, written);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(file.Size(), std::int64_t(MaxMemoryFileSize));
}

// ---- Quiet file calls --------------------------------------------------------------------

TEST(FileCalls, ExistenceAndQuietDeletion) {
    TempDir dir;
    const auto plain = dir / "plain.tmp", readOnly = dir / "readonly.tmp", hidden = dir / ".hidden.tmp";
    for (const auto& p : {plain, readOnly, hidden}) WriteBytes(p, {1, 2, 3});
    // Neither of these two modes has write permission, yet both files must go as easily as the
    // plain one.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(hidden.c_str(), 0400), 0);

    EXPECT_TRUE(FileExistsQuietly(plain));
    EXPECT_FALSE(FileExistsQuietly(dir / "missing.tmp"));
    // Unlike the quiet deletion below, this call reports a missing file, through a negative
    // result.
    EXPECT_LT(ResetFileAttributes(dir / "missing.tmp"), 0);

    for (const auto& p : {plain, readOnly, hidden}) {
        SCOPED_TRACE(p.string());
        DeleteFileQuietly(p);
        EXPECT_FALSE(fs::exists(p));
    }
    EXPECT_NO_THROW(DeleteFileQuietly(dir / "missing.tmp"));
}

// ---- Label text ----------------------------------------------------------------------------

TEST(LabelText, TrimAndClean) {
    using namespace std::string_literals;
    struct Case {
        std::string in, trimmed, cleaned;
    };
    // The s suffix takes the length from the literal, so zero bytes inside it belong to the text.
    // Zero bytes at the ends are trimmed like blanks, but a tab is not; cleaning then drops the
    // control characters below 0x20 and keeps 0x7F and above. The literal with \x1F is split
    // because the B behind it would be read as a further hex digit.
    const Case cases[] = {
        {"  A B  "s, "A B"s, "A B"s},
        {"\0\0 AB \0"s, "AB"s, "AB"s},
        {" \0 \0"s, ""s, ""s},
        {""s, ""s, ""s},
        {"ABC             "s, "ABC"s, "ABC"s},
        {"AB\rC            "s, "AB\rC"s, "ABC"s},
        // The ends are trimmed before control characters go, so the blanks in front of the
        // carriage return stay.
        {"ABC  \r\0\0\0\0\0\0\0\0\0\0"s, "ABC  \r"s, "ABC  "s},
        {"\tA\x1F" "B\x7F\xE9\xFF "s, "\tA\x1F" "B\x7F\xE9\xFF"s, "AB\x7F\xE9\xFF"s},
    };
    for (const Case& c : cases) {
        // Prints the text with its control characters escaped, so a failing case can be told from
        // its neighbours.
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(TrimBlanks(c.in), c.trimmed);
        EXPECT_EQ(CleanLabelText(c.in), c.cleaned);
    }
}

// ---- Record writer and move splitter -------------------------------------------------------

struct Written {
    std::vector<Rec> records;
    // File size once the body has run but before the flush: it shows which blocks the writer put
    // out on its own, header included.
    std::int64_t sizeBeforeFlush = 0;
};

// Runs the body on a writer over a fresh temporary file and returns the records read back from it.
// The body only issues records; flushing, closing and checking the error flag are done here, so a
// test cannot forget them.
template <typename Body>
Written WriteWith(Body body, bool jumpState = false) {
    TempDir dir;
    const auto path = dir / "moves.tmp";
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    Written result;
    {
        File out(path, File::Mode::Create);
        // A header placeholder, as the converters write it, so the records start at 126.
        WriteBlock(out, Bytes(126, 0).data(), 126, error);
        RecordWriter writer(out, *work, error);
        writer.JumpState = jumpState;
        body(writer);
        result.sizeBeforeFlush = out.Size();
        // Must come before the close and the reading back, as records still in the staging area
        // would be missing from the file.
        writer.Flush();
        out.Close();
    }
    EXPECT_EQ(error, 0);
    result.records = RecordsOf(ReadBytes(path));
    return result;
}

TEST(PutMove, SplitsLongMovesIntoJumpsAndARemainder) {
    // An expected record is flags, vertical length, horizontal length. Flag 0x20 is set when the
    // part's dx is 0 or negative, 0x40 likewise for dy, and 0x01 marks a jump; a move of 0,0
    // therefore gives 0xE0.
    struct Case {
        int dx, dy;
        bool jumpState;
        std::vector<Rec> expected;
    };
    // While the longer side exceeds 127, a part takes 127 of it and a proportional share of the
    // other, worked out from what is left. For 200,300: 200 * 127 / 300 rounds to 85, leaving
    // 115,173; 115 * 127 / 173 rounds to 84, leaving 31,46 as the remainder. Halves go to the even
    // number. With the jump state on, the remainder is a jump too.
    const Case cases[] = {
        {0, 0, false, {{0xE0, 0, 0}}},
        {0, -5, false, {{0xE0, 5, 0}}},
        {127, -127, false, {{0xC0, 127, 127}}},
        {300, 0, false, {{0xC1, 0, 127}, {0xC1, 0, 127}, {0xC0, 0, 46}}},
        {-200, 100, false, {{0xA1, 64, 127}, {0xA0, 36, 73}}},  // 63.5 rounds to 64
        {254, 1, false, {{0xC1, 0, 127}, {0x80, 1, 127}}},      // 0.5 rounds to 0
        {254, 3, false, {{0x81, 2, 127}, {0x80, 1, 127}}},      // 1.5 rounds to 2
        {200, 300, false, {{0x81, 127, 85}, {0x81, 127, 84}, {0x80, 46, 31}}},
        {300, 0, true, {{0xC1, 0, 127}, {0xC1, 0, 127}, {0xC1, 0, 46}}},
        {5, 5, true, {{0x81, 5, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "move " << c.dx << "," << c.dy << " jump state " << c.jumpState);
        auto written = WriteWith([&](RecordWriter& w) { w.PutMove(c.dx, c.dy); }, c.jumpState);
        EXPECT_EQ(written.records, c.expected);
    }
}

// The uneven steps give 23 x 31 moves of both signs and many proportions. Neither coordinate comes
// out as 0 (the nearest are -59 and -45), so the zero moves are left to the table above.
TEST(PutMove, PartsAddUpAndOnlyTheLastIsAStitch) {
    for (int dx = -1500; dx <= 1500; dx += 131) {
        for (int dy = -1500; dy <= 1500; dy += 97) {
            SCOPED_TRACE(testing::Message() << "move " << dx << "," << dy);
            auto written = WriteWith([&](RecordWriter& w) { w.PutMove(dx, dy); });
            ASSERT_FALSE(written.records.empty());
            int sumX = 0, sumY = 0;
            for (std::size_t i = 0; i < written.records.size(); ++i) {
                const Rec& r = written.records[i];
                EXPECT_LE(r.v, 127);
                EXPECT_LE(r.h, 127);
                // Never overshoots: a part moves in the direction of the whole move.
                if (r.h != 0) { EXPECT_EQ((r.flags & 0x20) != 0, dx < 0); }
                // The sign is checked only for a part that moves on this axis. A length of 0
                // carries the sign bit whatever the direction: the first part of 254,1 has 0x40
                // set although dy is positive.
                if (r.v != 0) { EXPECT_EQ((r.flags & 0x40) != 0, dy < 0); }
                // Masks out the two direction bits and the jump bit. What remains must be the bare
                // 0x80, so no part can pass for a colour or end record.
                EXPECT_EQ(r.flags & 0x9E, 0x80);
                EXPECT_EQ((r.flags & 0x01) != 0, i + 1 < written.records.size()) << "part " << i;
                // The signed parts must add up exactly: what rounding adds to one part has to be
                // missing from a later one, or the needle would drift off the design.
                sumX += (r.flags & 0x20) ? -r.h : r.h;
                sumY += (r.flags & 0x40) ? -r.v : r.v;
            }
            EXPECT_EQ(sumX, dx);
            EXPECT_EQ(sumY, dy);
        }
    }
}

TEST(RecordWriter, WritesFullBlocksAndTakesBackTheLastRecord) {
    // 9600 records fill the 28800-byte staging area exactly: it goes out before any flush.
    auto full = WriteWith([](RecordWriter& w) {
        // The lengths run through 0 to 99, so neighbouring records differ and a wrong one taken
        // back would show.
        for (int i = 0; i < 9600; ++i) w.PutRecord(0x80, 1, std::uint8_t(i % 100));
        EXPECT_EQ(w.Fill(), 0u);
    });
    EXPECT_EQ(full.sizeBeforeFlush, 126 + 28800);
    ASSERT_EQ(full.records.size(), 9600u);

    // The last record of a block already written is cut from the file; one still staged
    // is taken back from the staging area.
    auto cut = WriteWith([](RecordWriter& w) {
        for (int i = 0; i < 9600; ++i) w.PutRecord(0x80, 1, std::uint8_t(i % 100));
        // The staging area is empty at this point, so the record to take back, the one with length
        // 99, is already in the file.
        w.RemoveLastRecord();
        w.PutRecord(0xE7, 0, 0);
        w.PutRecord(0x81, 2, 2);
        // Here the record is still staged; only the 0x81 one goes and the 0xE7 before it stays.
        w.RemoveLastRecord();
        w.PutRecord(0xF8, 0, 0);
    });
    // 9600 records less the one cut, plus 0xE7 and 0xF8, make 9601. Record 9598 ends in 98, which
    // shows that exactly one was cut and that the next block joins on without a gap.
    ASSERT_EQ(cut.records.size(), 9601u);
    EXPECT_EQ(cut.records[9598], (Rec{0x80, 1, 98}));
    EXPECT_EQ(cut.records[9599], (Rec{0xE7, 0, 0}));
    EXPECT_EQ(cut.records[9600], (Rec{0xF8, 0, 0}));
}

// ---- Finalizer -------------------------------------------------------------------------------

std::vector<Rec> Repeat(const Rec& r, int n) { return std::vector<Rec>(std::size_t(n), r); }
// Strings runs of records together in the order given; a single record takes part as a run of one
// in braces.
std::vector<Rec> Join(std::initializer_list<std::vector<Rec>> parts) {
    std::vector<Rec> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What a finalizer run leaves behind. The file bytes are filled in only if the file still exists,
// so check exists before using them.
struct Finalized {
    bool accepted = false;
    ErrorFlag error = 0;
    bool exists = false;
    Bytes file;
    TrackExtents extents;
};

// Writes the content to a temporary file, finalizes it and collects the outcome before the folder
// goes. The error argument is the state of the flag on entry, for tests of an earlier failure.
Finalized Finalize(const Bytes& content, bool sizeLimit, bool rejectIsError, ErrorFlag error = 0) {
    TempDir dir;
    const auto path = dir / "stitch.tmp";
    WriteBytes(path, content);
    auto work = std::make_unique<WorkBuffer>();
    Finalized f;
    f.error = error;
    f.accepted = FinalizeStitchFile(path, f.error, sizeLimit, rejectIsError, *work, f.extents);
    f.exists = fs::exists(path);
    if (f.exists) f.file = ReadBytes(path);
    return f;
}

TEST(FinalizeStitchFile, SizeLimitAndEmptinessRules) {
    struct Case {
        const char* name;
        Bytes file;
        bool sizeLimit;
        bool accepted;
    };
    // The track runs against the records: a dx of -100 takes X up by 100. Position and width are
    // limited separately. 50 steps to -5000 and 100 back to 5000 give a width of 10000, which
    // passes; one unit more is refused although X is only 5001. 10000 records are 30000 bytes and
    // so cross the 28800-byte block. With the limit on, a design also needs two records and some
    // movement.
    const Case cases[] = {
        {"track reaches X = 10000", StitchFileBytes(Join({Repeat(Stitch(-100, 0), 100), {EndRec}})), true, true},
        {"track reaches X = 10001", StitchFileBytes(Join({Repeat(Stitch(-100, 0), 100), {Stitch(-1, 0), EndRec}})),
         true, false},
        {"track reaches X = -10001", StitchFileBytes(Join({Repeat(Stitch(100, 0), 100), {Stitch(1, 0), EndRec}})),
         true, false},
        {"track reaches Y = 10000", StitchFileBytes(Join({Repeat(Stitch(0, -100), 100), {EndRec}})), true, true},
        {"track reaches Y = -10001", StitchFileBytes(Join({Repeat(Stitch(0, 100), 100), {Stitch(0, 1), EndRec}})),
         true, false},
        {"width 10000 around the origin",
         StitchFileBytes(Join({Repeat(Stitch(100, 0), 50), Repeat(Stitch(-100, 0), 100), {EndRec}})), true, true},
        {"width 10001 inside +-10000",
         StitchFileBytes(Join({Repeat(Stitch(100, 0), 50), Repeat(Stitch(-100, 0), 100), {Stitch(-1, 0), EndRec}})),
         true, false},
        {"10000 single steps over a block boundary", StitchFileBytes(Join({Repeat(Stitch(1, 0), 10000), {EndRec}})),
         true, true},
        {"10001 single steps over a block boundary", StitchFileBytes(Join({Repeat(Stitch(1, 0), 10001), {EndRec}})),
         true, false},
        {"only the end record", StitchFileBytes({EndRec}), true, false},
        {"two records without movement", StitchFileBytes({{0xE0, 0, 0}, EndRec}), true, false},
        {"one move and the end", StitchFileBytes({Stitch(0, 1), EndRec}), true, true},
        {"one move without an end record", StitchFileBytes({Stitch(3, 3)}), true, false},
        {"one move without the size limit", StitchFileBytes({Stitch(3, 3)}), false, true},
        {"width 20000 without the size limit", StitchFileBytes(Join({Repeat(Stitch(-100, 0), 200), {EndRec}})),
         false, true},
        {"header only", Bytes(126, 0), false, false},
        {"shorter than a header", Bytes(125, 0x80), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The option must not change the verdict, only what becomes of a refused file: with it the
        // file is deleted and the flag set, without it both are left alone.
        for (bool reject : {false, true}) {
            SCOPED_TRACE(reject ? "reject option on" : "reject option off");
            Finalized f = Finalize(c.file, c.sizeLimit, reject);
            EXPECT_EQ(f.accepted, c.accepted);
            if (c.accepted) {
                EXPECT_EQ(f.error, 0);
                ASSERT_TRUE(f.exists);
                // Bytes 12 to 15 hold the record count, which has to agree with the length of the
                // file after cutting: 126 header bytes, then 3 for each record.
                EXPECT_EQ(LittleEndian(f.file, 12, 4), std::int32_t((f.file.size() - 126) / 3));
            } else if (reject) {
                EXPECT_EQ(f.error, 1);
                EXPECT_FALSE(f.exists);
            } else {
                // Rejected without the option: left as written, header all zero.
                EXPECT_EQ(f.error, 0);
                ASSERT_TRUE(f.exists);
                EXPECT_EQ(f.file, c.file);
            }
        }
    }
}

TEST(FinalizeStitchFile, WritesTheHeaderAndCutsAfterTheEndRecord) {
    Bytes content = StitchFileBytes({Stitch(10, -20), Jump(-30, 5), EndRec, Stitch(1, 1), Stitch(2, 2)});
    // One stray byte, an incomplete record, on top of the two whole records behind the end record;
    // all of it has to go.
    content.push_back(0x80);
    Finalized f = Finalize(content, true, true);
    ASSERT_TRUE(f.accepted);
    ASSERT_EQ(f.error, 0);
    // Track: X = -(sum dx), Y = -(sum dy): (-10, 20), then (20, 15).
    ASSERT_EQ(f.file.size(), 126u + 9u);
    EXPECT_EQ(LittleEndian(f.file, 0, 2), -10); // smallest X
    EXPECT_EQ(LittleEndian(f.file, 2, 2), 0);   // smallest Y (the start)
    EXPECT_EQ(LittleEndian(f.file, 4, 2), 20);  // largest X
    EXPECT_EQ(LittleEndian(f.file, 6, 2), 20);  // largest Y
    EXPECT_EQ(LittleEndian(f.file, 8, 4), 0);
    EXPECT_EQ(LittleEndian(f.file, 12, 4), 3);  // records, the end record included
    EXPECT_EQ(LittleEndian(f.file, 16, 2), 20); // last X
    EXPECT_EQ(LittleEndian(f.file, 18, 2), 15); // last Y
    // The finalizer fills only the first 20 header bytes; the other 106 stay zero.
    EXPECT_EQ(Bytes(f.file.begin() + 20, f.file.begin() + 126), Bytes(106, 0));
    EXPECT_EQ(RecordsOf(f.file), (std::vector<Rec>{Stitch(10, -20), Jump(-30, 5), EndRec}));
    EXPECT_EQ(f.extents.MinX, -10);
    EXPECT_EQ(f.extents.MaxY, 20);
    EXPECT_EQ(f.extents.LastX, 20);
    EXPECT_EQ(f.extents.LastY, 15);

    // Without an end record everything after the last complete record goes.
    Bytes partial = StitchFileBytes({Stitch(5, 5), Stitch(1, 1)});
    partial.insert(partial.end(), {0x80, 0x01});
    Finalized g = Finalize(partial, true, true);
    ASSERT_TRUE(g.accepted);
    // Two whole records remain and the count is 2: the finalizer does not supply a missing end
    // record, which the scanner does.
    EXPECT_EQ(g.file.size(), 126u + 6u);
    EXPECT_EQ(LittleEndian(g.file, 12, 4), 2);
}

TEST(FinalizeStitchFile, ExtentsStopAtTheRejectingRecordAndWrapWithoutTheLimit) {
    // X grows by one a record from 10000 on: rejected at 10001, nothing after it counts.
    Finalized rejected = Finalize(
        StitchFileBytes(Join({Repeat(Stitch(-100, 0), 100), Repeat(Stitch(-1, 0), 50), {EndRec}})), true, false);
    EXPECT_FALSE(rejected.accepted);
    // The record that breaks the limit is itself still part of the extents, hence 10001 and not
    // 10000.
    EXPECT_EQ(rejected.extents.MaxX, 10001);
    EXPECT_EQ(rejected.extents.LastX, 10001);

    // Without the limit the 16-bit track wraps: 258 x 127 = 32766, one step more is -32643.
    Finalized wrapped = Finalize(StitchFileBytes(Join({Repeat(Stitch(-127, 0), 259), {Stitch(0, -5), EndRec}})),
                                 false, false);
    ASSERT_TRUE(wrapped.accepted);
    EXPECT_EQ(wrapped.extents.MaxX, 32766);
    // The 259th step would reach 32893, and less 65536 that is -32643. It becomes the smallest X,
    // while the largest stays at 32766.
    EXPECT_EQ(wrapped.extents.MinX, -32643);
    EXPECT_EQ(wrapped.extents.LastX, -32643);
    // The step behind the wrap still counts, so without the limit the walk goes on to the end
    // record.
    EXPECT_EQ(wrapped.extents.MaxY, 5);
}

// What the finalizer and the scanner learn of a file, walked record by record as their rules
// say: the reference for their walk, which takes runs of plain moves in one go.
struct WalkedByTheRules {
    bool accepted = true;
    TrackExtents extents;
    // Counts each record walked, the end record and a rejecting one included.
    std::int32_t records = 0;
    std::int32_t colourRecords = 0;
    // Last needle picked; 0 as long as no record has picked one.
    std::uint8_t needle = 0;
    bool endSeen = false;
    // The same track without the 16-bit wrap, as the rasterizer measures it.
    std::int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// Reads one record at a time and stops after the end record, after the first one that breaks the
// size limit, or when fewer than 3 bytes are left. It is kept free of shortcuts, so that a mistake
// in handling runs cannot be repeated here.
WalkedByTheRules WalkByTheRules(const Bytes& file, bool sizeLimit) {
    WalkedByTheRules w;
    std::int64_t x = 0, y = 0;
    std::uint8_t previous = 0x80;
    for (std::size_t at = 126; at + 2 < file.size() && !w.endSeen && w.accepted; at += 3) {
        // The mask drops the two direction bits, so a code compares equal whichever way its record
        // moves.
        const std::uint8_t flags = file[at], code = flags & 0x9F;
        const int dx = (flags & 0x20) ? -file[at + 2] : file[at + 2];
        const int dy = (flags & 0x40) ? -file[at + 1] : file[at + 1];
        ++w.records;
        // Moves one axis by one record, with the 16-bit wrap, and widens its extents. The limit is
        // tested only at a new extreme, which is enough: the first position past the limit is one.
        // Both axes are taken even if X has just broken the limit, so the rejecting record counts
        // in full.
        auto extend = [&](std::int16_t& position, int move, std::int16_t& least, std::int16_t& most) {
            position = std::int16_t(position - move);
            if (position < least) {
                least = position;
                if (position < -10000 && sizeLimit) w.accepted = false;
            } else if (position > most) {
                most = position;
                if (position > 10000 && sizeLimit) w.accepted = false;
            }
        };
        extend(w.extents.LastX, dx, w.extents.MinX, w.extents.MaxX);
        extend(w.extents.LastY, dy, w.extents.MinY, w.extents.MaxY);
        // The wide track adds dx but subtracts dy. Its X therefore mirrors that of the 16-bit
        // track, while Y runs the same way in both.
        x += dx;
        y -= dy;
        w.minX = std::min(w.minX, x);
        w.maxX = std::max(w.maxX, x);
        w.minY = std::min(w.minY, y);
        w.maxY = std::max(w.maxY, y);
        // Codes 0x88 to 0x91 each count as a colour record. 0x89 to 0x91 pick needles 1 to 9, or
        // 11 to 19 directly after a 0x92 prefix: 0x8B alone is 3, and with the prefix 13. 0x88
        // picks needle 10 after the prefix; without it the needle stays as it was.
        if (code >= 0x88 && code <= 0x91) {
            ++w.colourRecords;
            const int tens = previous == 0x92 ? 10 : 0;
            if (code != 0x88) w.needle = std::uint8_t(code - 0x88 + tens);
            else if (tens != 0) w.needle = 10;
        }
        w.endSeen = code == 0x98;
        // Remembered for one record only, so a prefix has no effect once another record comes
        // between it and the colour code.
        previous = code;
    }
    // These rules need the finished extents, so they follow the walk. The width can break the
    // limit when no single position did: from -5000 to 5001 is 10001.
    if (sizeLimit) {
        const TrackExtents& e = w.extents;
        const int width = e.MaxX - e.MinX, height = e.MaxY - e.MinY;
        if (width > 10000 || height > 10000 || (width == 0 && height == 0) || w.records < 2) w.accepted = false;
    }
    return w;
}

// The tuple refers to the members of e instead of copying them, so it must be compared while e is
// alive.
auto Tied(const TrackExtents& e) { return std::tie(e.LastX, e.LastY, e.MinX, e.MinY, e.MaxX, e.MaxY); }

// Runs of plain moves are walked in one go; wherever their limits are reached, the
// finalizer, the scanner and the measure they gather come out as record by record.
TEST(StitchFileWalk, GivesWhatTheRulesGiveRecordByRecord) {
    const Rec prefix = Move(0x92, 0, 0), needle3 = Move(0x8B, 0, 0), needle10 = Move(0x88, 0, 0);
    const std::vector<Rec> steps = Repeat(Stitch(-37, 21), 19);
    // The checks at the end of the test address cases 1 and 5 to 9 by position. Add new ones at
    // the end, or adjust those indexes.
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"colour changes between runs",
         StitchFileBytes(Join({Repeat(Stitch(5, -3), 9), {ColourChange(2, 2)}, steps, {ColourChange()},
                               Repeat(Jump(-120, 7), 9), {EndRec}}))},
        {"a needle prefix, then needle 10", StitchFileBytes(Join({steps, {prefix, needle10}, Repeat(Stitch(90, -11), 18), {EndRec}}))},
        {"a needle picked first", StitchFileBytes(Join({{needle3}, steps, Repeat(Stitch(1, 1), 19), {EndRec}}))},
        {"records after the end record", StitchFileBytes(Join({Repeat(Stitch(3, 4), 10), {EndRec}, steps, steps}))},
        {"no end record, a partial record at the end", [&] {
             // 40 whole records and one stray byte: the finalizer must leave the end unmarked, the
             // scanner must add the end record.
             Bytes b = StitchFileBytes(Join({steps, steps, {Stitch(1, 0), Stitch(0, 1)}}));
             b.push_back(0x80);
             return b;
         }()},
        // X passes -10000 at record 79 (-10033), Y passes 10000 there.
        {"the track leaves the size limit to the left", StitchFileBytes(Join({Repeat(Stitch(127, 0), 99), {EndRec}}))},
        {"the track leaves the size limit upwards", StitchFileBytes(Join({Repeat(Stitch(0, -127), 99), {EndRec}}))},
        {"the track leaves the size limit after a colour change",
         StitchFileBytes(Join({Repeat(Stitch(0, 127), 40), {ColourChange()}, Repeat(Stitch(0, 127), 45),
                               Repeat(Stitch(1, 0), 74), {EndRec}}))},
        // 4445 to the right, then 9398 back to the left of the start.
        {"the track moves back across the start",
         StitchFileBytes(Join({Repeat(Stitch(-127, 0), 35), Repeat(Stitch(127, 0), 74), {EndRec}}))},
        // Past 32767 the 16-bit track wraps; the measure does not.
        {"the track leaves the 16-bit range",
         StitchFileBytes(Join({Repeat(Stitch(-127, 0), 300), {ColourChange()}, Repeat(Stitch(0, 100), 400), {EndRec}}))},
        {"more than a block of records", StitchFileBytes(Join({Repeat(Stitch(1, -1), 6000), {ColourChange()},
                                                               Repeat(Stitch(-1, 0), 6000), {EndRec}}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto finalized = dir / "finalized.tmp", scanned = dir / "scanned.tmp";
        // Finalizer and scanner both rewrite the file they are given, so each gets its own copy.
        WriteBytes(finalized, c.file);
        WriteBytes(scanned, c.file);

        const WalkedByTheRules limited = WalkByTheRules(c.file, true);
        auto work = std::make_unique<WorkBuffer>();
        ErrorFlag error = 0;
        TrackExtents extents;
        // With the reject option off, a refused file leaves the flag at 0 and its extents can
        // still be compared.
        EXPECT_EQ(FinalizeStitchFile(finalized, error, true, false, *work, extents), limited.accepted);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(Tied(extents), Tied(limited.extents));
        if (limited.accepted) {
            // What the finalizer keeps in the work buffer for a scan that may follow. It is
            // compared only for accepted files.
            const FinishedStitchFile& kept = work->Finished;
            EXPECT_EQ(LittleEndian(ReadBytes(finalized), 12, 4), limited.records);
            EXPECT_EQ(kept.EndSeen, limited.endSeen);
            EXPECT_EQ(kept.Scan.RecordCount, limited.records);
            // One more than the colour records, because the first colour needs no record to start
            // it.
            EXPECT_EQ(kept.Scan.ColourCount, 1 + limited.colourRecords);
            EXPECT_EQ(Tied(kept.Scan.Extents), Tied(limited.extents));
            EXPECT_EQ(std::tie(kept.Measure.MinX, kept.Measure.MaxX, kept.Measure.MinY, kept.Measure.MaxY,
                               kept.Measure.LastNeedle),
                      std::tie(limited.minX, limited.maxX, limited.minY, limited.maxY, limited.needle));
        }

        const WalkedByTheRules plain = WalkByTheRules(c.file, false);
        // A new buffer holds nothing from the finalizer, so the scanner has to walk the records
        // itself.
        auto fresh = std::make_unique<WorkBuffer>();
        ScanResult scan;
        StitchMeasure measure;
        ScanStitchFile(scanned, error, *fresh, scan, &measure);
        EXPECT_EQ(error, 0);
        // The scanner counts the end record it appends. The count the finalizer keeps, compared
        // above, leaves it out.
        EXPECT_EQ(scan.RecordCount, plain.records + (plain.endSeen ? 0 : 1));
        EXPECT_EQ(scan.ColourCount, 1 + plain.colourRecords);
        EXPECT_EQ(Tied(scan.Extents), Tied(plain.extents));
        EXPECT_EQ(std::tie(measure.MinX, measure.MaxX, measure.MinY, measure.MaxY, measure.LastNeedle),
                  std::tie(plain.minX, plain.maxX, plain.minY, plain.maxY, plain.needle));
    }
    // The cases reach what they are named for.
    EXPECT_EQ(WalkByTheRules(cases[5].file, true).extents.MinX, -10033);
    EXPECT_FALSE(WalkByTheRules(cases[5].file, true).accepted);
    // 79 steps of 127 make 10033, the first multiple beyond 10000; had the walk gone on, the
    // extreme would be larger.
    EXPECT_EQ(WalkByTheRules(cases[6].file, true).extents.MaxY, 10033);
    EXPECT_FALSE(WalkByTheRules(cases[7].file, true).accepted);
    EXPECT_TRUE(WalkByTheRules(cases[8].file, true).accepted);
    // 35 x 127 = 4445 to the right, then 74 x 127 = 9398 back, ends at -4953. The width of 9398
    // stays within the limit, so the whole file is walked.
    EXPECT_EQ(WalkByTheRules(cases[8].file, true).extents.MinX, -4953);
    EXPECT_EQ(WalkByTheRules(cases[1].file, true).needle, 10);
    // The steps in this case only raise the 16-bit X, so a smallest X below 0 can come only from
    // the wrap.
    EXPECT_LT(WalkByTheRules(cases[9].file, false).extents.MinX, 0);
    // 300 steps of -127 on the wide track, which adds dx and does not wrap.
    EXPECT_EQ(WalkByTheRules(cases[9].file, false).minX, -38100);
}

TEST(FinalizeStitchFile, DoesNothingWhenTheFlagIsSetAndRejectsAMissingFile) {
    const Bytes content = StitchFileBytes({Stitch(0, 1), EndRec, Stitch(1, 1)});
    // The content has a record behind the end record, so a finalizer that went to work despite the
    // flag would shorten the file.
    Finalized f = Finalize(content, true, true, /*error=*/1);
    EXPECT_EQ(f.error, 1);
    ASSERT_TRUE(f.exists);
    EXPECT_EQ(f.file, content);

    TempDir dir;
    auto work = std::make_unique<WorkBuffer>();
    TrackExtents extents;
    for (bool reject : {false, true}) {
        ErrorFlag error = 0;
        EXPECT_FALSE(FinalizeStitchFile(dir / "missing.tmp", error, true, reject, *work, extents));
        // A missing file is a plain refusal without the reject option and an error with it; in
        // neither case may the call create the file.
        EXPECT_EQ(error, reject ? 1 : 0);
        EXPECT_FALSE(fs::exists(dir / "missing.tmp"));
    }
}

// ---- Scanner ---------------------------------------------------------------------------------

TEST(ScanStitchFile, AppendsAMissingEndRecordAndCountsColours) {
    TempDir dir;
    const auto path = dir / "scan.tmp";
    // More than one block of records, colour and needle records, and a partial record.
    std::vector<Rec> records = Repeat(Stitch(1, 0), 9600);
    // Brings the total to 9604 records, three of them colour records (the colour change, 0x89 and
    // 0x91). The last one also moves X back by 2, from -9600 to -9598, so the smallest and the
    // last X differ.
    records.insert(records.end(), {ColourChange(0, 0), Move(0x89, 0, 0), Stitch(0, 3), Move(0x91, -2, 0)});
    Bytes content = StitchFileBytes(records);
    content.insert(content.end(), {0x80, 0x05});
    WriteBytes(path, content);

    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    ScanResult scan;
    ScanStitchFile(path, error, *work, scan);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(scan.RecordCount, 9604 + 1);
    EXPECT_EQ(scan.ColourCount, 1 + 3);
    EXPECT_EQ(scan.Extents.MinX, -9600);
    EXPECT_EQ(scan.Extents.MaxX, 0);
    EXPECT_EQ(scan.Extents.MinY, -3);
    EXPECT_EQ(scan.Extents.MaxY, 0);
    EXPECT_EQ(scan.Extents.LastX, -9598);
    EXPECT_EQ(scan.Extents.LastY, -3);
    // The added end record takes the place of the two stray bytes. The header must read as it was
    // written: unlike the finalizer, the scanner puts no results there.
    records.push_back(EndRec);
    EXPECT_EQ(ReadBytes(path), StitchFileBytes(records));
}

TEST(ScanStitchFile, CutsAfterTheEndRecord) {
    TempDir dir;
    const auto path = dir / "scan.tmp";
    WriteBytes(path, StitchFileBytes({Stitch(4, -4), EndRec, Stitch(50, 50), EndRec}));
    auto work = std::make_unique<WorkBuffer>();
    ErrorFlag error = 0;
    ScanResult scan;
    ScanStitchFile(path, error, *work, scan);
    EXPECT_EQ(error, 0);
    // The first end record counts, and nothing behind it does: the move of 50,50 would otherwise
    // show in the extents.
    EXPECT_EQ(scan.RecordCount, 2);
    EXPECT_EQ(scan.ColourCount, 1);
    EXPECT_EQ(scan.Extents.MinX, -4);
    EXPECT_EQ(scan.Extents.MaxY, 4);
    EXPECT_EQ(ReadBytes(path), StitchFileBytes({Stitch(4, -4), EndRec}));
}

TEST(ScanStitchFile, LeavesOutputsAloneWhenFlagSetOrFileMissing) {
    TempDir dir;
    const auto path = dir / "scan.tmp";
    const Bytes content = StitchFileBytes({Stitch(4, -4)});
    WriteBytes(path, content);
    auto work = std::make_unique<WorkBuffer>();
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing file" : "flag set");
        // With a missing file the flag starts at 0 and has to stay there: for the scanner this is
        // no error.
        ErrorFlag error = missing ? 0 : 1;
        ScanResult scan;
        // Recognisable values put in beforehand; a scanner that reset its outputs before giving up
        // would wipe them.
        scan.RecordCount = 77;
        scan.ColourCount = 55;
        scan.Extents.MinX = 33;
        ScanStitchFile(missing ? dir / "missing.tmp" : path, error, *work, scan);
        EXPECT_EQ(error, missing ? 0 : 1);
        EXPECT_EQ(scan.RecordCount, 77);
        EXPECT_EQ(scan.ColourCount, 55);
        EXPECT_EQ(scan.Extents.MinX, 33);
    }
    // The file has no end record, so a scan that ran in spite of the flag would have added one.
    EXPECT_EQ(ReadBytes(path), content);
    EXPECT_FALSE(fs::exists(dir / "missing.tmp"));
}

// Right after the finalizer accepted a file, the scanner takes what the finalizer learnt
// instead of reading the records again: the results and the file must come out exactly as
// from reading. A file changed since (here: a record appended) is read again.
TEST(ScanStitchFile, AfterTheFinalizerGivesWhatReadingGives) {
    std::vector<Rec> body = Repeat(Stitch(1, -1), 4500);
    for (const Rec& r : Repeat(Stitch(-1, 0), 4500)) body.push_back(r);
    // Puts a needle prefix with its colour record, a move and a needle pick into the run of plain
    // moves. The next insertion adds a jump, a colour change and code 0x8D, which picks needle 5
    // and moves at the same time.
    body.insert(body.begin() + 4000, {Move(0x92, 0, 0), ColourChange(), Stitch(-40, 7), Move(0x8B, 0, 0)});
    body.insert(body.begin() + 4510, {Jump(-90, 20), ColourChange(2, 0), Move(0x8D, -5, 5)});
    struct Case {
        const char* name;
        Bytes content;
        bool appendAfterFinalizing;
    };
    std::vector<Rec> withEnd = body, endInside = body;
    withEnd.push_back(EndRec);
    // The end record at position 6000 lies behind both insertions, so the cut file still holds all
    // the colour records.
    endInside.insert(endInside.begin() + 6000, EndRec);
    Bytes partial = StitchFileBytes(body);
    partial.insert(partial.end(), {0x80, 0x05});
    const Case cases[] = {
        {"end record last", StitchFileBytes(withEnd), false},
        {"no end record, a partial record", partial, false},
        {"records after the end record", StitchFileBytes(endInside), false},
        {"a record appended after finalizing", StitchFileBytes(withEnd), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // One of two equal set-ups, each with its own file, work buffer and flag, so that nothing
        // learnt on one side can reach the other.
        struct Side {
            explicit Side(fs::path p) : path(std::move(p)) {}
            fs::path path;
            std::unique_ptr<WorkBuffer> work = std::make_unique<WorkBuffer>();
            ErrorFlag error = 0;
            ScanResult scan;
            StitchMeasure measure;
        };
        Side kept(dir / "kept.tmp"), read(dir / "read.tmp");
        for (Side* side : {&kept, &read}) {
            WriteBytes(side->path, c.content);
            TrackExtents extents;
            ASSERT_TRUE(FinalizeStitchFile(side->path, side->error, true, true, *side->work, extents));
            // The record goes in behind the end record after the finalizer has taken its notes.
            // Those no longer fit the file, and the scan must cut it off again on both sides.
            if (c.appendAfterFinalizing) {
                Bytes grown = ReadBytes(side->path);
                Append(grown, {0x80, 0x09, 0x09});
                WriteBytes(side->path, grown);
            }
        }
        // The path ties the notes to one file; this shows that they are really there for the
        // scanner to take.
        EXPECT_EQ(kept.work->Finished.Path, kept.path);
        // Wiping the notes forces this side to read its records, which makes it the reference for
        // the other.
        read.work->Finished = FinishedStitchFile{};
        for (Side* side : {&kept, &read}) ScanStitchFile(side->path, side->error, *side->work, side->scan, &side->measure);
        ASSERT_EQ(kept.error, 0);
        ASSERT_EQ(read.error, 0);
        // The scan uses up the notes, even when the file had changed, so a later scan cannot take
        // them by mistake.
        EXPECT_TRUE(kept.work->Finished.Path.empty());
        EXPECT_EQ(ReadBytes(kept.path), ReadBytes(read.path));
        auto scanned = [](const ScanResult& s) {
            return std::tuple(s.Extents.LastX, s.Extents.LastY, s.Extents.MinX, s.Extents.MinY, s.Extents.MaxX,
                              s.Extents.MaxY, s.ColourCount, s.RecordCount);
        };
        auto measured = [](const StitchMeasure& m) { return std::tuple(m.MinX, m.MaxX, m.MinY, m.MaxY, m.LastNeedle); };
        EXPECT_EQ(scanned(kept.scan), scanned(read.scan));
        EXPECT_EQ(measured(kept.measure), measured(read.measure));
        // Both sides could agree on an empty measure. The last needle picked is 5 in each case, so
        // a 0 would mean that nothing was gathered.
        EXPECT_NE(read.measure.LastNeedle, 0);
    }
}

} // namespace
} // namespace kavrol
