// Janome .jef and .sew, Elna .emd: stitches stored as pairs of signed bytes (x, y), in
// 0.1 mm with y upwards, as the stitch file keeps them. A pair whose first byte is 0x80 is
// a control; its second byte says which:
//
//             .jef / .sew        .emd
//   0x01      colour change      -
//   0x02      jump               -
//   0x10      end                -
//   0x2A      -                  colour change
//   0x7D      -                  merge (a jump without the jump mark)
//   0x80      -                  jump
//   0x90 0xFD -                  end
//
// A jump (or merge) holds back the displacement pair after it, which is added to the next
// one: the two go out as one move, for a jump with the jump bit on every record and a
// zero-length stitch after it.
//
// .jef: int32 at 0 the position of the pairs, int32 at 32 the hoop. .sew: pairs from 7544;
// its designs start (-175, +99) away from the first pair unless the hoop is already known.
// .emd: pairs from 48; the design is read twice, the second time with its first move
// shifted so that the middle of its extent lies at the origin.
#include "core/stitch_file.h"
#include "formats/converters.h"
#include "formats/header_fields.h"

#include <algorithm>
#include <cmath>

namespace kavrol {

namespace {

constexpr std::uint8_t SewVariant = 14;
constexpr std::uint8_t JefVariant = 15;
constexpr std::uint8_t EmdVariant = 21;

constexpr std::int64_t SewPairsStart = 7544;
constexpr std::int64_t EmdPairsStart = 48;
constexpr std::int32_t SewStartX = -175, SewStartY = 99;

enum class Control { Ignored, ColourChange, Jump, Merge, End };

Control ControlOf(std::uint8_t variant, std::uint8_t code) {
    if (variant == EmdVariant) {
        switch (code) {
        case 0x2A: return Control::ColourChange;
        case 0x7D: return Control::Merge;
        case 0x80: return Control::Jump;
        case 0x90: case 0xFD: return Control::End;
        default: return Control::Ignored;
        }
    }
    switch (code) {
    case 0x01: return Control::ColourChange;
    case 0x02: return Control::Jump;
    case 0x10: return Control::End;
    default: return Control::Ignored;
    }
}

// The hoop field of a .jef header.
std::uint8_t JefHoopCode(std::int32_t hoop) {
    switch (hoop) {
    case 0: return 101;
    case 1: return 100;
    case 3: return 112;
    default: return 102;
    }
}

// The design's extent in the converter's axes (start point included).
struct Extent {
    int MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
};

// The finalizer measures the track reflected through the origin; turned back here.
Extent ExtentOfTrack(const TrackExtents& track) {
    return Extent{-int(track.MaxX), -int(track.MinX), -int(track.MaxY), -int(track.MinY)};
}

// .emd hoop classes from twice the larger distance of the design from its centre.
std::uint8_t EmdHoopCode(const Extent& e) {
    const int ex = 2 * std::max(e.MaxX, -e.MinX);
    const int ey = 2 * std::max(e.MaxY, -e.MinY);
    if (ex < 550 && ey < 550) return 160;
    if (ex < 1140 && ey < 1140) return 161;
    if (ex < 1350 && ey < 2350) return 162;
    if (ex < 2350 && ey < 1350) return 163;
    if (ex < 2500 && ey < 4500) return 164;
    if (ex < 4500 && ey < 2500) return 165;
    return 164;
}

class PairDecoder {
public:
    PairDecoder(RecordWriter& writer, std::uint8_t variant) : writer_(writer), variant_(variant) {
        firstMove_ = variant != JefVariant;
    }

    // The correction added to the first displacement.
    void SetFirstMoveShift(std::int32_t x, std::int32_t y) { shiftX_ = x, shiftY_ = y; }

    void Pair(std::uint8_t b0, std::uint8_t b1) {
        if (b0 == 0x80) {
            switch (ControlOf(variant_, b1)) {
            case Control::ColourChange: writer_.PutRecord(0xE8, 0, 0); break;
            case Control::Jump: writeEnabled_ = false, jumpMark_ = true; break;
            case Control::Merge: writeEnabled_ = false; break;
            case Control::End: endSeen_ = true; break;
            case Control::Ignored: break;
            }
            return;
        }
        pendingX_ += std::int8_t(b0);
        pendingY_ += std::int8_t(b1);
        if (firstMove_) {
            firstMove_ = false;
            pendingX_ += shiftX_;
            pendingY_ += shiftY_;
        }
        if (writeEnabled_) WritePending();
        writeEnabled_ = true;
    }

