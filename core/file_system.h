// The small set of operating-system file calls the engine needs, with one POSIX and one
// Win32 implementation. Everything else in the engine is portable C++. Each call below that
// takes a path first asks the in-memory files of the preview running on the calling thread
// (memory_files.h, which says what is per thread and why) whether they claim it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavrol {

using Path = std::filesystem::path;

struct MemoryFileEntry;

// A path of an ASCII name, built character by character. Converting a narrow string into a
// path goes through the locale on Windows, which costs and ties runtime state to the calling
// thread.
inline Path AsciiPath(std::string_view name) { return Path(Path::string_type(name.begin(), name.end())); }

// An open byte file, on disk or (for paths claimed by the in-memory files of the preview
// running on this thread, see memory_files.h) in memory. Opening, positioning, reading,
// cutting and closing raise IoError; writing reports the number of bytes written instead
// (short writes are the caller's business, see WriteBlock). The destructor closes quietly.
class File {
public:
    enum class Mode {
        Read,      // existing file, read only (read-only and shared files can be read)
        ReadWrite, // existing file, read and write
        Create     // new or emptied file, read and write
    };

    File(const Path& path, Mode mode);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::size_t Read(void* destination, std::size_t count);
    // Reads like Read into buffer, except that a file kept in memory hands out where its
    // bytes already are instead of copying them; got is how many. The bytes stay valid until
    // the file is next written, cut or closed.
    const std::uint8_t* ReadView(std::uint8_t* buffer, std::size_t count, std::size_t& got);
    std::size_t Write(const void* source, std::size_t count) noexcept;
    void Seek(std::int64_t offset);
    std::int64_t Position();
    std::int64_t Size();
    // Cuts the file at the current position.
    void Truncate();
    // A hint that the file is about to grow to about bytes: a file kept in memory takes the
    // room at once (so that it need not move while it grows); a file on disk ignores it.
    void Reserve(std::int64_t bytes) noexcept;
    void Close();

private:
    [[noreturn]] void Fail(const char* what) const;
    // The in-memory side, shared by both platforms: opens a claimed path (false when the
    // path is not claimed; raises like a disk file when it cannot be opened).
    bool OpenInMemory(const Path& path, Mode mode);
    std::size_t ReadMemory(void* destination, std::size_t count);
    // The next up to count bytes where they lie in memory (null when none); got is how many.
    const std::uint8_t* TakeMemory(std::size_t count, std::size_t& got);
    std::size_t WriteMemory(const void* source, std::size_t count) noexcept;
    void SeekMemory(std::int64_t offset);
    void CutMemory();
    [[noreturn]] void FailInMemory(const char* what) const;

    Path path_;
    MemoryFileEntry* memory_ = nullptr;
    std::int64_t memoryPosition_ = 0;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// True when the file exists; never shows a system dialog (empty removable drives).
bool FileExistsQuietly(const Path& path);

// Reads the attributes; when the file exists and has attributes other than "archive only",
// sets them to archive only (clearing read-only, hidden and system). Returns the value
// read or the result of setting them, or a negative value when the file does not exist.
long ResetFileAttributes(const Path& path);

// Deletes a file after clearing its attributes; a missing file and any failure are ignored.
void DeleteFileQuietly(const Path& path);

// The user's folder for temporary files.
Path TempFolder();

} // namespace kavrol
