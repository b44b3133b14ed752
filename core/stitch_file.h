// The stitch file: the one intermediate form every design is converted into, and the
// small routines that write, close and measure it.
//
// Layout: a 126-byte header, then 3-byte records (flags, vertical magnitude, horizontal
// magnitude). flags bit 7 is always set, bit 6 marks a negative vertical move, bit 5 a
// negative horizontal move; flags AND 0x9F is the command code. Units are 0.1 mm, x grows
// to the right and y upwards.
#pragma once

#include "core/file_system.h"
#include "core/types.h"

#include <cstdint>
#include <string>

namespace kavrol {

constexpr std::int64_t StitchHeaderSize = 126;

// Command codes (flags AND 0x9F).
constexpr std::uint8_t CodeStitch = 0x80;
constexpr std::uint8_t CodeJump = 0x81;
constexpr std::uint8_t CodeTrim = 0x87;
constexpr std::uint8_t CodeColourChange = 0x88;
constexpr std::uint8_t CodeNeedleFirst = 0x89;
constexpr std::uint8_t CodeNeedleLast = 0x91;
constexpr std::uint8_t CodeNeedlePrefix = 0x92;
constexpr std::uint8_t CodeEnd = 0x98;

constexpr std::uint8_t CommandCode(std::uint8_t flags) { return flags & 0x9F; }

// A move in stitch-file convention: dx to the right, dy upwards.
inline int RecordDx(const std::uint8_t* record) { return (record[0] & 0x20) ? -int(record[2]) : int(record[2]); }
inline int RecordDy(const std::uint8_t* record) { return (record[0] & 0x40) ? -int(record[1]) : int(record[1]); }

// Reads up to count bytes; 0 at the end of the file. I/O errors are raised.
std::uint16_t ReadBlock(File& file, std::uint8_t* destination, std::uint16_t count);
// The same without a copy where the file is kept in memory: returns where the bytes are
// (destination, or the file's own memory, valid until it is written, cut or closed).
inline const std::uint8_t* ViewBlock(File& file, std::uint8_t* destination, std::uint16_t count,
                                     std::uint16_t& got) {
    std::size_t n = 0;
    const std::uint8_t* bytes = file.ReadView(destination, count, n);
    got = std::uint16_t(n);
    return bytes;
}

// Writes up to count bytes. Never raises; a short write sets the error flag when it was clear.
void WriteBlock(File& file, const std::uint8_t* source, std::uint16_t count, ErrorFlag& error,
                std::uint16_t& written);
void WriteBlock(File& file, const std::uint8_t* source, std::uint16_t count, ErrorFlag& error);

// The text without leading and trailing blanks and NUL characters.
std::string TrimBlanks(const std::string& text);
// TrimBlanks, then every character below 32 is removed wherever it stands.
std::string CleanLabelText(const std::string& text);

// Set in builds instrumented for fuzzing (clang's coverage sanitizer).
#if defined(__has_feature)
#if __has_feature(coverage_sanitizer)
#define KAVROL_COVERAGE_BUILD 1
#endif
#endif

// Collects output records in the staging half of the work buffer and writes them in
// blocks. Each converter family picks the details of its own writer through Options.
class RecordWriter {
public:
    struct Options {
        // The reference writer sets the sign bit of a zero magnitude; some families leave it.
        bool SignZeroMagnitudes = true;
        // Some families stop writing blocks once the error flag is set.
        bool SkipBlockWritesAfterError = false;
        std::size_t StagingOffset = BlockSize;
        std::size_t StagingSize = BlockSize;
    };

    RecordWriter(File& output, WorkBuffer& work, ErrorFlag& error);
    RecordWriter(File& output, WorkBuffer& work, ErrorFlag& error, Options options);

    // Appends one record, writing the staging area out when it is full.
    void PutRecord(std::uint8_t flags, std::uint8_t vertical, std::uint8_t horizontal) {
#ifdef KAVROL_COVERAGE_BUILD
        // Inlined, its comparisons would be traced in every converter, on every record, and
        // tell the fuzzer nothing about the input; stitch_file.cpp is built without that.
        StoreRecordOutOfLine(flags, vertical, horizontal);
#else
        StoreRecord(flags, vertical, horizontal);
#endif
    }
    // Splits a move of any length into records of at most 127 per axis.
    void PutMove(int dx, int dy);
    // Takes back the last record: from the staging area, or cut from the end of the file
    // when the block holding it has just been written.
    void RemoveLastRecord();
    // Writes what is staged (if anything, and only while the error flag is clear).
    void Flush();

    std::size_t Fill() const { return fill_; }
    // Set while the converter emits a jump: every record of a move then gets the jump bit.
    bool JumpState = false;

private:
    // Writes the full staging area out and starts it again.
    void WriteStaged();
    // What PutRecord does; StoreRecordOutOfLine is the same in stitch_file.cpp.
    void StoreRecord(std::uint8_t flags, std::uint8_t vertical, std::uint8_t horizontal) {
        if (options_.SignZeroMagnitudes) {
            if (vertical == 0) flags |= 0x40;
            if (horizontal == 0) flags |= 0x20;
        }
        std::uint8_t* staging = work_.Bytes.data() + options_.StagingOffset + fill_;
        staging[0] = flags;
        staging[1] = vertical;
        staging[2] = horizontal;
        fill_ += 3;
        if (fill_ >= options_.StagingSize) WriteStaged();
    }
    void StoreRecordOutOfLine(std::uint8_t flags, std::uint8_t vertical, std::uint8_t horizontal);

    File& output_;
    WorkBuffer& work_;
    ErrorFlag& error_;
    Options options_;
    std::size_t fill_ = 0;
};

// Checks a freshly written stitch file, writes its header and cuts it after its last
// record. Returns whether the design was accepted. What it learns of an accepted file
// under the size limit is kept in work.Finished for the scanner.
bool FinalizeStitchFile(const Path& path, ErrorFlag& error, bool sizeLimit, bool rejectIsError, WorkBuffer& work,
                        TrackExtents& extents);

// The start and the end every converter shares: the 126-byte zero header placeholder that
// the finalizer fills in later (written only while the error flag is clear) ...
void WriteHeaderPlaceholder(File& output, WorkBuffer& work, ErrorFlag& error);
// ... and, once both files are closed, deleting the output when the error flag is set, or
// else finalizing it with the size limit on.
void FinishStitchFile(const Path& output, ErrorFlag& error, bool rejectIsError, WorkBuffer& work);

// Measures a stitch file, appends a missing end record and cuts the file after the end
// record. Does nothing (outputs untouched) when the flag is set or the file is missing.
// With measure, also gives what the rasterizer needs. The records are not read again when
// the finalizer has just accepted this file.
void ScanStitchFile(const Path& path, ErrorFlag& error, WorkBuffer& work, ScanResult& result,
                    StitchMeasure* measure = nullptr);

} // namespace kavrol
