// A byte array kept in fixed-size pages, for the compressed and the expanded streams of the
// Husqvarna Viking and Pfaff designs. It grows one page at a time as bytes are appended, so
// memory follows what was really read or produced, never a size announced by a file, and no
// single large block is ever needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kavrol {

class PagedByteBuffer {
public:
    static constexpr std::int32_t PageSize = 26624;

    // The byte at index; 0 for an index with no byte behind it (negative or at or past
    // Size()), so that no memory outside the pages is ever touched.
    std::uint8_t Get(std::int32_t index) const {
        if (index < 0 || index >= size_) return 0;
        return (*pages_[std::size_t(index / PageSize)])[std::size_t(index % PageSize)];
    }
    // Stores a byte at an index below Size(); other indices are ignored.
    void Set(std::int32_t index, std::uint8_t value) {
        if (index < 0 || index >= size_) return;
        (*pages_[std::size_t(index / PageSize)])[std::size_t(index % PageSize)] = value;
    }

    // Appends count bytes behind the last one, adding pages as they are needed.
    void Append(const std::uint8_t* bytes, std::size_t count);
    // The start of page p and the number of bytes it holds (for reading a buffer page by page).
    const std::uint8_t* PageData(std::size_t p) const { return pages_[p]->data(); }
    std::int32_t PageFill(std::size_t p) const {
        const std::int64_t left = std::int64_t(size_) - std::int64_t(p) * PageSize;
        return std::int32_t(left < PageSize ? left : PageSize);
    }
    std::size_t PageCount() const { return pages_.size(); }

    std::int32_t Size() const { return size_; }
    void Clear() {
        pages_.clear();
        size_ = 0;
    }

private:
    using Page = std::array<std::uint8_t, PageSize>;
    std::vector<std::unique_ptr<Page>> pages_;
    std::int32_t size_ = 0;
};

} // namespace kavrol
