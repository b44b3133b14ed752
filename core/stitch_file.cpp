/*
 * Turns moves into three-byte stitch records, then completes, checks and measures the file that
 * holds them. RecordWriter stages records in the work buffer and writes them in blocks after a
 * zeroed header. The finalizer walks the finished file with RecordWalk, accepts or rejects it and
 * fills in the header. The scanner comes after it and can reuse its findings through work.Finished
 * instead of walking again. One error flag links the steps, and a short write while finalizing or
 * scanning also deletes the file.
 */
#include "core/stitch_file.h"
#include "core/stitch_measure.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kavrol {

std::uint16_t ReadBlock(File& file, std::uint8_t* destination, std::uint16_t count) {
    return std::uint16_t(file.Read(destination, count));
}

// Writes even when the flag is already set, so callers that must stop after an error test it
// themselves. An error value already there is kept.
void WriteBlock(File& file, const std::uint8_t* source, std::uint16_t count, ErrorFlag& error,
                std::uint16_t& written) {
    written = std::uint16_t(file.Write(source, count));
    if (error == 0 && written < count) error = 1;
}

void WriteBlock(File& file, const std::uint8_t* source, std::uint16_t count, ErrorFlag& error) {
    std::uint16_t written = 0;
    WriteBlock(file, source, count, error, written);
}

