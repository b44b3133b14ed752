// Writes pictures as 8-bit PNG files: RGB, or RGBA for thumbnails.
#pragma once

#include "core/file_system.h"
#include "core/types.h"
#include "preview/thumbnail.h"

#include <string>

namespace kavrol::cli {

// Writes picture to path; false with a reason when the file cannot be written (a partly
// written file is removed).
bool WritePng(const Path& path, const Bitmap24& picture, std::string& reason);
// The same for a thumbnail, with its straight alpha.
bool WritePng(const Path& path, const ThumbnailPicture& picture, std::string& reason);

} // namespace kavrol::cli
