// The picture the menu shows when a design cannot be displayed: the format's icon from
// this library's resources (or the shell's own icon for the file) centred on a white field,
// in the sunken frame of a preview.
#pragma once

#include "core/file_system.h"

#include <windows.h>

#include <cstdint>

namespace kavrol::shell {

// The resource name of a display-table icon number: "ICO_" and three digits.
std::wstring IconResourceName(std::uint8_t iconNumber);

// Makes a (width + 2) x (height + 2) bitmap when framed, width x height otherwise, and
// returns true; false, leaving `bitmap` untouched, when no icon can be had or the size is
// unusable. The caller owns the bitmap.
bool DrawFallbackIcon(HINSTANCE module, const Path& designPath, HBITMAP& bitmap, std::int32_t width,
                      std::int32_t height, bool framed);

} // namespace kavrol::shell
