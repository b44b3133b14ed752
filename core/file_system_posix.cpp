// POSIX side of the file-system unit.
#include "core/file_system.h"
#include "core/memory_files.h"
#include "core/types.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrol {

File::File(const Path& path, Mode mode) : path_(path) {
    if (OpenInMemory(path, mode)) return;
    // Without blocking: opening a FIFO for reading would wait for a writer for ever. Only
    // regular files are kept open; a FIFO, a device or a folder is refused at once.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    do {
        fd_ = ::open(path.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) Fail("cannot open");
    struct stat info {};
    const bool known = ::fstat(fd_, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        const int reason = errno;
        ::close(fd_);
        fd_ = -1;
        if (!known) {
            errno = reason;
            Fail("cannot open");
        }
        throw IoError("cannot open " + path_.string() + ": " +
                      (S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
    }
    const int status = ::fcntl(fd_, F_GETFL);
    if (status >= 0) ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK);
}

File::~File() {
    if (fd_ < 0) return;
    ::close(fd_);
}

void File::Fail(const char* what) const {
    throw IoError(std::string(what) + " " + path_.string() + ": " + std::strerror(errno));
}

std::size_t File::Read(void* destination, std::size_t count) {
    if (memory_) return ReadMemory(destination, count);
    auto* out = static_cast<char*>(destination);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd_, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot read");
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

std::size_t File::Write(const void* source, std::size_t count) noexcept {
    if (memory_) return WriteMemory(source, count);
    const auto* in = static_cast<const char*>(source);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    return done;
}

void File::Seek(std::int64_t offset) {
    if (memory_) return SeekMemory(offset);
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) Fail("cannot position");
}

std::int64_t File::Position() {
    if (memory_) return memoryPosition_;
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) Fail("cannot position");
    return at;
}

std::int64_t File::Size() {
    if (memory_) return std::int64_t(memory_->Bytes.size());
    struct stat info {};
    if (::fstat(fd_, &info) != 0) Fail("cannot read the size of");
    return info.st_size;
}

void File::Truncate() {
    if (memory_) return CutMemory();
    if (::ftruncate(fd_, off_t(Position())) != 0) Fail("cannot cut");
}

void File::Close() {
    memory_ = nullptr;
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) Fail("cannot close");
}

// Only regular files count: a FIFO, a device or a socket named like a design or a colour
// file is never opened, as if it were not there.
bool FileExistsQuietly(const Path& path) {
    if (const MemoryFileEntry* entry = ClaimedMemoryFile(path)) return entry->Exists;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// POSIX has no read-only/hidden/system attributes on the file itself; write permission
// of the owner plays the part of "not read-only".
long ResetFileAttributes(const Path& path) {
    if (const MemoryFileEntry* entry = ClaimedMemoryFile(path)) return entry->Exists ? 0 : -1;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    if ((info.st_mode & S_IWUSR) == 0) return ::chmod(path.c_str(), info.st_mode | S_IWUSR);
    return long(info.st_mode & 07777);
}

void DeleteFileQuietly(const Path& path) {
    if (ForgetMemoryFile(path)) return;
    if (ResetFileAttributes(path) >= 0) ::unlink(path.c_str());
}

Path TempFolder() {
    std::error_code error;
    Path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    return folder;
}

namespace {
thread_local MemoryFiles* currentMemoryFiles = nullptr;
}

MemoryFiles* CurrentMemoryFiles() { return currentMemoryFiles; }

bool SetCurrentMemoryFiles(MemoryFiles* files) {
    currentMemoryFiles = files;
    return true;
}

} // namespace kavrol
