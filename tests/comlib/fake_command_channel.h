/*
 * Stands in for a command channel so that code driving one can be tested without a device. A test
 * fills in the scripted results first, then passes the object to the code under test; each
 * overridden call appends a Call before it picks its answer, so the record also keeps the order of
 * the exchange. Sends and receives take answers from the front of their queues and fall back to a
 * fixed result once these are empty. The query methods filter that record by the stored function
 * names, so a test must spell them exactly as the overrides do.
 */
#pragma once
// A scripted command channel: records every call and answers from what the test queued.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "link/command_channel.h"

namespace comlib_test {

class FakeCommandChannel : public qzn::CommandChannel {
public:
    struct Call {
        std::string function;
        // Stays 0 for GetConnectNum and GetSerial, which are called without a serial.
        std::uint32_t serial = 0;
        std::int32_t argument = 0;  // selector, byte count or wait seconds
        std::vector<std::uint8_t> bytes;  // what SendComm sent
    };
    struct Receive {
        // Returned as it stands and not derived from bytes, so a test can pair an error code with
        // no data at all.
        std::int32_t result;
        std::vector<std::uint8_t> bytes;
    };

    // Script
    std::int32_t connectNum = 1;
    std::int32_t serialResult = 1;
    std::vector<std::uint32_t> listedSerials{0x0012ABCD};
    std::int32_t openResult = 0;
    std::deque<std::int32_t> sendResults;  // per send; 0 once used up
    std::deque<Receive> receives;          // per receive; -28 once used up

    // Record
    std::vector<Call> calls;
    std::uint16_t lastProductId = 0;

    void queueAnswer(std::vector<std::uint8_t> frame) {
        // Read before the frame is moved away, since a moved-from vector has no size to rely on.
        const auto size = static_cast<std::int32_t>(frame.size());
        receives.push_back({size, std::move(frame)});
    }

    int count(const std::string& function) const {
        int n = 0;
        for (const auto& call : calls) n += call.function == function ? 1 : 0;
        return n;
    }
    std::vector<std::vector<std::uint8_t>> sentFrames() const {
        std::vector<std::vector<std::uint8_t>> frames;
        for (const auto& call : calls) {
            if (call.function == "SendComm") frames.push_back(call.bytes);
        }
        return frames;
    }
    std::vector<std::string> functions() const {
        std::vector<std::string> names;
        for (const auto& call : calls) names.push_back(call.function);
        return names;
    }

    std::int32_t getConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId,
                               std::int32_t flag) override {
        calls.push_back({"GetConnectNum", 0, size, {}});
        lastProductId = productId;
        return connectNum;
    }
    std::int32_t getSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t productId,
                           std::int32_t flag) override {
        calls.push_back({"GetSerial", 0, count, {}});
        lastProductId = productId;
        // Writes no more than the caller has room for: with two serials listed and a count of 1,
        // only the first is copied.
        for (std::size_t i = 0; i < listedSerials.size() && i < static_cast<std::size_t>(count); ++i) {
            serials[i] = listedSerials[i];
        }
        return serialResult;
    }
    std::int32_t openUSBComm(std::uint32_t serial) override {
        calls.push_back({"OpenUSBComm", serial, 0, {}});
        return openResult;
    }
    std::int32_t clearCommBuf(std::uint32_t serial, std::int32_t selector) override {
        calls.push_back({"ClearCommBuf", serial, selector, {}});
        return 0;
    }
    std::int32_t sendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) override {
        // Copies the sent bytes, so the record stays valid after the caller reuses its buffer.
        calls.push_back({"SendComm", serial, size, std::vector<std::uint8_t>(data, data + size)});
        if (sendResults.empty()) return 0;
        const std::int32_t result = sendResults.front();
        sendResults.pop_front();
        return result;
    }
    std::int32_t recvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size,
                          std::int32_t waitSeconds) override {
        calls.push_back({"RecvComm", serial, waitSeconds, {}});
        // Kept apart from the Call, whose argument already holds the wait seconds.
        lastReceiveCapacity = size;
        if (receives.empty()) return -28;
        // Moved out first, because pop_front destroys the element.
        Receive next = std::move(receives.front());
        receives.pop_front();
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!next.bytes.empty()) {
            std::memcpy(buffer, next.bytes.data(), std::min<std::size_t>(next.bytes.size(), static_cast<std::size_t>(size)));
        }
        return next.result;
    }
    std::int32_t closeComm(std::uint32_t serial) override {
        calls.push_back({"CloseComm", serial, 0, {}});
        return 0;
    }

    std::int32_t lastReceiveCapacity = 0;
};

}  // namespace comlib_test
