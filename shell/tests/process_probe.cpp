/*
 * Counts what the current process holds by probing candidate values one after another, so the
 * numbers mean something mainly when a reading before some work is compared with one after it.
 */
#include "process_probe.h"

#include <windows.h>

#include <vector>

namespace kavrol::shelltest {

int OpenHandles() {
    int count = 0;
    for (std::uintptr_t value = 4; value < 0x20000; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

int GdiObjects() {
    int count = 0;
    for (std::uintptr_t index = 1; index < 0x10000; ++index)
        if (::GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++count;
    return count;
}

std::uint64_t CommittedPrivateBytes() {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region = {};
    for (auto* at = static_cast<std::uint8_t*>(nullptr);
         ::VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<std::uint8_t*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        // A region of size zero would leave the address unchanged and the walk would never end.
        if (region.RegionSize == 0) break;
    }
    return total;
}

int FreeThreadLocalSlots() {
    std::vector<DWORD> taken;
    // The slots are kept until allocation fails; freed at once, they could be handed out again
    // endlessly.
    for (DWORD slot = ::TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = ::TlsAlloc()) taken.push_back(slot);
    for (DWORD slot : taken) ::TlsFree(slot);
    return int(taken.size());
}

} // namespace kavrol::shelltest
