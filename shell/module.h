// What the whole library shares: its own module handle and folder, its class identifiers,
// and the count of live objects and factory locks that decides whether it may be unloaded.
#pragma once

#include "core/file_system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kavrol::shell {

// {DC8FAFE3-E47F-4202-806B-DEFE3B131032}: the class of the context-menu handler. It never
// changes: the file-type entries that attach the handler refer to it.
inline constexpr CLSID ContextMenuClassId = {0xdc8fafe3, 0xe47f, 0x4202, {0x80, 0x6b, 0xde, 0xfe, 0x3b, 0x13, 0x10, 0x32}};
inline constexpr const wchar_t* ContextMenuClassIdText = L"{DC8FAFE3-E47F-4202-806B-DEFE3B131032}";
inline constexpr const wchar_t* ContextMenuDescription = L"Kavrol Context Menu Interface";

// {4CAEF220-9C1F-4751-A571-B09C58CC354F}: the class of the thumbnail handler, fixed for the
// same reason.
inline constexpr CLSID ThumbnailClassId = {0x4caef220, 0x9c1f, 0x4751, {0xa5, 0x71, 0xb0, 0x9c, 0x58, 0xcc, 0x35, 0x4f}};
inline constexpr const wchar_t* ThumbnailClassIdText = L"{4CAEF220-9C1F-4751-A571-B09C58CC354F}";
inline constexpr const wchar_t* ThumbnailDescription = L"Kavrol Thumbnail Handler";
// The shell looks for a file type's thumbnail handler under ShellEx\{this} (the interface
// identifier of IThumbnailProvider).
inline constexpr const wchar_t* ThumbnailHandlerEntryText = L"{e357fccd-a995-4576-b01f-234630154e96}";

HINSTANCE ModuleHandle();

// The folder this library was loaded from (also the folder of KAVROL.EXE and its settings).
Path ModuleFolder();
// The library's own full path.
Path ModulePath();

// Live objects and factory references or locks; the library may be unloaded at zero.
void ModuleAddRef();
void ModuleRelease();
long ModuleReferences();

} // namespace kavrol::shell
