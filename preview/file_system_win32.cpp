// Win32 side of the file-system unit. Paths stay wide (UTF-16) all the way to the system,
// so design names outside the ANSI code page open like any other.
#include "preview/file_system.h"
#include "preview/types.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kavrol {

namespace {

// Switches off the critical-error dialog of this thread (as for an empty removable drive)
// for the lifetime of the object and restores the previous mode afterwards.
class QuietErrorMode {
public:
    QuietErrorMode() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
    ~QuietErrorMode() { ::SetThreadErrorMode(previous_, nullptr); }
    QuietErrorMode(const QuietErrorMode&) = delete;
    QuietErrorMode& operator=(const QuietErrorMode&) = delete;

private:
    DWORD previous_ = 0;
};

// System messages end in a line break, which is trimmed so that the text can close an error
// message. With no text for the code, the number stands in, as in "error 5".
std::string SystemErrorText(DWORD code) {
    char text[512] = {};
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                    0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        text[--length] = 0;
    return length ? std::string(text, length) : "error " + std::to_string(code);
}

} // namespace

File::File(const Path& path, Mode mode) : path_(path) {
    DWORD access = GENERIC_READ;
    // Other programs may go on reading, writing, renaming or deleting the file while it is open
    // here.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD disposition = OPEN_EXISTING;
    if (mode != Mode::Read) access |= GENERIC_WRITE;
    // CREATE_ALWAYS empties a file that exists already; with OPEN_EXISTING a missing file is an
    // error.
    if (mode == Mode::Create) disposition = CREATE_ALWAYS;
    QuietErrorMode quiet;
    HANDLE handle = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Fail reads the last error before quiet is destroyed, so restoring the error mode cannot
    // disturb the code.
    if (handle == INVALID_HANDLE_VALUE) Fail("cannot open");
    handle_ = handle;
}

// A failure to close goes unreported here, since a destructor must not throw; a caller that needs
// to know calls Close first.
File::~File() {
    if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
}

void File::Fail(const char* what) const {
    // Read before anything else, because building the message calls into the system and may
    // replace the thread's last error.
    DWORD code = ::GetLastError();
    throw IoError(std::string(what) + " " + path_.string() + ": " + SystemErrorText(code));
}

// Loops until count bytes are in or the file ends, so a result below count means end of file;
// errors throw.
std::size_t File::Read(void* destination, std::size_t count) {
    auto* out = static_cast<char*>(destination);
    std::size_t done = 0;
    while (done < count) {
        DWORD got = 0;
        // ReadFile takes a 32-bit count, so large requests are split: 0x50000000 bytes become one
        // call for 0x40000000 and one for 0x10000000.
        DWORD want = DWORD(count - done > 0x40000000 ? 0x40000000 : count - done);
        if (!::ReadFile(static_cast<HANDLE>(handle_), out + done, want, &got, nullptr)) Fail("cannot read");
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Unlike Read, this does not throw: a refused write shows only as a result below count, which the
// caller has to compare.
std::size_t File::Write(const void* source, std::size_t count) noexcept {
    const auto* in = static_cast<const char*>(source);
    std::size_t done = 0;
    while (done < count) {
        DWORD put = 0;
        DWORD want = DWORD(count - done > 0x40000000 ? 0x40000000 : count - done);
        // A call that succeeds but writes nothing also ends the loop, which would otherwise never
        // advance.
        if (!::WriteFile(static_cast<HANDLE>(handle_), in + done, want, &put, nullptr) || put == 0) break;
        done += put;
    }
    return done;
}

void File::Seek(std::int64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (!::SetFilePointerEx(static_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN)) Fail("cannot position");
}

std::int64_t File::Position() {
    LARGE_INTEGER zero{}, at{};
    // Moving by zero from the current position leaves it where it is and reports it.
    if (!::SetFilePointerEx(static_cast<HANDLE>(handle_), zero, &at, FILE_CURRENT)) Fail("cannot position");
    return at.QuadPart;
}

std::int64_t File::Size() {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) Fail("cannot read the size of");
    return size.QuadPart;
}

// The file ends at the current position afterwards, so Seek to the wanted length first.
void File::Truncate() {
    if (!::SetEndOfFile(static_cast<HANDLE>(handle_))) Fail("cannot cut");
}

void File::Close() {
    if (!handle_) return;
    HANDLE handle = static_cast<HANDLE>(handle_);
    // Cleared before closing, so that if Fail throws, the destructor does not close the same
    // handle again. A second Close does nothing.
    handle_ = nullptr;
    if (!::CloseHandle(handle)) Fail("cannot close");
}

bool FileExistsQuietly(const Path& path) {
    QuietErrorMode quiet;
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns -1 when the attributes cannot be read, as for a missing file. Otherwise the result is 0
// or more: 1 or 0 for a change that worked or was refused, or the old value when nothing had to
// change.
long ResetFileAttributes(const Path& path) {
    QuietErrorMode quiet;
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    if (attributes != 0 && attributes != FILE_ATTRIBUTE_ARCHIVE)
        return ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE) ? 1 : 0;
    return long(attributes);
}

void DeleteFileQuietly(const Path& path) {
    // DeleteFileW refuses read-only files, hence the reset first. Deletion is tried even if the
    // reset was refused.
    if (ResetFileAttributes(path) >= 0) ::DeleteFileW(path.c_str());
}

Path TempFolder() {
    wchar_t buffer[MAX_PATH + 2] = {};
    DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // A length beyond the buffer is the size that would have been needed, with no path stored; the
    // current folder is used then.
    if (length == 0 || length > MAX_PATH + 1) return Path(L".");
    return Path(buffer);
}

unsigned long CurrentProcessId() { return ::GetCurrentProcessId(); }

} // namespace kavrol
