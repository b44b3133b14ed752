/*
 * Turns the text of an INI file into a DisplaySettings that always holds usable defaults.
 * ReadDisplaySettings loads a bounded amount of the file and hands it to ParseDisplaySettings,
 * which converts the encoding, collects the keys of one section into a map and then converts the
 * wanted ones to integers. A value that fails to parse leaves its default in place, and exceptions
 * end inside the two noexcept functions, so callers get no error report.
 */
#include "preview/settings.h"

#include <cstdint>
#include <map>
#include <sstream>

namespace kavrol {

namespace {

constexpr const char* Section = "KAVROLForm";

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string Upper(std::string text) {
    // Only a to z change, so key matching does not depend on the locale.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Settings files written on Windows may be UTF-16 with a byte-order mark; the keys and
// values read here are all ASCII.
std::string Narrow(const std::string& raw) {
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
        std::string text;
        // Low byte first, two bytes per unit. An odd byte at the end is dropped.
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
            unsigned code = static_cast<unsigned char>(raw[i]) | (unsigned(static_cast<unsigned char>(raw[i + 1])) << 8);
            text += code < 128 ? char(code) : '?';
        }
        return text;
    }
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
    return raw;
}

} // namespace

Path SettingsFilePath(const Path& folder) { return folder / AsciiPath("KAVROL.INI"); }

bool ParseIniInteger(const std::string& text, std::int32_t& value) {
    std::string t = Trim(text);
    std::size_t at = 0;
    bool negative = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) negative = t[at++] == '-';
    int base = 10;
    // A bare "0x" has no digit after the prefix, so it stays decimal and fails at the 'x'.
    if (t.size() - at > 2 && t[at] == '0' && (t[at + 1] == 'x' || t[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at >= t.size()) return false;
    std::int64_t magnitude = 0;
    for (; at < t.size(); ++at) {
        char c = t[at];
        int digit = c >= '0' && c <= '9' ? c - '0'
                  : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : -1;
        if (digit < 0) return false;
        magnitude = magnitude * base + digit;
        // Checking after every digit keeps the 64-bit product from overflowing on long input.
        // Decimal may reach 0x80000000 here so that -2147483648 passes; the range check below
        // refuses it without the minus.
        if (magnitude > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL)) return false;
    }
    std::int64_t v = negative ? -magnitude : magnitude;
    // Unsigned hexadecimal is read as a 32-bit pattern: 0xFFFFFFFE is 4294967294, less 4294967296
    // gives -2.
    if (base == 16 && !negative && v > 0x7FFFFFFF) v -= 0x100000000LL; // 0xFFFFFFFF is -1
    if (v > 0x7FFFFFFF || v < -0x80000000LL) return false;
    value = std::int32_t(v);
    return true;
}

DisplaySettings ParseDisplaySettings(const std::string& raw) noexcept {
    DisplaySettings settings;
    try {
        // The first occurrence of a key in the section counts; names ignore case.
        std::map<std::string, std::string> values;
        std::istringstream lines(Narrow(raw));
        std::string line;
        bool inSection = false;
        while (std::getline(lines, line)) {
            line = Trim(line);
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                std::size_t close = line.find(']');
                // A header without ']' ends the current section; text after the bracket is
                // ignored.
                inSection = close != std::string::npos && Upper(Trim(line.substr(1, close - 1))) == Upper(Section);
                continue;
            }
            std::size_t equals = line.find('=');
            if (!inSection || equals == std::string::npos) continue;
            // emplace keeps an existing entry, so a later duplicate is ignored even if the first
            // value turns out not to be a number.
            values.emplace(Upper(Trim(line.substr(0, equals))), Trim(line.substr(equals + 1)));
        }
        auto read = [&](const char* key, std::int32_t& target) {
            auto found = values.find(key);
            std::int32_t v = 0;
            if (found != values.end() && ParseIniInteger(found->second, v)) target = v;
        };
        read("CALIB_WIDTH", settings.CalibWidth);
        read("CALIB_HEIGHT", settings.CalibHeight);
        read("CONTEXTMENU_IMAGEWIDTH", settings.ImageWidth);
        read("CONTEXTMENU_IMAGEHEIGHT", settings.ImageHeight);
        std::int32_t units = 1;
        read("UNITS_MMS", units);
        settings.UnitsMm = units != 0;
    } catch (...) {
        // Whatever was read stays; the rest keeps its default.
    }
    // Placed after the catch so it also holds when parsing was cut short; PixelsPerMmX and
    // PixelsPerMmY divide by these.
    if (settings.CalibWidth == 0) settings.CalibWidth = 60;
    if (settings.CalibHeight == 0) settings.CalibHeight = 60;
    return settings;
}

DisplaySettings ReadDisplaySettings(const Path& settingsFile) noexcept {
    try {
        if (!FileExistsQuietly(settingsFile)) return ParseDisplaySettings({});
        File in(settingsFile, File::Mode::Read);
        // One byte more than the limit tells whether the file goes on past it.
        std::string raw(MaxSettingsFileSize + 1, '\0');
        raw.resize(in.Read(raw.data(), raw.size()));
        in.Close();
        if (raw.size() > MaxSettingsFileSize) {
            // What lies past the limit counts as absent, and so does the line it cuts.
            raw.resize(MaxSettingsFileSize);
            // A cut line could still parse: "CALIB_WIDTH=120" might end as "CALIB_WIDTH=12". In
            // UTF-16 this keeps only the first byte of the line feed, which Narrow then drops;
            // getline still returns that last line.
            const std::size_t lastBreak = raw.rfind('\n');
            raw.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
        }
        return ParseDisplaySettings(raw);
    } catch (...) {
        return ParseDisplaySettings({});
    }
}

} // namespace kavrol
