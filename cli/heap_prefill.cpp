#include "cli/heap_prefill.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#include <fcntl.h>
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

#ifdef __GLIBC__
namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;
constexpr std::size_t MostHugePages = 16;

// glibc's chunk header before each block, and the block sizes it rounds requests up to.
constexpr std::size_t ChunkHeader = 16;
constexpr std::size_t RequestForChunk(std::size_t chunk) { return chunk - sizeof(std::size_t); }

// Whether the kernel backs memory with transparent huge pages when a program asks for them
// ("always" or "madvise"; not "never").
bool HugePagesOnRequest() {
    const int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[64] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    return got > 0 && (std::strstr(text, "[always]") != nullptr || std::strstr(text, "[madvise]") != nullptr);
}

// Moves the top of the heap to the next 2 MB boundary and backs the `count` 2 MB that follow
// with transparent huge pages. The blocks taken from the heap afterwards come from there:
// the first touch of each huge page is one fault that costs about as much as ten small ones,
// where the same memory in small pages takes one fault a page. The memory skipped below the
// boundary stays reserved, untouched, in the returned block. Null, with the heap as it was,
// where the kernel gives no huge pages for the asking.
HeapReservation BackHeapWithHugePages(std::size_t count) {
    if (!HugePagesOnRequest()) return nullptr;
    // A block this large comes from the top of the heap: it shows where the top starts.
    void* probe = std::malloc(HugePage / 4);
    if (probe == nullptr) return nullptr;
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(probe) - ChunkHeader;
    std::free(probe); // back into the top
    const std::uintptr_t boundary = (top + HugePage / 4 + HugePage - 1) & ~std::uintptr_t(HugePage - 1);
    // Grow the heap over the whole range first: huge pages need all of it mapped.
    void* range = std::malloc(boundary - top + count * HugePage);
    if (range == nullptr) return nullptr;
    std::free(range);
    if (madvise(reinterpret_cast<void*>(boundary), count * HugePage, MADV_HUGEPAGE) != 0) return nullptr;
    // Held while the previews run: freed, the gap would serve the next blocks.
    return HeapReservation(std::malloc(RequestForChunk(boundary - top)));
}

} // namespace
#endif

HeapReservation PrefillHeap(std::size_t bytes) {
#ifdef __GLIBC__
    if (bytes == 0 || bytes >= (32u << 20)) return nullptr; // beyond that, blocks are mapped of their own
    if (HeapReservation gap = BackHeapWithHugePages(std::min(MostHugePages, (bytes + HugePage - 1) / HugePage)))
        return gap;
#if defined(MADV_POPULATE_WRITE)
    // A block of that size comes from the top of the heap (growing it as needed); freed, it
    // joins the top again, and the next blocks are cut from the same, now filled, pages.
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    const long page = sysconf(_SC_PAGESIZE);
    const std::uintptr_t mask = std::uintptr_t(page > 0 ? page : 4096) - 1;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + mask) & ~mask;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~mask;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE); // kernels before 5.14 refuse: then pages fault as usual
    std::free(block);
#endif
#else
    (void)bytes;
#endif
    return nullptr;
}

} // namespace kavrol::cli
