// What DllRegisterServer writes under HKEY_CLASSES_ROOT and DllUnregisterServer removes.
#pragma once

#include <windows.h>

namespace kavrol::shell {

// Writes the class key with its description and the InprocServer32 key with the library's
// path and threading model. S_OK, or E_FAIL (rows already written stay).
HRESULT RegisterServer();

// Deletes the InprocServer32 key and the class key, nothing else. Keys already gone count
// as removed. S_OK, or E_FAIL.
HRESULT UnregisterServer();

} // namespace kavrol::shell