std::string TrimBlanks(const std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\0'; };
    std::size_t first = 0, last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// The cast to unsigned char keeps bytes from 128 up, which would count as negative, and so below
// 32, where char is signed.
std::string CleanLabelText(const std::string& text) {
    std::string cleaned;
    for (char c : TrimBlanks(text))
        if (static_cast<unsigned char>(c) >= 32) cleaned += c;
    return cleaned;
}

RecordWriter::RecordWriter(File& output, WorkBuffer& work, ErrorFlag& error)
    : RecordWriter(output, work, error, Options{}) {}

RecordWriter::RecordWriter(File& output, WorkBuffer& work, ErrorFlag& error, Options options)
    : output_(output), work_(work), error_(error), options_(options) {}

void RecordWriter::StoreRecordOutOfLine(std::uint8_t flags, std::uint8_t vertical, std::uint8_t horizontal) {
    StoreRecord(flags, vertical, horizontal);
}

// fill_ returns to 0 even when the write is skipped or falls short, so staging starts afresh.
// Flush always skips the write after an error; this does so only when the option asks for it.
void RecordWriter::WriteStaged() {
    if (!(options_.SkipBlockWritesAfterError && error_ != 0))
        WriteBlock(output_, work_.Bytes.data() + options_.StagingOffset, std::uint16_t(fill_), error_);
    fill_ = 0;
}

// Directions go into flag bits 0x40 (dy negative) and 0x20 (dx negative), sizes into bytes of at
// most 127. A move of 300, 30 becomes jumps of 127, 13 and 127, 12 and a last part of 46, 5: each
// share is worked out from what remains, so rounding does not build up and the parts sum to the
// move.
void RecordWriter::PutMove(int dx, int dy) {
    std::uint8_t flags = 0x80;
    if (dy < 0) flags |= 0x40;
    if (dx < 0) flags |= 0x20;
    long ax = std::labs(long(dx)), ay = std::labs(long(dy));
    if (ax == 0 && ay == 0) {
        PutRecord(flags, 0, 0);
        return;
    }
    while (ax > 0 || ay > 0) {
        std::uint8_t f = flags & 0xE0;
        if (JumpState) f |= 0x01;
        long h = ax, v = ay;
        // A part is clamped exactly when something of the move remains after it, so all
        // parts but the last become jumps; the other axis follows in proportion.
        if (h > 127) {
            f |= 0x01;
            h = 127;
            v = std::lrint(double(ay) * 127.0 / double(ax));
        }
        // Also catches a v scaled past 127 just above: 200, 400 first gives 127, 254 and then 64,
        // 127.
        if (v > 127) {
            f |= 0x01;
            v = 127;
            h = std::lrint(double(ax) * 127.0 / double(ay));
        }
        if (h > 0 || v > 0) PutRecord(f, std::uint8_t(v), std::uint8_t(h));
        ax -= h;
        ay -= v;
    }
}

// A record still staged is simply dropped from the buffer. Otherwise it has already been written,
// so the last three bytes of the file are cut, which leaves the position at the new end for the
// next block.
void RecordWriter::RemoveLastRecord() {
    if (fill_ >= 3) {
        fill_ -= 3;
        return;
    }
    std::int64_t size = output_.Size();
    if (size <= 0) return;
    output_.Seek(size >= 3 ? size - 3 : 0);
    output_.Truncate();
}

void RecordWriter::Flush() {
    if (fill_ != 0 && error_ == 0)
        WriteBlock(output_, work_.Bytes.data() + options_.StagingOffset, std::uint16_t(fill_), error_);
    fill_ = 0;
}

namespace {

void PutInt16(std::uint8_t* at, std::int16_t value) {
    at[0] = std::uint8_t(std::uint16_t(value) & 0xFF);
    at[1] = std::uint8_t(std::uint16_t(value) >> 8);
}

void PutInt32(std::uint8_t* at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = std::uint8_t((std::uint32_t(value) >> (8 * i)) & 0xFF);
}

} // namespace

void RecordWalk::Walk(const std::uint8_t* block, std::size_t count) {
    const std::uint8_t* record = block;
    const std::uint8_t* const end = block + 3 * count;
    const std::int64_t low = sizeLimit_ ? -PositionLimit : INT16_MIN, high = sizeLimit_ ? PositionLimit : INT16_MAX;
    while (record < end && !Done()) {
        // Most records are stitches, jumps and trims, which change nothing but the position: a
        // run of them is tracked on its own, its extents taken without branches, and joined
        // to the walk in one go while the walk stays within its limits.
        PlainTrack run;
        const std::uint8_t* runEnd = record;
        for (; runEnd < end && CommandCode(runEnd[0]) < CodeColourChange; runEnd += 3) run.Step(runEnd);
        if (runEnd != record) {
            // Tries the run on top of the extents so far without changing the walk, so a run that
            // leaves the limits can still be replayed from its start.
            const PlainTrack joined = PlainTrack::From(Extents).Then(run);
            if (joined.Within(low, high)) {
                Extents = joined.Narrowed();
                Unwrapped = Unwrapped.Then(run);
                Records += std::int32_t((runEnd - record) / 3);
                // Colours.Step was not called for the run, so the kind of its last record, three
                // bytes back, is handed over here.
                Colours.PreviousKind = CommandCode(runEnd[-3]);
                record = runEnd;
            } else {
                // Somewhere in the run: record by record, to stop at the right one (or wrap).
                for (; record < runEnd && Accepted; record += 3) Step(record);
            }
        }
        if (record < end && !Done()) {
            Step(record);
            record += 3;
        }
    }
}

void RecordWalk::Step(const std::uint8_t* record) {
    ++Records;
    // Positions move against the record's deltas. The cast wraps at 16 bits, 32767 + 1 becoming
    // -32768, while Unwrapped is tracked separately.
    Extents.LastX = std::int16_t(Extents.LastX - RecordDx(record));
    Extents.LastY = std::int16_t(Extents.LastY - RecordDy(record));
    Extend(Extents.LastX, Extents.MinX, Extents.MaxX);
    Extend(Extents.LastY, Extents.MinY, Extents.MaxY);
    Unwrapped.Step(record);
    const std::uint8_t code = CommandCode(record[0]);
    Colours.Step(code);
    if (code == CodeEnd) EndSeen = true;
}

// The limit is tested only at a new extreme, as a position between the extremes lies no further
// out than they do. A position exactly on the limit passes.
void RecordWalk::Extend(std::int16_t position, std::int16_t& least, std::int16_t& most) {
    if (position < least) {
        least = position;
        if (position < -PositionLimit && sizeLimit_) Accepted = false;
    } else if (position > most) {
        most = position;
        if (position > PositionLimit && sizeLimit_) Accepted = false;
    }
}

void WalkStitchFile(File& file, std::uint8_t* buffer, RecordWalk& walk) {
    file.Seek(StitchHeaderSize);
    while (!walk.Done()) {
        std::uint16_t got = 0;
        const std::uint8_t* block = ViewBlock(file, buffer, std::uint16_t(BlockSize), got);
        if (got == 0) break;
        // A partial record at the end of a block is dropped, not carried over, so records stay
        // aligned only while full blocks hold whole records.
        walk.Walk(block, got / 3);
    }
}

// The result says whether the design is accepted, apart from the error flag: a rejected file
// stays, without its header filled in, unless rejectIsError turns the rejection into an error,
// which deletes it. With the flag already set on entry it returns true and leaves the file alone.
bool FinalizeStitchFile(const Path& path, ErrorFlag& error, bool sizeLimit, bool rejectIsError, WorkBuffer& work,
                        TrackExtents& extents) {
    work.Finished = FinishedStitchFile{};
    bool accepted = true;
    if (error != 0) return accepted;
    if (!FileExistsQuietly(path)) {
        accepted = false;
    } else {
        File file(path, File::Mode::ReadWrite);
        const std::int64_t fileSize = file.Size();
        if (fileSize <= StitchHeaderSize) {
            accepted = false;
        } else {
            // A rejected design is not read further: its header is never written.
            RecordWalk walk(sizeLimit);
            WalkStitchFile(file, work.Source(), walk);
            const std::int32_t records = walk.Records;
            accepted = walk.Accepted;
            extents = walk.Extents;
            if (sizeLimit) {
                std::int32_t width = std::int32_t(extents.MaxX) - extents.MinX;
                std::int32_t height = std::int32_t(extents.MaxY) - extents.MinY;
                if (width > 10000 || height > 10000 || (width == 0 && height == 0) || records < 2) accepted = false;
            }
            if (accepted) {
                // Bytes 8 to 11 get no value and go out as zeros.
                std::uint8_t header[20] = {};
                PutInt16(header + 0, extents.MinX);
                PutInt16(header + 2, extents.MinY);
                PutInt16(header + 4, extents.MaxX);
                PutInt16(header + 6, extents.MaxY);
                PutInt32(header + 12, records);
                PutInt16(header + 16, extents.LastX);
                PutInt16(header + 18, extents.LastY);
                file.Seek(0);
                // Field by field, each only while the flag is clear.
                static constexpr std::uint16_t fieldWidths[] = {2, 2, 2, 2, 2, 2, 4, 2, 2};
                std::size_t offset = 0;
                for (std::uint16_t width : fieldWidths) {
                    if (error != 0) break;
                    WriteBlock(file, header + offset, width, error);
                    offset += width;
                }
                if (error == 0) {
                    // Drops whatever follows the last counted record: with 100 records the file
                    // ends 300 bytes after the header.
                    file.Seek(StitchHeaderSize + 3 * std::int64_t(records));
                    file.Truncate();
                }
                // What the scanner would find, kept for it.
                if (error == 0 && sizeLimit) {
                    FinishedStitchFile& finished = work.Finished;
                    finished.Path = path;
                    finished.Size = StitchHeaderSize + 3 * std::int64_t(records);
                    finished.EndSeen = walk.EndSeen;
                    finished.Scan = walk.Scan();
                    finished.Measure = walk.Measure();
                }
            }
        }
        file.Close();
    }
    if (error == 0 && !accepted && rejectIsError) error = 1;
    if (error != 0) {
        work.Finished = FinishedStitchFile{};
        DeleteFileQuietly(path);
    }
    return accepted;
}

// Takes up the header's place so that records start at StitchHeaderSize; the finalizer later
// overwrites the first 20 bytes.
void WriteHeaderPlaceholder(File& output, WorkBuffer& work, ErrorFlag& error) {
    std::memset(work.Staging(), 0, StitchHeaderSize);
    if (error == 0) WriteBlock(output, work.Staging(), std::uint16_t(StitchHeaderSize), error);
}

void FinishStitchFile(const Path& output, ErrorFlag& error, bool rejectIsError, WorkBuffer& work) {
    if (error != 0) {
        work.Finished = FinishedStitchFile{};
        DeleteFileQuietly(output);
        return;
    }
    TrackExtents extents;
    FinalizeStitchFile(output, error, true, rejectIsError, work, extents);
}

void ScanStitchFile(const Path& path, ErrorFlag& error, WorkBuffer& work, ScanResult& result,
                    StitchMeasure* measure) {
    if (error != 0 || !FileExistsQuietly(path)) return;
    File file(path, File::Mode::ReadWrite);
    FinishedStitchFile& finished = work.Finished;
    bool endSeen = false;
    if (!finished.Path.empty() && finished.Path == path && finished.Size == file.Size()) {
        // Just accepted by the finalizer, and untouched since.
        result = finished.Scan;
        if (measure != nullptr) *measure = finished.Measure;
        endSeen = finished.EndSeen;
    } else {
        RecordWalk walk;
        WalkStitchFile(file, work.Source(), walk);
        result = walk.Scan();
        if (measure != nullptr) *measure = walk.Measure();
        endSeen = walk.EndSeen;
    }
    // Cleared because the code below may change the file; result, measure and endSeen were copied
    // out before.
    finished = FinishedStitchFile{};
    // Without an end record, one is added right after the counted records: 100 records become 101,
    // and the cut below falls 303 bytes after the header.
    file.Seek(StitchHeaderSize + 3 * std::int64_t(result.RecordCount));
    if (!endSeen) {
        static constexpr std::uint8_t endRecord[3] = {0xF8, 0x00, 0x00};
        WriteBlock(file, endRecord, 3, error);
        ++result.RecordCount;
    }
    file.Truncate();
    file.Close();
    if (error != 0) DeleteFileQuietly(path);
}

} // namespace kavrol
