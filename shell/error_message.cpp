/*
 * Shows errors in a modal box and fetches the Windows wording for error codes.
 */
#include "shell/error_message.h"

namespace kavrol::shell {

void ShowErrorMessage(HWND owner, const wchar_t* text) noexcept {
    ::MessageBoxW(owner, text, L"Error", MB_OK | MB_ICONERROR);
}

std::wstring SystemErrorText(DWORD code) {
    wchar_t text[1024] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                    text, DWORD(sizeof text / sizeof text[0]), nullptr);
    // An unknown code gives length 0, which skips the loop and yields an empty string.
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        --length;
    return std::wstring(text, length);
}

} // namespace kavrol::shell
