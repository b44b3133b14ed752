#include "cli/short_run_heap.h"

#include <cstdint>
#include <cstring>

#ifdef __GLIBC__
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kavrol::cli {

#ifdef __GLIBC__
namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;
constexpr std::size_t HugePages = 4;
constexpr std::size_t LargestHeapBlock = std::size_t(32) << 20;

// glibc's chunk header before each block, and the request that gives a chunk of a size.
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

} // namespace
#endif

HeapReservation ReadyHeapForShortRun() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, int(LargestHeapBlock));
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_TOP_PAD, 1 << 20);
    if (!HugePagesOnRequest()) return nullptr;
    // A block this large comes from the top of the heap: it shows where the top starts.
    void* probe = std::malloc(HugePage / 4);
    if (probe == nullptr) return nullptr;
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(probe) - ChunkHeader;
    std::free(probe); // back into the top
    // The first 2 MB boundary at least a quarter of a huge page above the top: the block that
    // fills the gap is then too large to be cut from any freed block, and comes from the top.
    const std::uintptr_t boundary = (top + HugePage / 4 + HugePage - 1) & ~std::uintptr_t(HugePage - 1);
    // Grow the heap over the whole range first: huge pages need all of it mapped.
    void* range = std::malloc(boundary - top + HugePages * HugePage);
    if (range == nullptr) return nullptr;
    std::free(range);
    if (madvise(reinterpret_cast<void*>(boundary), HugePages * HugePage, MADV_HUGEPAGE) != 0) return nullptr;
    // Held while the previews run: freed, the heap below the boundary would serve the next
    // blocks, in small pages.
    return HeapReservation(std::malloc(RequestForChunk(boundary - top)));
#else
    return nullptr;
#endif
}

} // namespace kavrol::cli
