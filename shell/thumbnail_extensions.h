// The design file types that get thumbnails: every extension of the converter table whose
// kind can be drawn (archives, outline-only kinds and the colour file have no picture).
#pragma once

#include "core/format_tables.h"
#include "engine/pipeline.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavrol::shell {

// In the order of the converter table, without the dot.
inline std::vector<std::string_view> ThumbnailExtensions() {
    std::vector<std::string_view> extensions;
    for (const ExtensionEntry& entry : ExtensionTable)
        if (Drawable(Path("design." + std::string(entry.Extension)))) extensions.push_back(entry.Extension);
    return extensions;
}

} // namespace kavrol::shell
