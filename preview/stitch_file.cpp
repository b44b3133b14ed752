#include "preview/stitch_file.h"
#include "preview/stitch_measure.h"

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

void RecordWriter::WriteStaged() {
    if (!(options_.SkipBlockWritesAfterError && error_ != 0))
        WriteBlock(output_, work_.Bytes.data() + options_.StagingOffset, std::uint16_t(fill_), error_);
    fill_ = 0;
}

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

// One step of the position track: the move is subtracted, in 16-bit arithmetic.
void StepTrack(std::int16_t& x, std::int16_t& y, const std::uint8_t* record) {
    x = std::int16_t(x - RecordDx(record));
    y = std::int16_t(y - RecordDy(record));
}

// Under the size limit, a needle position beyond this (either way, either axis) rejects the
// design.
constexpr std::int32_t PositionLimit = 10000;

// A track of needle positions with its extents in plain integers, for stretches of records
// in which nothing else changes.
struct PlainTrack {
    std::int32_t X = 0, Y = 0, MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;

    static PlainTrack From(const TrackExtents& e) { return {e.LastX, e.LastY, e.MinX, e.MaxX, e.MinY, e.MaxY}; }
    // Back into 16 bits, for a track that stayed Within the 16-bit range.
    TrackExtents Narrowed() const {
        return {std::int16_t(X), std::int16_t(Y), std::int16_t(MinX), std::int16_t(MinY), std::int16_t(MaxX),
                std::int16_t(MaxY)};
    }
    bool Within(std::int32_t low, std::int32_t high) const {
        return MinX >= low && MinY >= low && MaxX <= high && MaxY <= high;
    }
    // This track followed by later, a track that started where this one ends.
    PlainTrack Then(const PlainTrack& later) const {
        return {X + later.X,
                Y + later.Y,
                std::min(MinX, X + later.MinX),
                std::max(MaxX, X + later.MaxX),
                std::min(MinY, Y + later.MinY),
                std::max(MaxY, Y + later.MaxY)};
    }

    void Step(const std::uint8_t* record) {
        X -= RecordDx(record);
        Y -= RecordDy(record);
        MinX = std::min(MinX, X);
        MaxX = std::max(MaxX, X);
        MinY = std::min(MinY, Y);
        MaxY = std::max(MaxY, Y);
    }
};

// The finalizer's walk over the records: the 16-bit track of needle positions with its
// extents, the record count, the colour side of the rasterizer's measure, and the size limit
// (a position beyond +-10000 rejects the design).
class FinalizerTrack {
public:
    explicit FinalizerTrack(bool sizeLimit) : sizeLimit_(sizeLimit) {}

    TrackExtents Extents;
    ColourTrack Colours;
    std::int32_t Records = 0;
    bool EndSeen = false;
    bool Accepted = true;

    // Walks over count records; stops after an end record and once the design is rejected.
    void Walk(const std::uint8_t* block, std::size_t count) {
        std::size_t at = 0;
        while (at < count && !EndSeen && Accepted) {
            const std::size_t run = count - at;
            const std::size_t taken = QuickRun(block + 3 * at, run);
            if (taken == LeftTheLimits) {
                // Somewhere in the run: record by record, to stop at the right one.
                for (const std::size_t end = at + run; at < end && !EndSeen && Accepted;) Step(block + 3 * at++);
                continue;
            }
            at += taken;
            if (taken < run) Step(block + 3 * at++);
        }
    }

private:
    static constexpr std::size_t LeftTheLimits = SIZE_MAX;

    // One record, every rule checked.
    void Step(const std::uint8_t* record) {
        TrackExtents& e = Extents;
        ++Records;
        StepTrack(e.LastX, e.LastY, record);
        Extend(e.LastX, e.MinX, e.MaxX);
        Extend(e.LastY, e.MinY, e.MaxY);
        const std::uint8_t code = CommandCode(record[0]);
        Colours.Step(code);
        if (code == CodeEnd) EndSeen = true;
    }

    // Takes one axis's new position into its extents; under the size limit, a position beyond
    // the limit rejects the design.
    void Extend(std::int16_t position, std::int16_t& least, std::int16_t& most) {
        if (position < least) {
            least = position;
            if (position < -PositionLimit && sizeLimit_) Accepted = false;
        } else if (position > most) {
            most = position;
            if (position > PositionLimit && sizeLimit_) Accepted = false;
        }
    }

    // Most records are stitches, jumps and trims, which change nothing but the position: the
    // run of them from `from` (up to count) is tracked in plain integers with its extents
    // taken without branches. Returns how many records it took (it stops before any other
    // kind of record), or LeftTheLimits, with nothing changed, when the track left the size
    // limit (or without it, the 16-bit range) somewhere in the run.
    std::size_t QuickRun(const std::uint8_t* from, std::size_t count) {
        PlainTrack t = PlainTrack::From(Extents);
        const std::uint8_t* record = from;
        const std::uint8_t* const end = from + 3 * count;
        for (; record < end && CommandCode(record[0]) < CodeColourChange; record += 3) t.Step(record);
        if (!(sizeLimit_ ? t.Within(-PositionLimit, PositionLimit) : t.Within(INT16_MIN, INT16_MAX)))
            return LeftTheLimits;
        const std::size_t taken = std::size_t(record - from) / 3;
        if (taken == 0) return 0;
        Extents = t.Narrowed();
        Records += std::int32_t(taken);
        Colours.PreviousKind = CommandCode(record[-3]);
        return taken;
    }

