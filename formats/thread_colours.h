// Thread colours of a design: which colour each palette entry has and the background.
#pragma once

#include "core/file_system.h"
#include "core/format_tables.h"
#include "core/types.h"

#include <string>

namespace kavrol {

// Leaves every entry of the palette filled; entries it does not set keep the defaults the
// pipeline placed there. Does nothing when the error flag is set.
void LoadThreadColours(const Path& designPath, FormatCase formatCase, const std::string& colourIndexList,
                       ErrorFlag& error, bool useColourFiles, WorkBuffer& work,
                       const ThreadPalette& defaultPalette, ColourRef defaultBackground, ThreadPalette& palette,
                       ColourRef& background);

} // namespace kavrol
