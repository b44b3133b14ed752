// How many designs kavrol-preview draws at once by default.
#pragma once

#include <cstddef>

namespace kavrol::cli {

// The processors this process may run on (its affinity mask, which taskset, cgroup cpusets
// and container limits narrow), or the machine's hardware threads when the mask cannot be
// read; at least 1.
std::size_t ProcessorsAvailable();

} // namespace kavrol::cli
