// In-memory files of one preview, and the in-memory side of File that both platform
// sides of the file-system unit share.
#include "core/memory_files.h"
#include "core/types.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavrol {

// Growth at least doubles where the cap allows, so many small appends cost few reallocations: a
// first request for 100 bytes takes 8192, and needing 8195 after that takes 16384. size_ stays as
// it is. Bytes shown from the caller pass only for a count they already hold, since realloc must
// not touch them.
bool FileBytes::Reserve(std::size_t count) {
    if (count <= capacity_) return true;
    if (shown_ || count > MaxMemoryFileSize) return false;
    // Doubling, but never past the cap.
    const std::size_t grown = std::min(std::max({count, capacity_ * 2, std::size_t(8) << 10}), MaxMemoryFileSize);
    auto* moved = static_cast<std::uint8_t*>(std::realloc(data_, grown));
    // A failed realloc leaves the old block valid, so data_ and the content stay usable.
    if (moved == nullptr) return false;
    data_ = moved;
    capacity_ = grown;
    return true;
}

bool FileBytes::Write(std::size_t at, const std::uint8_t* source, std::size_t count) {
    if (count == 0) return true;
    if (shown_) return false;
    if (at + count > size_) {
        // Testing at first keeps the subtraction from wrapping below zero.
        if (at > MaxMemoryFileSize || count > MaxMemoryFileSize - at || !Reserve(at + count)) return false;
        // realloc does not clear new memory, and a shrunken file leaves old bytes behind its end.
        // With size 10, writing 3 bytes at 14 clears bytes 10 to 13 and gives size 17.
        if (at > size_) std::memset(data_ + size_, 0, at - size_);
        size_ = at + count;
    }
    std::memcpy(data_ + at, source, count);
    return true;
}

bool FileBytes::Resize(std::size_t count) {
    if (shown_) return count == size_;
    if (count > size_) {
        if (!Reserve(count)) return false;
        std::memset(data_ + size_, 0, count - size_);
    }
    size_ = count;
    return true;
}

void FileBytes::Release() {
    if (!shown_) std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    shown_ = false;
}

void FileBytes::Show(const std::uint8_t* bytes, std::size_t count) {
    // Must come first: it needs the old shown_ to decide whether the old block is freed.
    Release();
    data_ = const_cast<std::uint8_t*>(bytes);
    size_ = capacity_ = count;
    shown_ = true;
}

MemoryFiles::MemoryFiles(Path folder) : folder_(std::move(folder)) {}

void MemoryFiles::Claim(const Path& path) { entries_.try_emplace(path); }

void MemoryFiles::AddReadOnly(const Path& path, const std::vector<std::uint8_t>& bytes) {
    Entry& entry = entries_[path];
    entry.Bytes.Show(bytes.data(), bytes.size());
    entry.Exists = true;
    entry.ReadOnly = true;
}

MemoryFiles::Entry* MemoryFiles::Find(const Path& path) {
    if (auto found = entries_.find(path); found != entries_.end()) return &found->second;
    // Inserts an entry with Exists false, so a non-null result means claimed, not present.
    if (path.parent_path() == folder_) return &entries_[path];
    return nullptr;
}

MemoryFilesScope::MemoryFilesScope(MemoryFiles* files) : previous_(CurrentMemoryFiles()) {
    installed_ = SetCurrentMemoryFiles(files);
}

MemoryFilesScope::~MemoryFilesScope() {
    if (installed_) SetCurrentMemoryFiles(previous_);
}

MemoryFileEntry* ClaimedMemoryFile(const Path& path) {
    MemoryFiles* files = CurrentMemoryFiles();
    return files ? files->Find(path) : nullptr;
}

bool ForgetMemoryFile(const Path& path) {
    MemoryFileEntry* entry = ClaimedMemoryFile(path);
    if (entry == nullptr) return false;
    if (!entry->ReadOnly) {
        // The entry itself stays in the map: the path remains claimed, and pointers held by open
        // File objects stay valid.
        entry->Exists = false;
        entry->Bytes.Release();
    }
    return true;
}

bool File::OpenInMemory(const Path& path, Mode mode) {
    MemoryFileEntry* entry = ClaimedMemoryFile(path);
    if (entry == nullptr) return false;
    if (mode == Mode::Create) {
        if (entry->ReadOnly) FailInMemory("cannot open");
        entry->Bytes.Resize(0);
        entry->Exists = true;
    } else if (!entry->Exists || (mode == Mode::ReadWrite && entry->ReadOnly)) {
        FailInMemory("cannot open");
    }
    memory_ = entry;
    memoryPosition_ = 0;
    return true;
}

void File::FailInMemory(const char* what) const {
    throw IoError(std::string(what) + " " + path_.string() + " (in memory)");
}

const std::uint8_t* File::TakeMemory(std::size_t count, std::size_t& got) {
    const FileBytes& bytes = memory_->Bytes;
    const std::size_t at = std::size_t(memoryPosition_);
    // A position at or past the end yields 0 rather than a wrapped difference. Size 10, position 8
    // and count 6 give 2 bytes and position 10.
    const std::size_t left = memoryPosition_ < std::int64_t(bytes.size()) ? bytes.size() - at : 0;
    got = count < left ? count : left;
    memoryPosition_ += std::int64_t(got);
    return got > 0 ? bytes.data() + at : nullptr;
}

std::size_t File::ReadMemory(void* destination, std::size_t count) {
    std::size_t got = 0;
    const std::uint8_t* bytes = TakeMemory(count, got);
    if (got > 0) std::memcpy(destination, bytes, got);
    return got;
}

// The caller must read through the returned pointer: for an in-memory file it is a view into the
// file's own bytes, valid until they are grown or released, and buffer is filled only for a disk
// file. At the end of an in-memory file got is 0 and buffer comes back in place of null.
const std::uint8_t* File::ReadView(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
    if (!memory_) {
        got = Read(buffer, count);
        return buffer;
    }
    const std::uint8_t* bytes = TakeMemory(count, got);
    return bytes != nullptr ? bytes : buffer;
}

std::size_t File::WriteMemory(const void* source, std::size_t count) noexcept {
    if (memory_->ReadOnly || memoryPosition_ >= std::int64_t(MaxMemoryFileSize)) return 0;
    const std::size_t at = std::size_t(memoryPosition_);
    const std::size_t n = count < MaxMemoryFileSize - at ? count : MaxMemoryFileSize - at;
    // No memory: reported as a short write, like a full disk.
    if (!memory_->Bytes.Write(at, static_cast<const std::uint8_t*>(source), n)) return 0;
    memoryPosition_ += std::int64_t(n);
    return n;
}

void File::SeekMemory(std::int64_t offset) {
    if (offset < 0 || offset > std::int64_t(MaxMemoryFileSize)) FailInMemory("cannot position");
    memoryPosition_ = offset;
}

// Only a hint: a disk file, a count out of range or a refused allocation changes nothing, and
// later writes grow the file as needed.
void File::Reserve(std::int64_t bytes) noexcept {
    if (memory_ != nullptr && bytes > 0 && std::uint64_t(bytes) <= MaxMemoryFileSize)
        static_cast<void>(memory_->Bytes.Reserve(std::size_t(bytes)));
}

void File::CutMemory() {
    if (memory_->ReadOnly) FailInMemory("cannot cut");
    // Works from the position, so it also extends the file with zeros when the position lies past
    // the end.
    if (!memory_->Bytes.Resize(std::size_t(memoryPosition_))) FailInMemory("cannot cut");
}

} // namespace kavrol
