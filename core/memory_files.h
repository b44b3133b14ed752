// Files that live in memory for the length of one preview: the temporary stitch files, and
// a design handed over as bytes (a stream) instead of a path.
//
// A preview owns one MemoryFiles and installs it on its thread with MemoryFilesScope. While
// it is installed, File, FileExistsQuietly, ResetFileAttributes and DeleteFileQuietly
// answer every path the store claims from memory and never reach the disk for it; other
// paths go to the disk as before. A path is claimed when it was added or claimed by name,
// or when it lies directly in the store's own folder (which exists nowhere on disk), so a
// companion file looked for beside an in-memory design is simply missing.
//
// What is per thread, and why. Each thread has one slot, a pointer to the store of the
// preview running on it (a C++ thread_local on POSIX, a Win32 thread-local-storage slot on
// Windows), null while no preview runs there. It is the engine's only state outside the
// objects of a preview, and it holds no data of its own: RunPreviewWith sets it when a
// preview starts and puts back what was there before when the preview ends, also when an
// exception passes; nothing else sets it. The converters, the colour loading and the
// renderer name the files they open by path, and the slot is how each of those opens
// finds the preview's in-memory files without the store being passed through every one of
// them. A preview runs wholly on the thread that called it, so the slot always points to
// that preview's own store: two previews on two threads never see each other's files, and
// nothing is shared or locked.
#pragma once

#include "core/file_system.h"
#include "core/stitch_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace kavrol {

// The most records a stitch file may hold: some forty times the largest real designs
// (which have up to about 100,000 stitches), and few enough that a hostile file whose long
// moves are cut into many short records stays small in memory.
constexpr std::size_t MaxStitchRecords = 4'000'000;
// An in-memory file never grows past this, the size of a stitch file of MaxStitchRecords
// records: a write past it is a short write, which sets the writer's error flag as a full
// disk would, and the file's memory never exceeds it.
constexpr std::size_t MaxMemoryFileSize = std::size_t(StitchHeaderSize) + 3 * MaxStitchRecords;

// The bytes of an in-memory file, at most MaxMemoryFileSize of them. They grow with realloc,
// which moves a large block by remapping its pages rather than copying them: a stitch file
// written block by block is never copied as it grows. They can also be bytes of the
// caller's, shown read only without a copy.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { Release(); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }
    // The memory taken, never more than MaxMemoryFileSize.
    std::size_t capacity() const { return capacity_; }

    // Writes count bytes at offset at, growing the file (a gap before at reads as zeros);
    // false, with nothing written, when the memory is not there, the file would grow past
    // MaxMemoryFileSize or its bytes are the caller's.
    bool Write(std::size_t at, const std::uint8_t* source, std::size_t count);
    // Shrinks the file to count bytes (growing it with zeros); false as for Write.
    bool Resize(std::size_t count);
    // Empties the file and frees its memory.
    void Release();
    // Takes room for count bytes at once; false as for Write.
    bool Reserve(std::size_t count);
    // Shows count bytes of the caller's as the file's content, without a copy; they must
    // stay where they are until the file is released.
    void Show(const std::uint8_t* bytes, std::size_t count);
    // Appending in place: the room taken beyond the end, where it starts, and taking in
    // count bytes the caller wrote there (at most Spare()).
    std::size_t Spare() const { return capacity_ - size_; }
    std::uint8_t* End() { return data_ + size_; }
    void Extend(std::size_t count) { size_ += count; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    bool shown_ = false; // the bytes are the caller's
};

// One in-memory file: its bytes, whether it exists, and whether it may be written.
struct MemoryFileEntry {
    FileBytes Bytes;
    bool Exists = false;
    bool ReadOnly = false;
};

class MemoryFiles {
public:
    using Entry = MemoryFileEntry;

    // folder: a name of a folder that exists nowhere on disk (a unique name in the temp
    // folder will do; nothing is ever created there).
    explicit MemoryFiles(Path folder);
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;

    const Path& Folder() const { return folder_; }

    // Claims a path; the file is missing until it is created.
    void Claim(const Path& path);
    // Claims a path holding the given bytes, read only; they are not copied and must
    // outlive the store.
    void AddReadOnly(const Path& path, const std::vector<std::uint8_t>& bytes);

    // The entry of a claimed path (created on first use), or nullptr when the path is not
    // claimed. Entries never move while the store lives.
    Entry* Find(const Path& path);

private:
    Path folder_;
    std::map<Path, Entry> entries_;
};

// The store installed on the calling thread, or nullptr.
MemoryFiles* CurrentMemoryFiles();

// Installs a store on the calling thread for the lifetime of the object (nullptr installs
// none) and restores the one installed before.
class MemoryFilesScope {
public:
    explicit MemoryFilesScope(MemoryFiles* files);
    ~MemoryFilesScope();
    MemoryFilesScope(const MemoryFilesScope&) = delete;
    MemoryFilesScope& operator=(const MemoryFilesScope&) = delete;
    // False when the store could not be installed (a preview then fails).
    bool Installed() const { return installed_; }

private:
    MemoryFiles* previous_;
    bool installed_;
};

// The entry of a path claimed by the store installed on this thread, or nullptr.
MemoryFileEntry* ClaimedMemoryFile(const Path& path);

// Deletes a claimed file (a read-only one stays); false when the path is not claimed.
bool ForgetMemoryFile(const Path& path);

// Sets the store of the calling thread (each platform side keeps it in thread-local
// storage); false when this thread cannot hold one.
bool SetCurrentMemoryFiles(MemoryFiles* files);

} // namespace kavrol
