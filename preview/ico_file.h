// The classic Windows icon file: an icon directory followed by one 4-bit BMP image (colour
// bits plus a 1-bit AND mask) per size, as resource compilers and LoadIcon expect.
#pragma once

#include "preview/fallback_icon.h"

#include <cstdint>
#include <vector>

namespace kavrol {

// The bytes of an .ico file holding the given images in order, each with the 16
// IconColours as its palette. Transparent pixels are stored with colour index 0 and a set
// mask bit, so that drawing leaves the background untouched.
std::vector<std::uint8_t> EncodeIcoFile(const std::vector<IconImage>& images);

} // namespace kavrol
