// Stands in for KAVROL.EXE in the tests: records the command line it was started with
// (UTF-16) in "command-line.txt" beside itself, written under another name first so that a
// reader never sees half of it.
#include <windows.h>

#include <string>

int main() {
    wchar_t self[MAX_PATH * 4] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring folder(self, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    const std::wstring partial = folder + L"command-line.part";
    const std::wstring record = folder + L"command-line.txt";
    const wchar_t* commandLine = ::GetCommandLineW();
    HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    ::WriteFile(file, commandLine, DWORD(::lstrlenW(commandLine) * sizeof(wchar_t)), &written, nullptr);
    ::CloseHandle(file);
    return ::MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
