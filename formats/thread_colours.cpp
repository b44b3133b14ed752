#include "formats/thread_colours.h"
#include "formats/converters.h"

#include "core/stitch_file.h"
#include "formats/colour_files.h"
#include "formats/thread_palettes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kavrol {

namespace {

// Colours of at most this many sections are looked up; later positions have no entry.
constexpr std::size_t MaxListedColours = 254;

// Table bytes that a short design file does not hold read as this value, which makes
// such a table colour grey (192 is taken as it is also where 6-bit values are widened).
constexpr std::uint8_t MissingTableByte = 192;
// List words that a short design file does not hold read as all ones: a colour number
// that no chart covers, so the entry becomes grey.
constexpr std::uint8_t MissingListByte = 0xFF;

// Reads up to `count` bytes at `offset` of a design file; returns the number read.
std::size_t ReadAt(File& file, std::int64_t offset, std::uint8_t* destination, std::size_t count) {
    file.Seek(offset);
    return ReadBlock(file, destination, std::uint16_t(count));
}

std::int32_t SignedAt(File& file, std::int64_t offset) {
    std::array<std::uint8_t, 4> b{};
    ReadAt(file, offset, b.data(), b.size());
    return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                        std::uint32_t(b[3]) << 24);
}

// A file position read from the design: a negative one counts as 0.
std::int64_t PositionAt(File& file, std::int64_t offset) { return std::max<std::int32_t>(SignedAt(file, offset), 0); }

// Entry k (from 1) = colour of list byte k.
template <typename ColourOf>
void ColoursFromList(const std::string& list, ColourTarget target, ColourOf colourOf) {
    const std::size_t count = std::min(list.size(), MaxListedColours);
    for (std::size_t k = 1; k <= count; ++k)
        SetPaletteEntry(target, unsigned(k), colourOf(static_cast<std::uint8_t>(list[k - 1])));
}

// Records of red, green, blue and one spare byte; record c of the table.
ColourRef RecordColour(const std::uint8_t* table, unsigned c) {
    const std::uint8_t* r = table + std::size_t(c) * 4;
    return MakeColour(r[0], r[1], r[2]);
}

// Pfaff .pcs: a 16-colour table at offset 4, indexed by the list bytes.
void PcsColours(const Path& design, const std::string& list, ColourTarget target) {
    std::array<std::uint8_t, 64> table;
    table.fill(MissingTableByte);
    File file(design, File::Mode::Read);
    ReadAt(file, 4, table.data(), table.size());
    file.Close();
    ColoursFromList(list, target, [&](unsigned c) { return c <= 15 ? RecordColour(table.data(), c) : Grey; });
}

// Janome .sew: a count byte at 0 and one word per colour from offset 2, colour number in
// the low byte.
void SewColours(const Path& design, ColourTarget target) {
    File file(design, File::Mode::Read);
    std::uint8_t count = 0;
    ReadAt(file, 0, &count, 1);
    const std::size_t n = std::min<std::size_t>(count, 200);
    std::array<std::uint8_t, 400> words;
    words.fill(MissingListByte);
    ReadAt(file, 2, words.data(), n * 2);
    file.Close();
    for (std::size_t k = 1; k <= n; ++k)
        SetPaletteEntry(target, unsigned(k), ChartColour(JanomePalette, words[(k - 1) * 2], 1));
}

// Janome .jef: the colour count at 24 and one 32-bit colour number per colour from 116.
void JefColours(const Path& design, ColourTarget target) {
    File file(design, File::Mode::Read);
    const std::int32_t count = SignedAt(file, 24);
    const std::size_t n = std::size_t(std::clamp<std::int32_t>(count, 0, std::int32_t(MaxListedColours)));
    std::array<std::uint8_t, MaxListedColours * 4> values;
    values.fill(MissingListByte);
    ReadAt(file, 116, values.data(), n * 4);
    file.Close();
    for (std::size_t k = 1; k <= n; ++k) {
        const std::uint8_t* v = &values[(k - 1) * 4];
        const std::int32_t value =
            std::int32_t(std::uint32_t(v[0]) | std::uint32_t(v[1]) << 8 | std::uint32_t(v[2]) << 16 |
                         std::uint32_t(v[3]) << 24);
        const unsigned c = unsigned(std::max(value, 0) % 256);
        SetPaletteEntry(target, unsigned(k), ChartColour(JanomePalette, c, 1));
    }
}

// Data-Stitch .stx: a table of 16 colours in 6-bit form and a list of words whose high
// byte picks the table colour; table colour 0 is the background. The header's design
// fields, bytes 24 to 47, hold among others the number of sections less one (at 36).
// Files that leave all of these fields blank (those marked "STX1.00") carry a generic
// table and list whatever the design: black as colour 0 and sections cycling through
// colours 2 to 15 and 1. Their 0 at 36 is no count, and the design keeps the default
// colours on white, as it shows in its other formats. So does a file that ends before
// these fields.
void StxColours(const Path& design, ColourTarget target) {
    File file(design, File::Mode::Read);
    std::array<std::uint8_t, 24> fields{};
    ReadAt(file, 24, fields.data(), fields.size());
    if (std::all_of(fields.begin(), fields.end(), [](std::uint8_t b) { return b == 0; })) return;
    const std::uint8_t last = fields[36 - 24];
    const std::size_t n = std::min<std::size_t>(std::size_t(last) + 1, 200);
    std::array<std::uint8_t, 48> table;
    table.fill(MissingTableByte);
    ReadAt(file, PositionAt(file, 12), table.data(), table.size());
    std::array<std::uint8_t, 400> words;
    words.fill(MissingListByte);
    ReadAt(file, PositionAt(file, 16), words.data(), n * 2);
    file.Close();
    for (std::uint8_t& b : table)
        if (b < 64) b = std::uint8_t(std::nearbyint(b * 255.0 / 63.0));
    auto colour = [&](unsigned c) { return MakeColour(table[c * 3], table[c * 3 + 1], table[c * 3 + 2]); };
    SetPaletteEntry(target, 0, colour(0));
    for (std::size_t k = 1; k <= n; ++k) {
        const unsigned c = words[(k - 1) * 2 + 1];
        SetPaletteEntry(target, unsigned(k), c <= 15 ? colour(c) : Grey);
    }
}

