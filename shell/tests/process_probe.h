// What a process holds, counted by probing: Wine answers 0 to GetGuiResources,
// GetProcessHandleCount and the private-usage figure of GetProcessMemoryInfo.
#pragma once

#include <cstdint>

namespace kavrol::shelltest {

// Kernel handles, found with GetHandleInformation on every handle value.
int OpenHandles();
// GDI objects, found with GetObjectType on every 16-bit handle index.
int GdiObjects();
// Private memory committed in the process, from a walk of its address space.
std::uint64_t CommittedPrivateBytes();
// Thread-local slots still free in the process (the system has 1,088), found by taking them
// all and giving them back.
int FreeThreadLocalSlots();

} // namespace kavrol::shelltest
