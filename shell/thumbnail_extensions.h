// The design file types the shell handlers are attached to: thumbnails for every extension
// of the converter table whose kind can be drawn (archives, outline-only kinds and the
// colour file have no picture), the menu also for the outline kinds .blk and .cnd, whose
// menu offers to open them; archives get neither, as most of them hold no design.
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

// In the order of the converter table, without the dot.
inline std::vector<std::string_view> MenuExtensions() {
    std::vector<std::string_view> extensions;
    for (const ExtensionEntry& entry : ExtensionTable)
        if (entry.Case == Case::Blk || entry.Case == Case::Cnd ||
            Drawable(Path("design." + std::string(entry.Extension))))
            extensions.push_back(entry.Extension);
    return extensions;
}

} // namespace kavrol::shell
