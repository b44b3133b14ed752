// The heap of a short run of kavrol-preview. Page faults are the dearest thing such a run
// does on a virtual machine: each first touch of a 4 KB page is one, and a preview's blocks
// take a few hundred of them, where one 2 MB huge page is a single fault.
#pragma once

#include <cstdlib>
#include <memory>

namespace kavrol::cli {

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
using HeapReservation = std::unique_ptr<void, FreeBlock>;

// Readies the heap for the previews of one run: blocks of up to 32 MB come from the heap
// rather than from mappings of their own, the heap is never handed back before the process
// ends, and where the kernel gives transparent huge pages on request, the next 8 MB of the
// heap lie in huge pages (a page is filled only when first touched). The returned block
// holds the heap below the first huge page so that no block is cut from there; keep it
// until the previews are done. Does nothing outside glibc.
HeapReservation ReadyHeapForShortRun();

} // namespace kavrol::cli
