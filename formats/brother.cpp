// Brother designs: .pes (a PES object section that points to a PEC block), .pec (one PEC
// block behind an 8-byte signature) and .phc (a list of parts, each with a PEC-coded
// stitch stream, an offset, a rotation and a scale). The stitches come from the PEC
// stitch streams; a .pes file without a usable PEC block is read from its object blocks.
//
// PEC block, offsets from its start: 36 position on a multi-position hoop (0..2), 48 number
// of colours - 1, 49.. colour numbers, 514 "0D 00 00" when the block has no stitches,
// 520/522 design width and height, 528 the stitch stream, ending with 0xFF, then
// (colours + 1) thumbnails of 228 bytes.
#include "core/stitch_file.h"
#include "formats/brother_pec.h"
#include "formats/converters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kavrol {

namespace {

using brother::ByteCursor;
using brother::MoveWriter;

constexpr std::uint8_t PesVariant = 12;
[[maybe_unused]] constexpr std::uint8_t PecVariant = 13;
constexpr std::uint8_t PhcVariant = 16;

// Random reads of header fields. A field that does not lie wholly inside the file reads
// as zero bytes and is reported as missing.
class FieldReader {
public:
    explicit FieldReader(File& file) : file_(file), size_(file.Size()) {}

    std::int64_t Size() const { return size_; }