    const bool sizeLimit_;
};

// Walks the records of an open stitch file from the header on, up to record `until` (< 0:
// to the end of the file); stops after an end record and once the design is rejected.
template <class Track>
void WalkFile(File& file, std::uint8_t* buffer, std::int64_t until, Track& track) {
    std::int64_t left = until < 0 ? INT64_MAX : 3 * until;
    while (left > 0) {
        std::uint16_t got = 0;
        const std::uint16_t wanted = std::uint16_t(std::min<std::int64_t>(left, std::int64_t(BlockSize)));
        const std::uint8_t* block = ViewBlock(file, buffer, wanted, got);
        track.Walk(block, got / 3);
        left -= got;
        if (got == 0 || track.EndSeen) break;
        if constexpr (requires { track.Accepted; }) {
            if (!track.Accepted) break;
        }
    }
}

} // namespace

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
            file.Seek(StitchHeaderSize);
            // The flag cannot change while the records are read: it is looked at once.
            const bool flagClear = error == 0;
            FinalizerTrack track(sizeLimit);
            // A rejected design is not read further: its header is never written.
            if (flagClear) WalkFile(file, work.Source(), -1, track);
            const std::int32_t records = track.Records;
            const bool endSeen = track.EndSeen;
            const ColourTrack& colours = track.Colours;
            accepted = track.Accepted;
            extents = track.Extents;
            if (sizeLimit) {
                std::int32_t width = std::int32_t(extents.MaxX) - extents.MinX;
                std::int32_t height = std::int32_t(extents.MaxY) - extents.MinY;
                if (width > 10000 || height > 10000 || (width == 0 && height == 0) || records < 2) accepted = false;
            }
            if (accepted) {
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
                    file.Seek(StitchHeaderSize + 3 * std::int64_t(records));
                    file.Truncate();
                }
                // Under the size limit the track never left +-10000, so its 16-bit extents are
                // exact and give the rasterizer's (x turned round, rows downwards as y is).
                if (error == 0 && sizeLimit) {
                    StitchMeasure measure;
                    measure.MinX = -std::int64_t(extents.MaxX);
                    measure.MaxX = -std::int64_t(extents.MinX);
                    measure.MinY = extents.MinY;
                    measure.MaxY = extents.MaxY;
                    measure.LastNeedle = colours.Needle;
                    FinishedStitchFile& finished = work.Finished;
                    finished.Path = path;
                    finished.Size = StitchHeaderSize + 3 * std::int64_t(records);
                    finished.EndSeen = endSeen;
                    finished.Scan.Extents = extents;
                    finished.Scan.ColourCount = std::int32_t(1 + colours.Changes);
                    finished.Scan.RecordCount = records;
                    finished.Measure = measure;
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
    result = ScanResult{};
    File file(path, File::Mode::ReadWrite);
    const std::int64_t fileSize = file.Size();
    std::int64_t position = StitchHeaderSize;
    bool endSeen = false;
    FinishedStitchFile& finished = work.Finished;
    if (!finished.Path.empty() && finished.Path == path && finished.Size == fileSize) {
        // Just accepted by the finalizer, and untouched since.
        result = finished.Scan;
        if (measure != nullptr) *measure = finished.Measure;
        position = fileSize;
        endSeen = finished.EndSeen;
    } else {
        TrackExtents& e = result.Extents;
        StitchMeasure unused;
        MeasureTrack track(measure != nullptr ? *measure : unused);
        file.Seek(StitchHeaderSize);
        for (;;) {
            std::uint16_t got = 0;
            const std::uint8_t* block = ViewBlock(file, work.Source(), std::uint16_t(BlockSize), got);
            for (std::size_t at = 0; at + 2 < got && !endSeen && error == 0; at += 3) {
                const std::uint8_t* record = block + at;
                std::uint8_t code = CommandCode(record[0]);
                if (code == CodeEnd) endSeen = true;
                if (measure != nullptr) track.Step(record[0], record[1], record[2]);
                StepTrack(e.LastX, e.LastY, record);
                if (e.LastX > e.MaxX) e.MaxX = e.LastX;
                else if (e.LastX < e.MinX) e.MinX = e.LastX;
                if (e.LastY > e.MaxY) e.MaxY = e.LastY;
                else if (e.LastY < e.MinY) e.MinY = e.LastY;
                if (code >= CodeColourChange && code <= CodeNeedleLast) ++result.ColourCount;
                ++result.RecordCount;
                position += 3;
            }
            if (got == 0 || endSeen || error != 0) break;
        }
    }
    finished = FinishedStitchFile{};
    file.Seek(position);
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
