// The design file types that get thumbnails: every extension of the converter table whose
// kind can be drawn (archives, outline-only kinds and the colour file have no picture).
#pragma once

#include "preview/format_tables.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kavrol::shell {

inline bool IsDrawableDesign(std::string_view extension) {
    const std::string dotted = "." + std::string(extension);
    return std::any_of(DisplayTable.begin(), DisplayTable.end(), [&](const DisplayEntry& entry) {
        return entry.Extension == dotted && entry.IconNumber != ColourFileIconNumber;
    });
}

// In the order of the converter table, without the dot.
inline std::vector<std::string_view> ThumbnailExtensions() {
    std::vector<std::string_view> extensions;
    for (const ExtensionEntry& entry : ExtensionTable)
        if (IsDrawableDesign(entry.Extension)) extensions.push_back(entry.Extension);
    return extensions;
}

} // namespace kavrol::shell