    bool Read(std::int64_t position, void* destination, std::size_t count) {
        std::memset(destination, 0, count);
        if (position < 0 || position > size_ || std::int64_t(count) > size_ - position) return false;
        file_.Seek(position);
        return ReadBlock(file_, static_cast<std::uint8_t*>(destination), std::uint16_t(count)) == count;
    }
    // Appends the bytes that exist of count bytes at position.
    void Append(std::int64_t position, std::size_t count, std::string& to) {
        if (position < 0 || position >= size_) return;
        if (std::int64_t(count) > size_ - position) count = std::size_t(size_ - position);
        std::string bytes(count, '\0');
        file_.Seek(position);
        std::uint16_t got = ReadBlock(file_, reinterpret_cast<std::uint8_t*>(bytes.data()), std::uint16_t(count));
        to.append(bytes, 0, got);
    }
    std::uint8_t U8(std::int64_t position) {
        std::uint8_t b[1];
        Read(position, b, 1);
        return b[0];
    }
    std::uint16_t U16(std::int64_t position) {
        std::uint8_t b[2];
        Read(position, b, 2);
        return std::uint16_t(b[0] | (b[1] << 8));
    }
    std::int16_t I16(std::int64_t position) { return std::int16_t(U16(position)); }
    // A 32-bit field; false when it is not wholly inside the file.
    bool I32(std::int64_t position, std::int32_t& value) {
        std::uint8_t b[4];
        bool ok = Read(position, b, 4);
        value = std::int32_t(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                             (std::uint32_t(b[3]) << 24));
        return ok;
    }

private:
    File& file_;
    std::int64_t size_;
};

// Hoop size classes by hoop width x height in millimetres.
std::uint8_t HoopCodeOfSize(std::uint16_t width, std::uint16_t height) {
    struct Hoop {
        std::uint16_t width, height;
        std::uint8_t code;
    };
    static constexpr Hoop hoops[] = {{100, 100, 0},  {130, 180, 1},  {100, 172, 10}, {130, 300, 11},
                                     {172, 100, 12}, {300, 130, 13}, {180, 130, 14}, {160, 260, 15},
                                     {260, 160, 16}};
    for (const Hoop& hoop : hoops)
        if (hoop.width == width && hoop.height == height) return hoop.code;
    return 0;
}

// Hoop class from a design's extent in 0.1 mm.
std::uint8_t HoopCodeOfExtent(std::int64_t x, std::int64_t y) {
    if (x <= 1000 && y <= 1000) return 0;
    if (x <= 1300 && y <= 1800) return 1;
    if (x <= 1600 && y <= 2600) return 15;
    return 0;
}

bool IsMultiPosition(std::uint8_t hoop) { return hoop >= 10 && hoop <= 13; }
bool IsLandscape(std::uint8_t hoop) { return hoop == 12 || hoop == 13 || hoop == 14 || hoop == 16; }
// The distance between two positions of a multi-position hoop.
std::int32_t PartShift(std::uint8_t hoop) {
    if (hoop == 11 || hoop == 13) return 600;
    if (hoop == 10 || hoop == 12) return 360;
    return 0;
}

// Where the hoop width lies after the header texts of a PES version "00NN"; versions
// that are not numbers are read as the oldest layout.
int PesHoopAfterTexts(const char (&version)[4]) {
    int number = 0;
    for (char digit : version) {
        if (digit < '0' || digit > '9') return 2;
        number = number * 10 + (digit - '0');
    }
    if (number >= 90) return 6;
    if (number >= 60) return 4;
    return 2;
}

// The hoop class named in a PES header.
std::uint8_t PesHoopCode(FieldReader& source, std::uint16_t& partCount) {
    char version[4];
    source.Read(4, version, 4);
    if (std::memcmp(version, "0001", 4) == 0) return source.U8(12);
    if (std::memcmp(version, "0020", 4) == 0) return HoopCodeOfSize(source.U16(12), source.U16(14));
    partCount = source.U16(12);
    if (std::memcmp(version, "0025", 4) == 0 || std::memcmp(version, "0030", 4) == 0)
        return HoopCodeOfSize(source.U16(16), source.U16(18));
    // From 0040 on, the hoop follows five length-prefixed texts: two bytes after them up to
    // 0050; 0060 to 0080 put one more 16-bit field first, 0090 and later two.
    std::int64_t at = 16;
    for (int text = 0; text < 5; ++text) at += 1 + source.U8(at);
    at += PesHoopAfterTexts(version);
    return HoopCodeOfSize(source.U16(at), source.U16(at + 2));
}

int PhcAngle(std::uint8_t orientation) {
    switch (orientation) {
    case 6: return 90;
    case 10: return 180;
    case 14: return 270;
    default: return 0;
    }
}

struct Conversion {
    FieldReader& source;
    ByteCursor& cursor;
    RecordWriter& records;
    MoveWriter& moves;
    std::string& colourList;
    ErrorFlag& error;
    std::uint8_t variant;
    std::uint8_t hoopCode;
    std::int32_t shift = 0;    // D of a multi-position hoop
    int baseAngle = 0;
    std::int64_t position = 0; // P: the current PEC block or part base
    bool stop = false;
    std::uint32_t partCounter = 1;
    std::uint8_t previousPosition = 0;
    std::int32_t previousOffsetX = 0, previousOffsetY = 0;
    bool oldPhcSignature = true; // "#PHC0001" or "#PHC0002"

    void ColourChange() { records.PutRecord(0xE8, 0, 0); }

    // One PEC block of a .pes or .pec file at position.
    void ReadPecPart() {
        const std::int64_t p = position;
        const std::uint8_t place = source.U8(p + 36);
        const std::uint8_t c = source.U8(p + 48);
        source.Append(p + 49, std::size_t(c) + 1, colourList);
        const std::uint16_t width = source.U16(p + 520), height = source.U16(p + 522);
        if (partCounter > 1) {
            // Back to the origin of the part before, then along the hoop to this part's
            // position: every part starts at (0, D x (1 - position)).
            ColourChange();
            moves.Jump = true;
            const std::int64_t back = -std::int64_t(moves.RawY) - (std::int64_t(place) - previousPosition) * shift;
            moves.Emit(std::int32_t(std::uint32_t(-std::int64_t(moves.RawX))), std::int32_t(std::uint32_t(back)));
            moves.ResetRawSums();
            moves.ResetRounding();
        }
        cursor.Start(p + 528, source.Size());
        const std::int64_t end = brother::DecodePecStream(cursor, moves, records, width, height, error);
        if (variant == PesVariant) {
            position = end + (std::int64_t(c) + 2) * 228;
            if (position >= source.Size()) stop = true;
            previousPosition = place;
        }
    }

