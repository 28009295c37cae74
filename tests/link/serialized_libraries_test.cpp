// The maker's libraries take calls from one thread at a time: sessions side by side take turns in every
// call, but wait for their answers (outside the calls) side by side.
#include "link/serialized_libraries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qzn {
namespace {

// A library that notes when a call starts while another is still inside.
class OneCallerLibrary final : public UsbSerialLink {
public:
    std::int32_t checkPort(const std::u16string&, std::uint8_t*) override { return call(); }
    std::int32_t openComm(std::uint16_t, std::int32_t, std::int32_t, std::int32_t, LinkHandle*) override { return call(); }
    std::int32_t flushComm(LinkHandle, std::int32_t) override { return call(); }
    std::int32_t writeComm(LinkHandle, const std::uint8_t*, std::int32_t) override { return call(); }
    std::int32_t readComm(LinkHandle, std::uint8_t*, std::int32_t) override {
        {
            std::lock_guard lock(m_mutex);
            m_read = true;
        }
        m_readDone.notify_all();
        return call();
    }
    std::int32_t closeComm(LinkHandle) override { return call(); }
    // Waits until some thread has read: a wait under the library's lock would never see that happen.
    void waitReadable(LinkHandle, std::uint32_t, Clock&) override {
        std::unique_lock lock(m_mutex);
        waitedForRead = m_readDone.wait_for(lock, std::chrono::seconds(5), [this] { return m_read; });
    }

    std::atomic<bool> overlapped{false};
    std::atomic<int> calls{0};
    bool waitedForRead = false;

private:
    std::int32_t call() {
        if (m_inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++calls;
        m_inside.fetch_sub(1);
        return 0;
    }
    std::atomic<int> m_inside{0};
    std::mutex m_mutex;
    std::condition_variable m_readDone;
    bool m_read = false;
};

TEST(SerializedUsbSerialLink, CallsOfManyThreadsNeverOverlap) {
    auto library = std::make_unique<OneCallerLibrary>();
    OneCallerLibrary& seen = *library;
    SerializedUsbSerialLink link(std::move(library));
    std::vector<std::thread> sessions;
    for (int s = 0; s < 4; ++s) {
        sessions.emplace_back([&link] {
            std::uint8_t flags[256] = {};
            std::uint8_t buffer[8] = {};
            LinkHandle handle = nullptr;
            for (int i = 0; i < 50; ++i) {
                link.checkPort(u"3c79-0900", flags);
                link.openComm(1, 5120, 5120, 19200, &handle);
                link.flushComm(handle, 0);
                link.writeComm(handle, buffer, 8);
                link.readComm(handle, buffer, 8);
                link.closeComm(handle);
            }
        });
    }
    for (std::thread& session : sessions) session.join();
    EXPECT_FALSE(seen.overlapped.load());
    EXPECT_EQ(seen.calls.load(), 4 * 50 * 6);
}

TEST(SerializedUsbSerialLink, AWaitForAnAnswerLetsTheOthersCallMeanwhile) {
    auto library = std::make_unique<OneCallerLibrary>();
    OneCallerLibrary& seen = *library;
    SerializedUsbSerialLink link(std::move(library));
    SystemClock clock;
    std::thread waiter([&] { link.waitReadable(nullptr, 5000, clock); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::uint8_t buffer[8] = {};
    link.readComm(nullptr, buffer, 8);
    waiter.join();
    EXPECT_TRUE(seen.waitedForRead);
}

}  // namespace
}  // namespace qzn
