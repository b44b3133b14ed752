/*
 * Appends bytes in pieces that stop at page boundaries, so bytes already stored never move.
 */
#include "formats/paged_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kavrol {

void PagedByteBuffer::Append(const std::uint8_t* bytes, std::size_t count) {
    // Indices are signed 32-bit: the buffer never grows past them.
    const std::size_t room = std::size_t(std::numeric_limits<std::int32_t>::max() - size_);
    // Input beyond that limit is dropped silently; only Size() shows it.
    count = std::min(count, room);
    while (count > 0) {
        const std::size_t at = std::size_t(size_ % PageSize);
        // With 26624 bytes stored, at is 0 and 1 equals the page count, so a second page becomes
        // pages_.back().
        if (at == 0 && std::size_t(size_ / PageSize) == pages_.size()) pages_.push_back(std::make_unique<Page>());
        const std::size_t n = std::min(count, std::size_t(PageSize) - at);
        std::memcpy(pages_.back()->data() + at, bytes, n);
        bytes += n;
        count -= n;
        size_ += std::int32_t(n);
    }
}

} // namespace kavrol
