// The heap of a short run of kavrol-preview. Page faults are the dearest thing such a run
// does on a virtual machine: on the development machine a fresh page costs about 12
// microseconds at its first touch, still 6 when the kernel has filled the range in advance,
// while a whole 2 MB huge page costs about 150 microseconds.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kavrol::cli {

// Large blocks come from the heap rather than from mappings of their own, so that freeing
// them costs no unmapping, and the heap is never handed back before the process ends.
void TuneHeapForShortRun();

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
using HeapReservation = std::unique_ptr<void, FreeBlock>;

// Readies about bytes of heap for the blocks a preview takes: backed by transparent huge
// pages where the kernel gives them on request (up to 32 MB), else filled by the kernel in
// one call. Does nothing where the system can do neither. The heap below the huge pages is
// held by the returned reservation, to be kept until the previews are done.
HeapReservation PrefillHeap(std::size_t bytes);

} // namespace kavrol::cli
