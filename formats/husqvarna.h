// Husqvarna Viking .hus and Pfaff .vip: what the Viking Designer 1 reader shares with them.
#pragma once

#include "core/file_system.h"
#include "core/stitch_summary.h"
#include "core/types.h"

#include <cstdint>

namespace kavrol {

constexpr std::uint8_t HusVariant = 19;
constexpr std::uint8_t VipVariant = 20;

// The hoop size class of a design width x height (in 0.1 mm, centred on the start point):
// the Husqvarna Viking classes for variant 19, the Pfaff classes for variant 20.
std::uint8_t HusVipHoopCode(std::uint8_t variant, std::int32_t width, std::int32_t height);

// The same from the track extents the finalizer reports: twice the larger reach from the
// start point on each axis.
std::uint8_t HusVipHoopCode(std::uint8_t variant, const TrackExtents& extents);

// The end of a conversion once the files are closed: the output is deleted when the error
// flag is set, else finalized with the size limit on and classed into a hoop by the
// extents the finalizer found.
void FinishWithHoopCode(const Path& output, std::uint8_t variant, bool rejectIsError, WorkBuffer& work,
                        ErrorFlag& error, std::uint8_t& hoopCode);

} // namespace kavrol