    // One part of a .phc file with its base at position.
    void ReadPhcPart() {
        const std::int64_t b = position;
        const std::int64_t size = source.Size();
        std::int32_t a = 0, l = 0;
        if (!source.I32(b + 2, a) || a <= 0 || a >= size) return Stop();
        if (!source.I32(b + a + 4, l) || l <= 0 || l >= size) return Stop();
        const std::int64_t h = b + a + 18 + l;
        if (h > size) return Stop();
        const std::int32_t qx = source.I16(b + 15), qy = -std::int32_t(source.I16(b + 17));
        const std::int32_t rotation = source.I16(b + 30);
        const std::int16_t scaleX = source.I16(b + a + 89), scaleY = source.I16(b + a + 91);
        const std::uint8_t c = source.U8(h);
        const std::uint16_t width = source.U16(h + 10 + c), height = source.U16(h + 12 + c);
        if (!FindStreamStart(h + 14 + c)) return Stop();

        if (partCounter > 1) {
            ColourChange();
            moves.Jump = true;
            moves.Emit(std::int32_t(std::uint32_t(-std::int64_t(moves.RawX))),
                       std::int32_t(std::uint32_t(-std::int64_t(moves.RawY))));
            moves.SetAngle(baseAngle);
            moves.SetScale(1.0f, 1.0f);
            moves.ResetRounding();
            moves.Jump = true;
            moves.Emit(-previousOffsetX, -previousOffsetY);
        }
        moves.Jump = true;
        moves.Emit(qx, qy);
        previousOffsetX = qx;
        previousOffsetY = qy;
        moves.ResetRawSums();
        moves.ResetRounding();
        moves.SetAngle(rotation + baseAngle);
        moves.SetScale(static_cast<float>(scaleX) / 800.0f, static_cast<float>(scaleY) / 800.0f);

        const std::int64_t end = brother::DecodePecStream(cursor, moves, records, width, height, error);
        position = end + (oldPhcSignature ? 1 : -2);
        if (position >= size) stop = true;
    }

    // Reads 16-bit words from start until 0x01B0 and 0x01E0 have both been seen; the
    // cursor is then at the stitch stream.
    bool FindStreamStart(std::int64_t start) {
        cursor.Start(start, source.Size());
        bool seenB0 = false, seenE0 = false;
        std::uint8_t low = 0, high = 0;
        while (!(seenB0 && seenE0)) {
            if (!cursor.Next(low) || !cursor.Next(high)) return false;
            const std::uint16_t word = std::uint16_t(low | (high << 8));
            if (word == 0x01B0) seenB0 = true;
            if (word == 0x01E0) seenE0 = true;
        }
        return true;
    }

    void Stop() { stop = true; }
};

} // namespace

