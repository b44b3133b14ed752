// Writes a picture as an 8-bit RGB PNG file through libpng.
#pragma once

#include "preview/file_system.h"
#include "preview/types.h"

#include <string>

namespace kavrol::cli {

// Writes picture to path; false with a reason when the file cannot be written (a partly
// written file is removed).
bool WritePng(const Path& path, const Bitmap24& picture, std::string& reason);

} // namespace kavrol::cli
