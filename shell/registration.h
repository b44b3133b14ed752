// What the library writes into the registry to be found by the shell, and removes again.
//
// Per machine (DllRegisterServer, needs administrator rights) everything goes under
// HKEY_LOCAL_MACHINE\Software; per user (DllInstall with "user", `regsvr32 /n /i:user`,
// no rights needed) the same under HKEY_CURRENT_USER\Software:
//   Classes\CLSID\{class}                  description; InprocServer32: path, "Apartment"
//   Classes\SystemFileAssociations\.ext\ShellEx\{IThumbnailProvider}        the thumbnail class
//   Classes\SystemFileAssociations\.ext\shellex\ContextMenuHandlers\KavrolCh the menu class
//   Microsoft\Windows\CurrentVersion\Shell Extensions\Approved  {class} = description
// The class keys go to the registry view of the library's own bitness (a 32-bit library's on
// 64-bit Windows to Classes\Wow6432Node\CLSID); the file-type entries and the approvals are
// shared by both libraries.
#pragma once

#include <windows.h>

namespace kavrol::shell {

enum class RegistrationScope { User, Machine };

// Writes the class keys, the approvals and the file-type entries, leaving alone a type whose
// entry names another class (per user also one named per machine, which a per-user entry
// would hide), then tells the shell once that file types changed. S_OK, or E_FAIL (rows
// already written stay).
HRESULT RegisterServer(RegistrationScope scope);

// Deletes this library's class keys; then, unless the library of the other bitness is still
// registered in the same scope, the file-type entries naming this library's classes (and the
// keys above them left empty) and the approvals; other programs' entries stay. Tells the shell
// once. Per user, the keys above these are removed too when nothing else is left in them.
// Keys already gone count as removed. S_OK, or E_FAIL.
HRESULT UnregisterServer(RegistrationScope scope);

} // namespace kavrol::shell
