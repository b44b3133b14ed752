// The collecting side of File, shared by both platforms: what is written to a file created
// on disk reaches the system in whole pieces of CollectBytes, aligned in the file.
#include "preview/file_system.h"

#include <cstring>
#include <new>

namespace kavrol {

std::size_t File::Write(const void* source, std::size_t count) noexcept {
    if (memory_) return WriteMemory(source, count);
    if (!collecting_) return WriteToDisk(source, count);
    return Collect(source, count);
}

std::size_t File::Collect(const void* source, std::size_t count) noexcept {
    if (!collected_) {
        collected_.reset(new (std::nothrow) std::uint8_t[CollectBytes]);
        if (!collected_) {
            // No memory to collect in: the file is written as it comes.
            collecting_ = false;
            return WriteToDisk(source, count);
        }
    }
    const auto* in = static_cast<const std::uint8_t*>(source);
    const std::int64_t piece = std::int64_t(CollectBytes);
    const std::int64_t callAt = collectedAt_ + std::int64_t(collectedSize_);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t left = count - done;
        if (collectedSize_ == 0 && collectedAt_ % piece == 0 && left >= CollectBytes) {
            // Whole pieces go straight from the caller's bytes.
            const std::size_t whole = left - left % CollectBytes;
            const std::size_t put = WriteToDisk(in + done, whole);
            collectedAt_ += std::int64_t(put);
            done += put;
            if (put < whole) {
                collecting_ = false;
                return done;
            }
            continue;
        }
        // Collected up to the next multiple of CollectBytes in the file.
        const std::int64_t boundary = (collectedAt_ / piece + 1) * piece;
        const std::size_t room = std::size_t(boundary - collectedAt_) - collectedSize_;
        const std::size_t take = left < room ? left : room;
        std::memcpy(collected_.get() + collectedSize_, in + done, take);
        collectedSize_ += take;
        done += take;
        if (take == room && !HandOver()) {
            // Of this call's bytes, those before the ones the system refused are written.
            const std::int64_t written = collectedAt_ - callAt;
            return written > 0 ? std::size_t(written) : 0;
        }
    }
    return done;
}

bool File::HandOver() noexcept {
    if (collectedSize_ == 0) return true;
    const std::size_t put = WriteToDisk(collected_.get(), collectedSize_);
    const bool whole = put == collectedSize_;
    // What the system did not take is dropped, as a short write would have lost it, and
    // from here on the file is written as it comes: each later write shows for itself
    // whether the system takes it.
    collectedAt_ += std::int64_t(put);
    collectedSize_ = 0;
    if (!whole) collecting_ = false;
    return whole;
}

void File::Settle() {
    // Nothing else can report the refusal of bytes that were reported written.
    if (collecting_ && !HandOver()) Fail("cannot write");
}

} // namespace kavrol
