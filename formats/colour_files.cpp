#include "formats/colour_files.h"

#include "core/format_tables.h"
#include "core/stitch_file.h"

#include <array>
#include <cstdint>
#include <limits>

namespace kavrol {

namespace {

// Text files are read in blocks of this size.
constexpr std::uint16_t TextBlockSize = 400;
// No sensible colour line comes near this; a longer one is dropped (and cannot make a
// hostile file without line ends grow a line without bound).
constexpr std::size_t MaxLineLength = 4096;
// No thread list comes near this size (254 lines of a few dozen characters); reading
// stops here, so that a huge file, or a link to an endless device, is not read to its end.
constexpr std::size_t MaxTextFileBytes = std::size_t(1) << 20;
// A palette file holds at most this many bytes of entries 1..254.
constexpr std::size_t PaletteBytes = 254 * 4;

// Calls `line` for every line of a text file: a line feed ends a line, carriage returns
// are dropped, and a last line without a line feed counts when it is not empty. Only the
// first MaxTextFileBytes are read; a line cut there is dropped.
template <typename LineHandler>
void ForEachLine(const Path& path, LineHandler&& line) {
    File file(path, File::Mode::Read);
    std::array<std::uint8_t, TextBlockSize> block{};
    std::string current;
    bool overlong = false;
    for (std::size_t total = 0;; total += TextBlockSize) {
        if (total >= MaxTextFileBytes) {
            current.clear();
            break;
        }
        const std::uint16_t got = ReadBlock(file, block.data(), TextBlockSize);
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            const char c = char(block[i]);
            if (c == '\n') {
                line(overlong ? std::string() : current);
                current.clear();
                overlong = false;
            } else if (c != '\r') {
                if (current.size() < MaxLineLength) current += c;
                else overlong = true;
            }
        }
    }
    file.Close();
    if (!current.empty()) line(overlong ? std::string() : current);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Field `number` (from 1) of a comma-separated text; the last wanted field may run to the
// end of the text. Empty when there is no such field.
std::optional<std::string> Field(const std::string& text, unsigned number, bool restOfLine) {
    std::size_t start = 0;
    for (unsigned n = 1; n < number; ++n) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) return std::nullopt;
        start = comma + 1;
    }
    if (restOfLine) return text.substr(start);
    const std::size_t comma = text.find(',', start);
    return text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
}

std::optional<std::uint8_t> ColourComponent(const std::optional<std::string>& field) {
    if (!field) return std::nullopt;
    const std::optional<long> value = ParseNumberField(*field);
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    return std::uint8_t(*value);
}

// Red, green and blue from fields `first`, `first` + 1 and the rest of the text.
std::optional<ColourRef> ColourFromFields(const std::string& text, unsigned first) {
    const auto red = ColourComponent(Field(text, first, false));
    const auto green = ColourComponent(Field(text, first + 1, false));
    const auto blue = ColourComponent(Field(text, first + 2, true));
    if (!red || !green || !blue) return std::nullopt;
    return MakeColour(*red, *green, *blue);
}

// The runs of decimal digits of a line joined by single commas.
std::string DigitRuns(const std::string& line) {
    std::string out;
    bool inRun = false;
    for (char c : line) {
        if (IsDigit(c)) {
            if (!inRun && !out.empty()) out += ',';
            out += c;
            inRun = true;
        } else {
            inRun = false;
        }
    }
    return out;
}

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

void StoreLittleEndian32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(value >> (8 * i));
}

// Reads up to 1016 bytes over palette entries 1..254; bytes the file does not have leave
// the entries as they were. Returns the number of bytes read.
std::size_t ReadPaletteEntries(File& file, ColourTarget target) {
    std::array<std::uint8_t, PaletteBytes> bytes{};
    for (std::size_t n = 1; n <= 254; ++n) StoreLittleEndian32(&bytes[(n - 1) * 4], target.Palette[n]);
    const std::size_t got = ReadBlock(file, bytes.data(), std::uint16_t(PaletteBytes));
    for (std::size_t n = 1; (n - 1) * 4 < got; ++n)
        SetPaletteEntry(target, unsigned(n), LittleEndian32(&bytes[(n - 1) * 4]));
    return got;
}

} // namespace

