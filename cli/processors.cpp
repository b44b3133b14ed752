#include "cli/processors.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace kavrol::cli {

std::size_t ProcessorsAvailable() {
    // A fixed cpu_set_t holds 1024 processors; on a larger machine the call fails (EINVAL)
    // and the hardware count stands in.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return std::size_t(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace kavrol::cli
