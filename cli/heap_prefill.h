// The heap of a short run of kavrol-preview. Page faults are the dearest thing such a run
// does on a virtual machine: about 11 microseconds each on the development machine, against
// about 1 microsecond a page when the kernel fills a whole range in one call.
#pragma once

#include <cstddef>

namespace kavrol::cli {

// Large blocks come from the heap rather than from mappings of their own, so that freeing
// them costs no unmapping, and the heap is never handed back before the process ends.
void TuneHeapForShortRun();

// Grows the heap by about bytes and has the kernel fill those pages at once, so that the
// blocks a preview then takes from the heap fault no more. Does nothing where the system
// cannot fill pages in advance.
void PrefillHeap(std::size_t bytes);

} // namespace kavrol::cli
