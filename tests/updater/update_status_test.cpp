// The shared status record and the progress value.
#include "updater/update_status.h"

#include <gtest/gtest.h>

#include <thread>

namespace qzn {
namespace {

TEST(UpdateStatusRecord, StartsZeroed) {
    const UpdateStatus status;
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(status.portNumber.load(), 0);
    EXPECT_EQ(status.linkHandle, nullptr);
    EXPECT_EQ(status.imageSize.load(), 0);
    EXPECT_EQ(status.blockCount.load(), 0);
    EXPECT_EQ(status.blockIndex.load(), 0);
    EXPECT_TRUE(status.unitBootVersion.empty());
    EXPECT_EQ(status.unitSerial.load(), 0u);
}

TEST(UpdateStatusRecord, ProcessWideRecordIsOneObject) { EXPECT_EQ(&updateStatus(), &updateStatus()); }

// The boot version is a plain wide string, so the reader may touch it only once the final code is
// visible.
TEST(UpdateStatusRecord, FinalCodePublishesEarlierWrites) {
    // The worker's pattern: fields first, the final code last; the reader waits for the code only.
    UpdateStatus status;
    // Busy is set before the thread starts, so the wait loop cannot end until the worker publishes
    // its final code.
    status.publish(STATUS_BUSY);
    std::thread worker([&] {
        status.unitBootVersion = L"00.00.00";
        status.unitSerial.store(0xA1B2C3u);
        status.publish(STATUS_OK);
    });
    while (status.code() == STATUS_BUSY) std::this_thread::yield();
    // These reads come before join() on purpose: join() would itself order the worker's writes and
    // hide a publish() that does not.
    EXPECT_EQ(status.unitBootVersion, L"00.00.00");
    EXPECT_EQ(status.unitSerial.load(), 0xA1B2C3u);
    worker.join();
}

// 7 of 8 is 87.5 and gives 87; 255 of 256 gives 99, so nearly done does not show as 100. A zero
// count gives 0.
TEST(ProgressPercent, TruncatesTheRatio) {
    const struct {
        std::int32_t index, count;
        int expected;
    } cases[] = {{3, 8, 37}, {0, 8, 0}, {7, 8, 87}, {8, 8, 100}, {0, 0, 0}, {5, 0, 0}, {255, 256, 99},
                 {2147483647, 2147483647, 100}};
    for (const auto& c : cases) EXPECT_EQ(progressPercent(c.index, c.count), c.expected) << c.index << "/" << c.count;
}

}  // namespace
}  // namespace qzn
