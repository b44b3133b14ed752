// Starting the main application, KAVROL.EXE, which lives in the folder of this library.
#pragma once

#include "core/file_system.h"

#include <windows.h>

namespace kavrol::shell {

// The command line: the application path and the design path, each in double quotes,
// separated by one space.
std::wstring MainApplicationCommandLine(const Path& application, const Path& designPath);

// Starts KAVROL.EXE with the design and does not wait for it. When it cannot be started,
// tells the user why in a message box on the owner window.
void OpenInMainApplication(const Path& designPath, HWND owner);

} // namespace kavrol::shell
