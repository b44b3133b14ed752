// Messages to the user: a message box with the error icon and the caption "Error".
#pragma once

#include <windows.h>

#include <string>

namespace kavrol::shell {

void ShowErrorMessage(HWND owner, const wchar_t* text) noexcept;

// The system's own text for an error code, without the trailing line break.
std::wstring SystemErrorText(DWORD code);

} // namespace kavrol::shell
