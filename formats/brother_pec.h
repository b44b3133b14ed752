// The pieces of the Brother converter that deal with PEC stitch data: a byte cursor over
// the source, the PEC stitch-stream decoder and the move writer that turns, scales and
// rounds every move before it splits it into stitch-file records.
#pragma once

#include "core/stitch_file.h"

#include <cstdint>

namespace kavrol::brother {

// Reads a source file forward from a start position in 28800-byte chunks through the
// source half of the work buffer, and knows the file position of the next byte.
class ByteCursor {
public:
    ByteCursor(File& file, WorkBuffer& work) : file_(file), work_(work) {}

    // Positions the cursor; a position outside the file gives an empty stream.
    void Start(std::int64_t position, std::int64_t fileSize);
    // The next byte, or false at the end of the file.
    bool Next(std::uint8_t& byte) {
        if (index_ == got_ && !Refill()) return false;
        byte = work_.Source()[index_++];
        ++position_;
        return true;
    }
    // The file position of the byte that Next would return.
    std::int64_t Position() const { return position_; }

private:
    bool Refill();
    File& file_;
    WorkBuffer& work_;
    std::size_t index_ = 0, got_ = 0;
    std::int64_t position_ = 0;
    bool exhausted_ = true;
};

// Turns (by a whole angle, or by the landscape quarter turn), scales and rounds moves in
// single precision, carrying the rounding remainder, and writes each as records of at
// most 127 per axis.
class MoveWriter {
public:
    explicit MoveWriter(RecordWriter& records) : records_(records) {}

    void SetAngle(int degrees);
    void SetScale(float x, float y) { scaleX_ = x, scaleY_ = y; }
    void SetLandscape(bool on) { landscape_ = on; }
    void ResetRounding() { accX_ = accY_ = 0.0f, emittedX_ = emittedY_ = 0; }
    void ResetRawSums() { RawX = RawY = 0; }
    int Angle() const { return angle_; }

    // Writes the move (x to the right, y upwards); a jump when Jump is set, which it clears.
    void Emit(std::int32_t x, std::int32_t y);

    // The written moves have left the size limit of the stitch file (10000 units from the
    // start on an axis): the design will be rejected, nothing more needs writing.
    bool Beyond() const { return beyond_; }

    // The next move is a jump.
    bool Jump = false;
    // Sums of the untransformed moves since the last reset.
    std::int32_t RawX = 0, RawY = 0;

private:
    RecordWriter& records_;
    int angle_ = 0;
    float cos_ = 1.0f, sin_ = 0.0f;
    float scaleX_ = 1.0f, scaleY_ = 1.0f;
    bool landscape_ = false;
    float accX_ = 0.0f, accY_ = 0.0f;
    std::int32_t emittedX_ = 0, emittedY_ = 0;
    std::int64_t positionX_ = 0, positionY_ = 0;
    bool beyond_ = false;
};

// Decodes one PEC stitch stream from the cursor's position up to and including its end
// byte 0xFF (or the end of the file). w and h are the design box of the part: the first
// move is taken from its upper left corner to its centre. Returns the file position just
// past the end byte.
std::int64_t DecodePecStream(ByteCursor& cursor, MoveWriter& moves, RecordWriter& records, std::uint16_t width,
                             std::uint16_t height, ErrorFlag& error);

} // namespace kavrol::brother
