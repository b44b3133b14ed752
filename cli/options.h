// Command line of kavrol-preview.
#pragma once

#include "preview/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrol::cli {

struct Options {
    std::vector<std::string> Designs;
    std::string OutputFile;  // -o: the picture of the one design
    std::string OutputDir;   // --output-dir: DIR/<design file name>.png for every design (keeping
                             // the layout beneath a folder given)
    std::string SettingsFile;
    std::optional<std::int32_t> ImageWidth, ImageHeight;
    std::optional<std::int32_t> CalibWidth, CalibHeight;
    std::optional<bool> UnitsMm;  // --inches / --mm
    std::optional<std::int32_t> ThumbnailSize; // --thumbnail: the design alone, transparent, fitted
    bool Recursive = false;                    // -r: folders with everything beneath them
    std::optional<std::int32_t> Jobs;          // -j: designs drawn at once (default: the cores)
    bool Json = false;
    bool Help = false;
    bool Version = false;
};

// Parses argv[1..]; false with a message on a usage error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// "WxH" with both sides in 1..MaxImageSide.
bool ParseImageSize(const std::string& text, std::int32_t& width, std::int32_t& height);

// "W,H": calibration in millimetres per 200 screen pixels, both positive.
bool ParseCalibration(const std::string& text, std::int32_t& width, std::int32_t& height);

// The settings file (when given) with the explicit options laid over it.
DisplaySettings EffectiveSettings(const Options& options, const DisplaySettings& fromFile);

extern const char* const HelpText;

} // namespace kavrol::cli
