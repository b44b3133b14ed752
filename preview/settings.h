// The display settings the preview takes from the main application's settings file
// ("KAVROL.INI", section "KAVROLForm"). Read only, anew for every preview.
#pragma once

#include "core/file_system.h"

#include <cstdint>
#include <string>

namespace kavrol {

struct DisplaySettings {
    std::int32_t CalibWidth = 60;   // millimetres covered by 200 screen pixels, horizontally
    std::int32_t CalibHeight = 60;  // the same vertically
    std::int32_t ImageWidth = 200;  // inner size of the menu picture
    std::int32_t ImageHeight = 100;
    bool UnitsMm = true;            // false: sizes in inches

    double PixelsPerMmX() const { return 200.0 / CalibWidth; }
    double PixelsPerMmY() const { return 200.0 / CalibHeight; }
};

// The settings file of the main application in a folder.
Path SettingsFilePath(const Path& folder);

// A real settings file holds a few kilobytes; only this much of one is read.
constexpr std::size_t MaxSettingsFileSize = 64 * 1024;

// Reads the five keys. A missing file, section or key, or a value that is not a number,
// gives the default; a calibration of 0 counts as 60. Only the first MaxSettingsFileSize
// bytes are read: lines past them (and the line the limit cuts) count as absent. Never
// raises.
DisplaySettings ReadDisplaySettings(const Path& settingsFile) noexcept;

// The same from the text of a settings file.
DisplaySettings ParseDisplaySettings(const std::string& text) noexcept;

// An INI integer: decimal, or hexadecimal after "0x"/"0X", optionally signed; false when
// the text is not a 32-bit number.
bool ParseIniInteger(const std::string& text, std::int32_t& value);

} // namespace kavrol
