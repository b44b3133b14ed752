// In-memory files of one preview, and the in-memory side of File that both platform
// sides of the file-system unit share.
#include "preview/memory_files.h"
#include "preview/types.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kavrol {

MemoryFiles::MemoryFiles(Path folder) : folder_(std::move(folder)) {}

// An entry that is already there keeps its bytes and flags.
void MemoryFiles::Claim(const Path& path) { entries_.try_emplace(path); }

void MemoryFiles::AddReadOnly(const Path& path, std::vector<std::uint8_t> bytes) {
    Entry& entry = entries_[path];
    entry.Bytes = std::move(bytes);
    entry.Exists = true;
    entry.ReadOnly = true;
}

// A path belongs to memory if it has an entry or lies directly in the preview's folder; in the
// second case the entry is created here on first use. A file in a subfolder yields null unless it
// was claimed or added itself.
MemoryFiles::Entry* MemoryFiles::Find(const Path& path) {
    if (auto found = entries_.find(path); found != entries_.end()) return &found->second;
    if (path.parent_path() == folder_) return &entries_[path];
    return nullptr;
}

// The previous files are noted before the new ones are installed, so scopes can nest, provided
// they end in reverse order. If installing fails, the destructor leaves the current files alone.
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

// True means that the path is held in memory, not that something was removed: a read-only file
// stays as it is.
bool ForgetMemoryFile(const Path& path) {
    MemoryFileEntry* entry = ClaimedMemoryFile(path);
    if (entry == nullptr) return false;
    if (!entry->ReadOnly) {
        entry->Exists = false;
        // The swap gives the memory back; clear would keep the capacity.
        std::vector<std::uint8_t>().swap(entry->Bytes);
    }
    return true;
}

// False means only that the path is not held in memory. If it is, but cannot be opened in this
// mode, the function throws instead.
bool File::OpenInMemory(const Path& path, Mode mode) {
    MemoryFileEntry* entry = ClaimedMemoryFile(path);
    if (entry == nullptr) return false;
    if (mode == Mode::Create) {
        if (entry->ReadOnly) FailInMemory("cannot open");
        entry->Bytes.clear();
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

std::size_t File::ReadMemory(void* destination, std::size_t count) {
    const std::vector<std::uint8_t>& bytes = memory_->Bytes;
    if (memoryPosition_ >= std::int64_t(bytes.size())) return 0;
    const std::size_t left = bytes.size() - std::size_t(memoryPosition_);
    const std::size_t n = count < left ? count : left;
    std::memcpy(destination, bytes.data() + memoryPosition_, n);
    memoryPosition_ += std::int64_t(n);
    return n;
}

std::size_t File::WriteMemory(const void* source, std::size_t count) noexcept {
    std::vector<std::uint8_t>& bytes = memory_->Bytes;
    if (memory_->ReadOnly || memoryPosition_ >= std::int64_t(MaxMemoryFileSize)) return 0;
    const std::size_t at = std::size_t(memoryPosition_);
    // A write is cut off at MaxMemoryFileSize, and the caller sees the short count.
    const std::size_t n = count < MaxMemoryFileSize - at ? count : MaxMemoryFileSize - at;
    const auto* from = static_cast<const std::uint8_t*>(source);
    // What lies within the file is overwritten; the rest is appended (after zeros for a
    // gap left by a seek past the end), without clearing it first.
    const std::size_t inside = at < bytes.size() ? std::min(n, bytes.size() - at) : 0;
    // With 10 bytes, position 6 and 8 bytes to write, inside is 4: four bytes are appended, then
    // four overwritten. Growing first means that a failed allocation leaves the existing bytes and
    // the position unchanged.
    try {
        if (bytes.size() < at) bytes.resize(at);
        bytes.insert(bytes.end(), from + inside, from + n);
    } catch (const std::bad_alloc&) {
        return 0; // reported as a short write, like a full disk
    }
    std::memcpy(bytes.data() + at, from, inside);
    memoryPosition_ += std::int64_t(n);
    return n;
}

void File::SeekMemory(std::int64_t offset) {
    // The position may lie past the end of the file; seeking alone does not change its length.
    if (offset < 0 || offset > std::int64_t(MaxMemoryFileSize)) FailInMemory("cannot position");
    memoryPosition_ = offset;
}

// Sets the length to the current position, so a position past the end extends the file with zeros.
void File::CutMemory() {
    if (memory_->ReadOnly) FailInMemory("cannot cut");
    try {
        memory_->Bytes.resize(std::size_t(memoryPosition_));
    } catch (const std::bad_alloc&) {
        FailInMemory("cannot cut");
    }
}

} // namespace kavrol