// Compucon .xxx: 20 colour records found through the pointer at 252, numbered from 1.
void XxxColours(const Path& design, const std::string& list, ColourTarget target) {
    File file(design, File::Mode::Read);
    const std::int64_t p = XxxStitchDataEnd(file);
    std::array<std::uint8_t, 80> table;
    table.fill(MissingTableByte);
    ReadAt(file, p + 7, table.data(), table.size());
    file.Close();
    ColoursFromList(list, target,
                    [&](unsigned c) { return c >= 1 && c <= 20 ? RecordColour(table.data(), c - 1) : Grey; });
}

// Pfaff .vip: a colour count at 8 and a scrambled table of 4 bytes per colour at 46.
void VipColours(const Path& design, ColourTarget target) {
    File file(design, File::Mode::Read);
    std::uint8_t count = 0;
    ReadAt(file, 8, &count, 1);
    const std::size_t n = count * 4u > 400 ? 100 : count;
    std::array<std::uint8_t, 400> bytes{};
    const std::size_t got = ReadAt(file, 46, bytes.data(), n * 4);
    file.Close();
    std::uint8_t running = 0;
    for (std::size_t i = 0; i < n * 4; ++i) {
        const std::uint8_t plain = bytes[i] ^ running ^ VipColourKey[i];
        bytes[i] = plain;
        running ^= plain;
    }
    // Only colours the file holds in full; the others keep their entries.
    for (std::size_t k = 1; k <= n && k * 4 <= got; ++k) {
        const std::uint8_t* c = &bytes[(k - 1) * 4];
        SetPaletteEntry(target, unsigned(k), MakeColour(c[0], c[1], c[2]));
    }
}

// The design's own colours, by format.
void DesignColours(const Path& design, FormatCase formatCase, const std::string& list, bool useColourFiles,
                   const ThreadPalette& defaultPalette, ColourRef defaultBackground, ColourTarget target) {
    switch (formatCase) {
    case Case::Pes: case Case::Pec: case Case::Phc:
        ColoursFromList(list, target, [](unsigned c) { return ChartColour(PecPalette, c); });
        break;
    case Case::Pcm:
        ColoursFromList(list, target, [](unsigned c) { return ChartColour(PcmPalette, c); });
        break;
    case Case::Hus: case Case::Shv:
        ColoursFromList(list, target, [](unsigned c) { return ChartColour(VikingPalette, c); });
        break;
    case Case::Pcs: PcsColours(design, list, target); break;
    case Case::Sew: SewColours(design, target); break;
    case Case::Jef: JefColours(design, target); break;
    case Case::Stx: StxColours(design, target); break;
    case Case::Xxx: XxxColours(design, list, target); break;
    case Case::Vip: VipColours(design, target); break;
    case Case::Emd:
        if (const Path col = CompanionPath(design, ".col"); useColourFiles && FileExistsQuietly(col))
            ReadColFile(col, target);
        break;
    case Case::Kof: break;
    default:
        for (unsigned n = 1; n <= 254; ++n) SetPaletteEntry(target, n, defaultPalette[n]);
        SetPaletteEntry(target, 0, defaultBackground);
        break;
    }
}

} // namespace

void LoadThreadColours(const Path& designPath, FormatCase formatCase, const std::string& colourIndexList,
                       ErrorFlag& error, bool useColourFiles, WorkBuffer& /*work*/,
                       const ThreadPalette& defaultPalette, ColourRef defaultBackground, ThreadPalette& palette,
                       ColourRef& background) {
    if (error != 0) return;
    const ColourTarget target{palette, background};
    if (useColourFiles) {
        // The main application's own colour files win over everything in the design; its
        // outline files (.kof) take their colours from a thread list only.
        const bool outline = formatCase == Case::Kof;
        const Path kdr = CompanionPath(designPath, ".kdr");
        const Path rgb = CompanionPath(designPath, ".rgb");
        const Path txt = CompanionPath(designPath, ".txt");
        if (!outline && FileExistsQuietly(kdr)) {
            ReadColourFile(kdr, target);
            return;
        }
        if (!outline && FileExistsQuietly(rgb)) {
            ReadColourFile(rgb, target);
            return;
        }
        if (FileExistsQuietly(txt) && ReadColourFile(txt, target) && !outline) return;
    }
    DesignColours(designPath, formatCase, colourIndexList, useColourFiles, defaultPalette, defaultBackground, target);
}

} // namespace kavrol
