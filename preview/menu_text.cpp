#include "preview/menu_text.h"

namespace kavrol {

namespace {

// value / divisor rounded to `decimals` places, written without locale.
std::string FixedPoint(std::int64_t value, std::int64_t divisor, int decimals) {
    std::int64_t scale = decimals == 1 ? 10 : 100;
    bool negative = value < 0;
    std::int64_t magnitude = negative ? -value : value;
    // Round half up on the magnitude; for tenths of a millimetre the division is exact and
    // for inches a tie cannot occur (254 has no factor that 100 x value could halve).
    std::int64_t scaled = (magnitude * scale * 2 + divisor) / (2 * divisor);
    std::string digits = std::to_string(scaled % scale);
    while (int(digits.size()) < decimals) digits.insert(digits.begin(), '0');
    std::string text = std::to_string(scaled / scale) + "." + digits;
    return negative && scaled != 0 ? "-" + text : text;
}

} // namespace

std::string FormatLength(bool withUnit, bool inMillimetres, std::int32_t value) {
    if (inMillimetres) return FixedPoint(value, 10, 1) + (withUnit ? " mm" : "");
    return FixedPoint(value, 254, 2) + (withUnit ? " inches" : "");
}

std::string SizeText(bool inMillimetres, std::int32_t width, std::int32_t height, std::int32_t stitchCount) {
    return FormatLength(false, inMillimetres, width) + "x" + FormatLength(true, inMillimetres, height) + ", " +
           std::to_string(stitchCount) + " stitches";
}

std::string ThreadText(unsigned threadChanges, unsigned colours) {
    return std::to_string(threadChanges) + " thread changes, " + std::to_string(colours) + " colors";
}

} // namespace kavrol