    bool EndSeen() const { return endSeen_; }

private:
    // Splits the pending displacement into records of at most 127 per axis, every one a
    // jump while the jump mark is set; a jump ends with a zero-length stitch.
    void WritePending() {
        if (pendingX_ != 0 || pendingY_ != 0) {
            writer_.JumpState = jumpMark_;
            writer_.PutMove(pendingX_, pendingY_);
            writer_.JumpState = false;
        }
        pendingX_ = pendingY_ = 0;
        if (jumpMark_) {
            writer_.PutRecord(0x80, 0, 0);
            jumpMark_ = false;
        }
    }

    RecordWriter& writer_;
    std::uint8_t variant_;
    std::int32_t pendingX_ = 0, pendingY_ = 0;
    std::int32_t shiftX_ = 0, shiftY_ = 0;
    bool writeEnabled_ = true;
    bool jumpMark_ = false;
    bool firstMove_ = true;
    bool endSeen_ = false;
};

// Converts the pairs once. The first move gets (shiftX, shiftY) added (.sew and .emd).
// Returns whether the output came as far as the finalizer, with the extent it measured.
bool ConvertPairs(const Path& source, const Path& output, std::uint8_t variant, std::uint8_t& hoopCode,
                  std::int32_t shiftX, std::int32_t shiftY, WorkBuffer& work, bool rejectIsError, ErrorFlag& error,
                  Extent& extent) {
    {
        File in(source, File::Mode::Read);
        File out(output, File::Mode::Create);
        WriteHeaderPlaceholder(out, work, error);
        RecordWriter writer(out, work, error);
        PairDecoder decoder(writer, variant);
        decoder.SetFirstMoveShift(shiftX, shiftY);

        const std::int64_t size = in.Size();
        std::int64_t start = variant == SewVariant ? SewPairsStart : EmdPairsStart;
        if (variant == JefVariant) {
            std::uint8_t header[36];
            ReadField(in, size, 0, header, sizeof header);
            start = std::max(Int32Le(header), 0);
            hoopCode = JefHoopCode(Int32Le(header + 32));
        }
        if (start < size) {
            in.Seek(start);
            std::uint8_t* block = work.Source();
            for (;;) {
                const std::uint16_t got = ReadBlock(in, block, std::uint16_t(BlockSize));
                for (std::size_t at = 0; at + 1 < got && !decoder.EndSeen() && error == 0; at += 2)
                    decoder.Pair(block[at], block[at + 1]);
                if (got == 0 || decoder.EndSeen() || error != 0) break;
            }
        }
        writer.PutRecord(0xF8, 0, 0);
        writer.Flush();
        out.Close();
        in.Close();
    }
    if (error != 0) {
        DeleteFileQuietly(output);
        return false;
    }
    TrackExtents track;
    FinalizeStitchFile(output, error, true, rejectIsError, work, track);
    extent = ExtentOfTrack(track);
    return true;
}

// Rounds half a sum to the nearest integer, halves to even.
std::int32_t RoundedHalf(int sum) { return std::int32_t(std::lrint(double(sum) / 2.0)); }

} // namespace

void ConvertJanome(const Path& source, const Path& output, std::uint8_t variant, std::uint8_t& hoopCode,
                   WorkBuffer& work, bool rejectIsError, ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(source)) return;
    Extent extent;
    if (variant == SewVariant) {
        const bool hoopKnown = hoopCode == 107 || hoopCode == 108;
        if (ConvertPairs(source, output, variant, hoopCode, hoopKnown ? 0 : SewStartX, hoopKnown ? 0 : SewStartY,
                         work, rejectIsError, error, extent))
            hoopCode = hoopKnown ? 107 : 109;
        return;
    }
    if (variant != EmdVariant) {
        ConvertPairs(source, output, variant, hoopCode, 0, 0, work, rejectIsError, error, extent);
        return;
    }
    // .emd: measure, then write again centred on the middle of the first extent.
    if (ConvertPairs(source, output, variant, hoopCode, 0, 0, work, rejectIsError, error, extent))
        hoopCode = EmdHoopCode(extent);
    // A design that failed or was rejected on the way gets no second pass.
    if (error != 0) return;
    const std::int32_t shiftX = -RoundedHalf(extent.MaxX + extent.MinX);
    const std::int32_t shiftY = -RoundedHalf(extent.MaxY + extent.MinY);
    if (ConvertPairs(source, output, variant, hoopCode, shiftX, shiftY, work, rejectIsError, error, extent))
        hoopCode = EmdHoopCode(extent);
}

} // namespace kavrol
