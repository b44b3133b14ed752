#include "cli/heap_prefill.h"

#include <cstdint>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kavrol::cli {

void TuneHeapForShortRun() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_TOP_PAD, 1 << 20);
#endif
}

void PrefillHeap(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    if (bytes == 0 || bytes >= (32u << 20)) return; // beyond that, blocks are mapped of their own
    // A block of that size comes from the top of the heap (growing it as needed); freed, it
    // joins the top again, and the next blocks are cut from the same, now filled, pages.
    void* block = std::malloc(bytes);
    if (block == nullptr) return;
    const long page = sysconf(_SC_PAGESIZE);
    const std::uintptr_t mask = std::uintptr_t(page > 0 ? page : 4096) - 1;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + mask) & ~mask;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~mask;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE); // kernels before 5.14 refuse: then pages fault as usual
    std::free(block);
#else
    (void)bytes;
#endif
}

} // namespace kavrol::cli
