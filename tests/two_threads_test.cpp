#include "preview/helper_thread.h"
#include "preview/two_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <set>
#include <stdexcept>
#include <thread>

namespace kavrol {
namespace {

// The same behaviour with a kept helper thread and with a thread started per call.
class TwoThreads : public testing::TestWithParam<bool> {
protected:
    HelperThread kept;
    HelperThread* Helper() { return GetParam() ? &kept : nullptr; }
};

TEST_P(TwoThreads, RunsBothHalvesOnDifferentThreads) {
    std::set<std::thread::id> seconds;
    for (int round = 0; round < 20; ++round) {
        std::thread::id firstId, secondId;
        int firstValue = 0, secondValue = 0;
        ASSERT_TRUE(RunOnTwoThreads(
            Helper(), [&] { firstId = std::this_thread::get_id(), firstValue = round; },
            [&] { secondId = std::this_thread::get_id(), secondValue = round * 2; }));
        EXPECT_EQ(firstId, std::this_thread::get_id());
        EXPECT_NE(secondId, firstId);
        EXPECT_EQ(firstValue, round);
        EXPECT_EQ(secondValue, round * 2);
        seconds.insert(secondId);
    }
    // The helper is one thread, kept for every call.
    if (GetParam()) {
        EXPECT_EQ(seconds.size(), 1u);
    }
}

TEST_P(TwoThreads, ErrorsReachTheCallerOnceBothHalvesHaveEnded) {
    // An error from the second half.
    std::atomic<bool> firstRan{false};
    EXPECT_THROW(RunOnTwoThreads(Helper(), [&] { firstRan = true; }, [] { throw std::runtime_error("second"); }),
                 std::runtime_error);
    EXPECT_TRUE(firstRan);

    // An error from the first half waits for the second, which still writes to this frame.
    std::atomic<bool> secondDone{false};
    try {
        RunOnTwoThreads(
            Helper(), [] { throw std::logic_error("first"); },
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                secondDone = true;
            });
        ADD_FAILURE() << "no error raised";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "first");
        EXPECT_TRUE(secondDone);
    }

    // The thread still takes work after both.
    int value = 0;
    EXPECT_TRUE(RunOnTwoThreads(Helper(), [] {}, [&] { value = 7; }));
    EXPECT_EQ(value, 7);
}

TEST_P(TwoThreads, SecondHalfRoundsAsTheCallerDoes) {
    const int saved = std::fegetround();
    for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TONEAREST}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        int seen = -1;
        ASSERT_TRUE(RunOnTwoThreads(Helper(), [] {}, [&] { seen = std::fegetround(); }));
        EXPECT_EQ(seen, mode);
    }
    std::fesetround(saved);
}

INSTANTIATE_TEST_SUITE_P(KeptOrStartedPerCall, TwoThreads, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Kept" : "PerCall"; });

} // namespace
} // namespace kavrol