void ConvertBrother(const Path& source, const Path& output, std::uint8_t variant, std::uint8_t& hoopCode,
                    WorkBuffer& work, std::string& colourList, bool rejectIsError, ErrorFlag& error) {
    if (error != 0 || !FileExistsQuietly(source)) return;
    bool fallback = false;
    {
        File in(source, File::Mode::Read);
        FieldReader fields(in);
        const std::int64_t size = fields.Size();
        std::int64_t position = 0;
        bool oldPhcSignature = true;
        if (variant == PesVariant) {
            std::int32_t pecOffset = 0;
            fields.I32(8, pecOffset);
            position = pecOffset;
            if (position < 0) position = 0, fallback = true;
            else if (position >= size) fallback = true;
        } else if (variant == PhcVariant) {
            char signature[8];
            fields.Read(0, signature, 8);
            oldPhcSignature =
                std::memcmp(signature, "#PHC0001", 8) == 0 || std::memcmp(signature, "#PHC0002", 8) == 0;
            std::int32_t q = 0;
            fields.I32(48, q);
            if (q >= size) q = 0;
            position = std::int64_t(q) + 44;
        } else { // PecVariant: the block follows the 8-byte signature
            position = 8;
        }

        hoopCode = 0;
        std::uint16_t partCount = 1;
        colourList.clear();
        int baseAngle = 0;
        std::int32_t offsetX = 0, offsetY = 0;
        if (variant == PesVariant) {
            hoopCode = PesHoopCode(fields, partCount);
        } else if (variant == PhcVariant) {
            baseAngle = PhcAngle(fields.U8(52));
            offsetX = fields.I16(54);
            offsetY = fields.I16(56);
            const std::int64_t x1 = fields.I16(60), x2 = fields.I16(62), y1 = fields.I16(64), y2 = fields.I16(66);
            const std::int64_t extentX = 2 * std::max(std::llabs(x2 + offsetX), std::llabs(x1 + offsetX));
            const std::int64_t extentY = 2 * std::max(std::llabs(y2 + offsetY), std::llabs(y1 + offsetY));
            hoopCode = HoopCodeOfExtent(extentX, extentY);
            std::uint16_t n = fields.U16(77);
            if (n == 0) n = 1;
            if (n > 254) n = 254;
            fields.Append(79, n, colourList);
            partCount = position < 0 ? 0 : fields.U16(position);
        } else {
            hoopCode = HoopCodeOfExtent(fields.U16(position + 520), fields.U16(position + 522));
        }

        if (variant == PesVariant) {
            std::uint8_t empty[3];
            if (fields.Read(position + 514, empty, 3) && empty[0] == 0x0D && empty[1] == 0 && empty[2] == 0)
                fallback = true;
        }
        if (!fallback) {
            {
                File out(output, File::Mode::Create);
                WriteHeaderPlaceholder(out, work, error);
                RecordWriter records(out, work, error);
                MoveWriter moves(records);
                ByteCursor cursor(in, work);
                moves.SetLandscape(variant == PesVariant && IsLandscape(hoopCode));

                Conversion conversion{fields, cursor, records, moves, colourList, error, variant, hoopCode};
                conversion.position = position;
                conversion.baseAngle = baseAngle;
                conversion.oldPhcSignature = oldPhcSignature;
                if (variant == PhcVariant && (offsetX != 0 || offsetY != 0)) {
                    moves.Jump = true;
                    moves.Emit(offsetX, -offsetY);
                }
                const bool multiPosition = IsMultiPosition(hoopCode);
                if (multiPosition) {
                    conversion.shift = PartShift(hoopCode);
                    conversion.previousPosition = fields.U8(position + 36);
                    moves.Jump = true;
                    if (conversion.previousPosition == 0) moves.Emit(0, conversion.shift);
                    else if (conversion.previousPosition == 2) moves.Emit(0, -conversion.shift);
                    else moves.Jump = false;
                }
                moves.SetAngle(baseAngle);
                moves.ResetRawSums();
                moves.ResetRounding();
                // Every part moves the read position forward, so the parts end with the file.
                do {
                    if (variant == PhcVariant) conversion.ReadPhcPart();
                    else conversion.ReadPecPart();
                    if (partCount > 0) --partCount;
                    ++conversion.partCounter;
                } while ((variant == PhcVariant || multiPosition) && partCount != 0 && !conversion.stop &&
                         error == 0 && !moves.Beyond());

                records.PutRecord(0xF8, 0, 0);
                records.Flush();
                out.Close();
            }
            in.Close();
            FinishStitchFile(output, error, rejectIsError, work);
            return;
        }
        in.Close();
    }
    ConvertPesObjects(source, output, work, colourList, rejectIsError, error);
}

} // namespace kavrol
