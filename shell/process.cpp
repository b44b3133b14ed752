/*
 * Launches KAVROL.EXE from the library's own folder with a design path as its argument, and shows
 * the system's error text in a message box when the launch fails.
 */
#include "shell/process.h"
#include "shell/error_message.h"
#include "shell/module.h"

#include <string>

namespace kavrol::shell {

std::wstring MainApplicationCommandLine(const Path& application, const Path& designPath) {
    return L"\"" + application.wstring() + L"\" \"" + designPath.wstring() + L"\"";
}

void OpenInMainApplication(const Path& designPath, HWND owner) {
    const Path application = ModuleFolder() / L"KAVROL.EXE";
    // Not const, because CreateProcessW may write into the command-line buffer.
    std::wstring commandLine = MainApplicationCommandLine(application, designPath);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &process)) {
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return;
    }
    // Taken before the message is built, since later system calls may overwrite the thread's last
    // error.
    const DWORD failure = ::GetLastError();
    const std::wstring message = L"Failed to execute Kavrol:\r\n\r\n" + SystemErrorText(failure);
    ShowErrorMessage(owner, message.c_str());
}

} // namespace kavrol::shell
