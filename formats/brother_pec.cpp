#include "formats/brother_pec.h"

#include <algorithm>
#include <cmath>

namespace kavrol::brother {

void ByteCursor::Start(std::int64_t position, std::int64_t fileSize) {
    index_ = got_ = 0;
    position_ = position;
    exhausted_ = position < 0 || position >= fileSize;
    if (!exhausted_) file_.Seek(position);
}

bool ByteCursor::Refill() {
    if (exhausted_) return false;
    got_ = ReadBlock(file_, work_.Source(), std::uint16_t(BlockSize));
    index_ = 0;
    if (got_ == 0) exhausted_ = true;
    return got_ != 0;
}

namespace {

// 32-bit sums wrap around instead of overflowing.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); }

// Rounds to the nearest integer, halves to even. Values far beyond any design are held at
// a size the stitch file can still carry in records.
std::int32_t RoundHeld(float value) {
    constexpr float limit = 1.0e9f;
    return std::int32_t(std::llrint(std::clamp(value, -limit, limit)));
}

// The magnitude of the part of a move that is written: the whole move while the position
// stays within the size limit, else up to one unit past it.
std::int64_t LimitedMove(std::int64_t& position, std::int32_t delta, bool& beyond) {
    constexpr std::int64_t limit = 10000;
    std::int64_t next = position + delta;
    if (next > limit + 1) next = limit + 1, beyond = true;
    if (next < -limit - 1) next = -limit - 1, beyond = true;
    if (next > limit || next < -limit) beyond = true;
    std::int64_t magnitude = next - position;
    position = next;
    return magnitude < 0 ? -magnitude : magnitude;
}

} // namespace

void MoveWriter::SetAngle(int degrees) {
    angle_ = degrees;
    const long double radians = static_cast<long double>(degrees) * 3.14159265358979323846264338327950288L / 180.0L;
    cos_ = static_cast<float>(std::cos(radians));
    sin_ = static_cast<float>(std::sin(radians));
}

void MoveWriter::Emit(std::int32_t x, std::int32_t y) {
    RawX = WrapAdd(RawX, x);
    RawY = WrapAdd(RawY, y);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    float u = fx, v = fy;
    if (landscape_) {
        u = -fy;
        v = fx;
    } else if (angle_ != 0) {
        u = fx * cos_ + fy * sin_;
        v = fy * cos_ - fx * sin_;
    }
    u = u * scaleX_;
    v = v * scaleY_;
    accX_ = accX_ + u;
    accY_ = accY_ + v;
    const std::int32_t dx = RoundHeld(accX_ - static_cast<float>(emittedX_));
    const std::int32_t dy = RoundHeld(accY_ - static_cast<float>(emittedY_));
    emittedX_ = WrapAdd(emittedX_, dx);
    emittedY_ = WrapAdd(emittedY_, dy);
    // A design that leaves the stitch file's size limit is rejected when the file is
    // finalized, wherever it goes afterwards: the move that leaves it is written only to
    // just past the limit and nothing more is decoded.
    std::int64_t mx = LimitedMove(positionX_, dx, beyond_);
    std::int64_t my = LimitedMove(positionY_, dy, beyond_);

    std::uint8_t flags = Jump ? 0x81 : 0x80;
    if (dy < 0) flags |= 0x40;
    if (dx < 0) flags |= 0x20;
    Jump = false;
    if (mx == 0 && my == 0) {
        records_.PutRecord(flags, 0, 0);
        return;
    }
    while (mx > 0 || my > 0) {
        std::int64_t px = mx, py = my;
        if (px > 127) {
            px = 127;
            py = std::min<std::int64_t>(my, std::llrint(static_cast<float>(my) * 127.0f / static_cast<float>(mx)));
        }
        if (py > 127) {
            py = 127;
            px = std::min<std::int64_t>(mx, std::llrint(static_cast<float>(mx) * 127.0f / static_cast<float>(my)));
        }
        mx -= px;
        my -= py;
        records_.PutRecord(std::uint8_t(flags | ((mx > 0 || my > 0) ? 0x01 : 0x00)), std::uint8_t(py),
                           std::uint8_t(px));
    }
}

std::int64_t DecodePecStream(ByteCursor& cursor, MoveWriter& moves, RecordWriter& records, std::uint16_t width,
                             std::uint16_t height, ErrorFlag& error) {
    int skip = 0;
    bool onX = true, pending = false;
    bool centring = width <= 10000 && height <= 10000;
    std::int32_t value = 0, x = 0;
    moves.Jump = true; // the first move of every part is a jump
    std::uint8_t b = 0;
    while (error == 0 && !moves.Beyond() && cursor.Next(b)) {
        bool complete = false;
        if (skip > 0) {
            --skip;
            continue;
        }
        if (pending) {
            pending = false;
            value |= b;
            if (value & 0x800) value -= 0x1000;
            complete = true;
        } else if (b == 0xFE) {
            records.PutRecord(0xE8, 0, 0);
            skip = 2;
            moves.Jump = true;
        } else if (b == 0xFF) {
            break;
        } else if (b >= 0x80) {
            pending = true;
            if ((b & 0xF0) == 0xA0) moves.Jump = true;
            value = (b & 0x0F) * 256;
        } else {
            value = (b & 0x40) ? int(b) - 128 : int(b);
            complete = true;
        }
        if (!complete) continue;
        if (onX) {
            x = value;
        } else {
            std::int32_t y = -value;
            std::int32_t mx = x;
            if (centring) {
                centring = false;
                mx -= width / 2;
                y += height / 2;
            }
            moves.Emit(mx, y);
        }
        onX = !onX;
    }
    return cursor.Position();
}

} // namespace kavrol::brother
