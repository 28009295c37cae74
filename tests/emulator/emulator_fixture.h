/*
 * Builds an emulator from a scenario text and wraps its serial link, addressed by handle, and its
 * command channel, addressed by serial number, in short calls. start() has to come first, because
 * the emulator pointer is empty until then. A further start() replaces the emulator with its
 * units, faults and report, while the clock runs on; handles from the earlier one must not be used
 * again.
 */
#pragma once
// A scenario on a virtual clock and the calls a test makes against it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "emulator/emulator.h"
#include "test_frames.h"

namespace qzn::emu::test {

class EmulatorTest : public ::testing::Test {
protected:
    void start(const std::string& scenarioJson) {
        emulator = std::make_unique<Emulator>(parseScenario(scenarioJson), clock);
    }
    UsbSerialLink& link() { return emulator->usbSerialLink(); }
    CommandChannel& channel() { return emulator->commandChannel(); }

    LinkHandle open(int port = 3) {
        LinkHandle handle = nullptr;
        EXPECT_EQ(link().openComm(static_cast<std::uint16_t>(port), 5120, 5120, 19200, &handle), 0) << "port " << port;
        return handle;
    }
    std::int32_t write(LinkHandle handle, const Bytes& frame) {
        return link().writeComm(handle, frame.data(), static_cast<std::int32_t>(frame.size()));
    }
    // One read; empty when nothing is there yet.
    Bytes read(LinkHandle handle, int capacity = 512) {
        Bytes buffer(static_cast<std::size_t>(capacity), 0);
        std::int32_t n = link().readComm(handle, buffer.data(), capacity);
        EXPECT_GE(n, 0);
        // A negative result has already failed the check above; mapping it to 0 keeps the cast
        // from turning it into a huge size.
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }
    // Write, then read once at once.
    Bytes exchange(LinkHandle handle, const Bytes& frame, int capacity = 512) {
        EXPECT_EQ(write(handle, frame), static_cast<std::int32_t>(frame.size()));
        return read(handle, capacity);
    }
    std::string status(LinkHandle handle, const Bytes& frame) {
        // A missing field becomes text, so a comparison fails with a readable message.
        return answerField(exchange(handle, frame), "STATUS").value_or("(none)");
    }
    std::uint8_t flagOf(int port) {
        std::uint8_t flags[256] = {};
        EXPECT_EQ(link().checkPort(u"3c79-0900", flags), 0);
        // Ports count from 1, flags from 0: port 3 is flags[2]. The port must lie in 1 to 256.
        return flags[port - 1];
    }

    // Command channel: send a request and receive its answer with a 5-second wait.
    std::int32_t send(std::uint32_t serial, const Bytes& frame) {
        return channel().sendComm(serial, frame.data(), static_cast<std::int32_t>(frame.size()));
    }
    Bytes receive(std::uint32_t serial, std::int32_t* result = nullptr) {
        Bytes buffer(65536, 0);
        std::int32_t n = channel().recvComm(serial, buffer.data(), 65536, 5);
        // A timeout and an error both return empty bytes; the raw code tells them apart.
        if (result) *result = n;
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }

    Report report() { return emulator->report(); }

    // Declared before the emulator, which works on it, so that it is destroyed after it.
    VirtualClock clock;
    std::unique_ptr<Emulator> emulator;
};

}  // namespace qzn::emu::test
