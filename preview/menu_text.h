// The texts of the context menu, shared by the shell extension and the command-line
// previewer so that both show exactly the same lines.
#pragma once

#include <cstdint>
#include <string>

namespace kavrol {

inline constexpr const char* CannotDisplayText = "File cannot be displayed.";
inline constexpr const char* CorruptHintText = "Probably it is corrupted or not an embroidery file.";
inline constexpr const char* HelpText = "View selected design in Kavrol";

// A length given in 0.1 mm: millimetres with one decimal (" mm" with unit), or inches
// with two decimals (" inches" with unit); always a period as decimal separator.
std::string FormatLength(bool withUnit, bool inMillimetres, std::int32_t value);

// "123.4x56.7 mm, 950 stitches"
std::string SizeText(bool inMillimetres, std::int32_t width, std::int32_t height, std::int32_t stitchCount);

// "5 thread changes, 4 colors"
std::string ThreadText(unsigned threadChanges, unsigned colours);

} // namespace kavrol
