// Conversion between the engine's 24-bit pictures and Windows bitmaps.
#pragma once

#include "core/types.h"

#include <windows.h>

namespace kavrol::shell {

// A new 24-bit device-independent bitmap with the picture's pixels; nullptr when the
// picture is empty or the system cannot make the bitmap. The caller owns it.
HBITMAP CreatePictureBitmap(const Bitmap24& picture);

// The pixels of any bitmap as a 24-bit picture; empty when they cannot be read.
Bitmap24 ReadBitmapPixels(HBITMAP bitmap);

} // namespace kavrol::shell
