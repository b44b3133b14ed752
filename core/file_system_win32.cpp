// Win32 side of the file-system unit. Paths stay wide (UTF-16) all the way to the system,
// so design names outside the ANSI code page open like any other.
#include "core/file_system.h"
#include "core/memory_files.h"
#include "core/types.h"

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

std::string SystemErrorText(DWORD code) {
    char text[512] = {};
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                    0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        text[--length] = 0;
    return length ? std::string(text, length) : "error " + std::to_string(code);
}

// The form of a path that the file calls take at any length: paths longer than the classic
// MAX_PATH limit get the "\\?\" prefix (after making them full and plain, as the prefix
// switches off all other processing). Shorter paths and prefixed ones stay as they are.
std::wstring SystemPath(const Path& path) {
    const std::wstring& given = path.native();
    if (given.size() < MAX_PATH - 12 || given.rfind(L"\\\\?\\", 0) == 0) return given;
    std::wstring full(given.size() + MAX_PATH, L'\0');
    DWORD length = ::GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length + 1);
        length = ::GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return given;
    full.resize(length);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\...
    return L"\\\\?\\" + full;
}

} // namespace

File::File(const Path& path, Mode mode) : path_(path) {
    if (OpenInMemory(path, mode)) return;
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD disposition = OPEN_EXISTING;
    if (mode != Mode::Read) access |= GENERIC_WRITE;
    if (mode == Mode::Create) disposition = CREATE_ALWAYS;
    QuietErrorMode quiet;
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) Fail("cannot open");
    handle_ = handle;
}

File::~File() {
    if (!handle_) return;
    ::CloseHandle(static_cast<HANDLE>(handle_));
}

void File::Fail(const char* what) const {
    DWORD code = ::GetLastError();
    throw IoError(std::string(what) + " " + path_.string() + ": " + SystemErrorText(code));
}

std::size_t File::Read(void* destination, std::size_t count) {
    if (memory_) return ReadMemory(destination, count);
    auto* out = static_cast<char*>(destination);
    std::size_t done = 0;
    while (done < count) {
        DWORD got = 0;
        DWORD want = DWORD(count - done > 0x40000000 ? 0x40000000 : count - done);
        if (!::ReadFile(static_cast<HANDLE>(handle_), out + done, want, &got, nullptr)) Fail("cannot read");
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::size_t File::Write(const void* source, std::size_t count) noexcept {
    if (memory_) return WriteMemory(source, count);
    const auto* in = static_cast<const char*>(source);
    std::size_t done = 0;
    while (done < count) {
        DWORD put = 0;
        DWORD want = DWORD(count - done > 0x40000000 ? 0x40000000 : count - done);
        if (!::WriteFile(static_cast<HANDLE>(handle_), in + done, want, &put, nullptr) || put == 0) break;
        done += put;
    }
    return done;
}

void File::Seek(std::int64_t offset) {
    if (memory_) return SeekMemory(offset);
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (!::SetFilePointerEx(static_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN)) Fail("cannot position");
}

std::int64_t File::Position() {
    if (memory_) return memoryPosition_;
    LARGE_INTEGER zero{}, at{};
    if (!::SetFilePointerEx(static_cast<HANDLE>(handle_), zero, &at, FILE_CURRENT)) Fail("cannot position");
    return at.QuadPart;
}

std::int64_t File::Size() {
    if (memory_) return std::int64_t(memory_->Bytes.size());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) Fail("cannot read the size of");
    return size.QuadPart;
}

void File::Truncate() {
    if (memory_) return CutMemory();
    if (!::SetEndOfFile(static_cast<HANDLE>(handle_))) Fail("cannot cut");
}

void File::Close() {
    memory_ = nullptr;
    if (!handle_) return;
    HANDLE handle = static_cast<HANDLE>(handle_);
    handle_ = nullptr;
    if (!::CloseHandle(handle)) Fail("cannot close");
}

bool FileExistsQuietly(const Path& path) {
    if (const MemoryFileEntry* entry = ClaimedMemoryFile(path)) return entry->Exists;
    QuietErrorMode quiet;
    DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

long ResetFileAttributes(const Path& path) {
    if (const MemoryFileEntry* entry = ClaimedMemoryFile(path)) return entry->Exists ? 0 : -1;
    QuietErrorMode quiet;
    const std::wstring systemPath = SystemPath(path);
    DWORD attributes = ::GetFileAttributesW(systemPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    if (attributes != 0 && attributes != FILE_ATTRIBUTE_ARCHIVE)
        return ::SetFileAttributesW(systemPath.c_str(), FILE_ATTRIBUTE_ARCHIVE) ? 1 : 0;
    return long(attributes);
}

void DeleteFileQuietly(const Path& path) {
    if (ForgetMemoryFile(path)) return;
    if (ResetFileAttributes(path) >= 0) ::DeleteFileW(SystemPath(path).c_str());
}

Path TempFolder() {
    wchar_t buffer[MAX_PATH + 2] = {};
    DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH + 1) return Path(L".");
    return Path(buffer);
}

namespace {

// The slot of the in-memory files of the preview running on each thread. The Win32 slot is
// used rather than a C++ thread_local: the MinGW runtime emulates those through its
// threading library, whose per-thread records would outlive an unloaded library.
class MemoryFilesSlot {
public:
    MemoryFilesSlot() : index_(::TlsAlloc()) {}
    ~MemoryFilesSlot() {
        if (index_ != TLS_OUT_OF_INDEXES) ::TlsFree(index_);
    }
    MemoryFiles* Get() const {
        return index_ == TLS_OUT_OF_INDEXES ? nullptr : static_cast<MemoryFiles*>(::TlsGetValue(index_));
    }
    bool Set(MemoryFiles* files) const { return index_ != TLS_OUT_OF_INDEXES && ::TlsSetValue(index_, files); }

private:
    DWORD index_;
};

const MemoryFilesSlot memoryFilesSlot;

} // namespace

MemoryFiles* CurrentMemoryFiles() { return memoryFilesSlot.Get(); }

bool SetCurrentMemoryFiles(MemoryFiles* files) { return memoryFilesSlot.Set(files); }

} // namespace kavrol
