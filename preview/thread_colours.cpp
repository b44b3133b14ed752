#include "preview/thread_colours.h"

namespace kavrol {

// Companion colour files and the colour tables of the formats that carry them are not read
// yet: every design is drawn in the default palette on the background it was given.
void LoadThreadColours(const Path& /*designPath*/, FormatCase /*formatCase*/, const std::string& /*colourIndexList*/,
                       ErrorFlag& error, bool /*useColourFiles*/, WorkBuffer& /*work*/,
                       const ThreadPalette& /*defaultPalette*/, ColourRef /*defaultBackground*/,
                       ThreadPalette& /*palette*/, ColourRef& /*background*/) {
    if (error != 0) return;
}

} // namespace kavrol
