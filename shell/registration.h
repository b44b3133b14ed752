// What DllRegisterServer writes under HKEY_CLASSES_ROOT and DllUnregisterServer removes.
#pragma once

#include <windows.h>

namespace kavrol::shell {

// Writes, for each class of the library, the class key with its description and the
// InprocServer32 key with the library's path and threading model; then attaches the
// thumbnail handler to every drawable design type (the entry ShellEx\{IThumbnailProvider}
// of SystemFileAssociations\.ext), leaving a type alone whose entry names another handler.
// S_OK, or E_FAIL (rows already written stay).
HRESULT RegisterServer();

// Deletes the thumbnail entries that name this library's class (and the keys above them
// that are left empty), then the InprocServer32 keys and the class keys, nothing else.
// Keys already gone count as removed. S_OK, or E_FAIL.
HRESULT UnregisterServer();

} // namespace kavrol::shell