void SetPaletteEntry(ColourTarget target, unsigned index, ColourRef colour) {
    if (index == 0) target.Background = colour;
    else if (index <= 254) target.Palette[index] = colour;
}

Path CompanionPath(const Path& designPath, const char* extension) {
    auto name = designPath.filename().native();
    const std::size_t dot = name.rfind('.');
    if (dot != name.npos) name.erase(dot);
    return designPath.parent_path() / (Path(name) += AsciiPath(extension));
}

std::optional<long> ParseNumberField(const std::string& field) {
    std::size_t at = 0;
    while (at < field.size() && field[at] == ' ') ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
    int base = 10;
    if (at < field.size() && (field[at] == '$' || field[at] == 'x' || field[at] == 'X')) {
        base = 16;
        ++at;
    } else if (at + 1 < field.size() && field[at] == '0' && (field[at + 1] == 'x' || field[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at == field.size()) return std::nullopt;
    constexpr long long Limit = std::numeric_limits<std::uint32_t>::max();
    long long value = 0;
    for (; at < field.size(); ++at) {
        const int digit = base == 16 ? HexValue(field[at]) : IsDigit(field[at]) ? field[at] - '0' : -1;
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        if (value > Limit) return std::nullopt;
    }
    // Decimal numbers are 32-bit signed; hexadecimal ones may use all 32 bits.
    if (base == 10 && value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    if (base == 16 && value > std::numeric_limits<std::int32_t>::max()) value -= Limit + 1;
    return long(negative ? -value : value);
}

bool ParseColourLine(const std::string& line, ColourTarget target) {
    const bool background = line.find("Background") != std::string::npos;
    std::string fields;
    long index = 0;
    if (background) {
        fields = line;
    } else if (line.find("Needle ") != std::string::npos) {
        fields = line.size() > 7 ? line.substr(7) : std::string();
        const std::optional<long> n = ParseNumberField(fields.substr(0, fields.find(',')));
        if (!n) return false;
        index = *n;
    } else {
        const std::string runs = DigitRuns(line);
        const std::size_t comma = runs.find(',');
        if (comma == std::string::npos) return false;
        const std::optional<long> n = ParseNumberField(runs.substr(0, comma));
        if (!n) return false;
        index = *n;
        // An empty name field after the number, as in a "Needle" line.
        fields = runs.substr(0, comma) + "," + runs.substr(comma);
    }
    const std::optional<ColourRef> colour = ColourFromFields(fields, 3);
    if (!colour) return false;
    if (background) {
        SetPaletteEntry(target, 0, *colour);
        return true;
    }
    if (index < 1 || index > 254) return false;
    SetPaletteEntry(target, unsigned(index), *colour);
    return true;
}

std::optional<ColourRef> ParseColLine(const std::string& line) {
    const std::size_t comma = line.find(',');
    return ColourFromFields(comma == std::string::npos ? line : line.substr(comma + 1), 1);
}

bool ReadColourFile(const Path& path, ColourTarget target) {
    const std::string kind = LowerExtension(path);
    if (kind == ".txt") {
        bool stored = false;
        ForEachLine(path, [&](const std::string& line) {
            if (ParseColourLine(line, target)) stored = true;
        });
        return stored;
    }
    File file(path, File::Mode::Read);
    const std::size_t got = ReadPaletteEntries(file, target);
    if (kind != ".rgb") {
        // A .kdr file of 37 entries keeps its background in the last of them; a full one
        // stores it after entry 254.
        if (got / 4 == 37) {
            SetPaletteEntry(target, 0, target.Palette[37]);
        } else {
            std::array<std::uint8_t, 4> bytes{};
            StoreLittleEndian32(bytes.data(), target.Background);
            if (ReadBlock(file, bytes.data(), 4) > 0) SetPaletteEntry(target, 0, LittleEndian32(bytes.data()));
        }
    }
    file.Close();
    return true;
}

void ReadColFile(const Path& path, ColourTarget target) {
    bool countLine = true;
    unsigned index = 1;
    ForEachLine(path, [&](const std::string& line) {
        if (countLine) {
            countLine = false;
            return;
        }
        if (const std::optional<ColourRef> colour = ParseColLine(line)) {
            SetPaletteEntry(target, index, *colour);
            if (index <= 254) ++index;
        }
    });
}

} // namespace kavrol
