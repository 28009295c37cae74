#pragma once
// A scripted USB-serial link for the step tests: ports that are flagged and that open, and a reply
// function that decides, per written request, whether the write fails and what the unit answers.
// Records every call so that tests can check the order and the arguments.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/usb_serial_link.h"
#include "protocol/update_requests.h"
#include "tests/protocol/answer_frames.h"

namespace qzn::test {

// What the unit does with one request.
struct FakeReply {
    std::int32_t writeResult = 0;   // negative: the write fails and nothing is answered
    int emptyReads = 0;             // reads that return 0 before the answer arrives
    bool answers = true;            // false: never answered
    Bytes answer;                   // returned whole by one read
    std::int32_t readResult = 0;    // non-zero: the read that would deliver returns this instead
};

inline FakeReply writeFails(std::int32_t rc) { return FakeReply{rc, 0, false, {}, 0}; }
inline FakeReply silent() { return FakeReply{0, 0, false, {}, 0}; }
inline FakeReply answered(Bytes answer, int emptyReads = 0) { return FakeReply{0, emptyReads, true, std::move(answer), 0}; }

// The command word of a request frame ("EFIRM", ...), or "" when it is not one.
inline std::string commandOf(const std::uint8_t* frame, std::int32_t size) {
    if (size < 10) return {};
    return std::string(reinterpret_cast<const char*>(frame) + 4, 5);
}

class FakeLink final : public UsbSerialLink {
public:
    struct Call {
        std::string what;           // "check", "open", "flush", "write", "read", "close"
        std::int32_t arg = 0;       // port, flush selector, byte count or read capacity
        std::string command;        // for writes
    };

    std::int32_t checkResult = 0;
    std::set<int> flagged;          // ports (1 to 256) that CheckPort lists
    std::set<int> opening;          // ports that open
    std::function<FakeReply(const std::string& command, const Bytes& frame)> reply =
        [](const std::string& command, const Bytes&) { return answered(okAnswer(command)); };

    std::vector<Call> calls;
    std::vector<Bytes> written;     // every frame written successfully
    std::u16string lastDeviceId;
    int openHandles = 0;
    int maxOpenHandles = 0;

    std::int32_t checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) override {
        lastDeviceId = deviceId;
        calls.push_back({"check", 0, {}});
        for (int port : flagged) flags[port - 1] = 1;
        return checkResult;
    }
    std::int32_t openComm(std::uint16_t port, std::int32_t rx, std::int32_t tx, std::int32_t baud,
                          LinkHandle* handle) override {
        calls.push_back({"open", port, {}});
        if (rx != 5120 || tx != 5120 || baud != 19200) badArguments = true;
        if (!opening.count(port)) return -1;
        *handle = reinterpret_cast<LinkHandle>(static_cast<std::intptr_t>(port) + 0x1000);
        maxOpenHandles = std::max(maxOpenHandles, ++openHandles);
        return 0;
    }
    std::int32_t flushComm(LinkHandle, std::int32_t which) override {
        calls.push_back({"flush", which, {}});
        return 0;
    }
    std::int32_t writeComm(LinkHandle, const std::uint8_t* data, std::int32_t size) override {
        const std::string command = commandOf(data, size);
        calls.push_back({"write", size, command});
        Bytes frame(data, data + size);
        m_pending = reply(command, frame);
        if (m_pending.writeResult < 0) {
            m_pending.answers = false;
            return m_pending.writeResult;
        }
        written.push_back(std::move(frame));
        return size;
    }
    std::int32_t readComm(LinkHandle, std::uint8_t* buffer, std::int32_t capacity) override {
        calls.push_back({"read", capacity, {}});
        if (!m_pending.answers) return 0;
        if (m_pending.emptyReads > 0) {
            --m_pending.emptyReads;
            return 0;
        }
        m_pending.answers = false;
        if (m_pending.readResult != 0) return m_pending.readResult;
        const auto n = std::min<std::size_t>(m_pending.answer.size(), static_cast<std::size_t>(capacity));
        std::copy_n(m_pending.answer.begin(), n, buffer);
        return static_cast<std::int32_t>(n);
    }
    std::int32_t closeComm(LinkHandle) override {
        calls.push_back({"close", 0, {}});
        --openHandles;
        return 0;
    }

    int count(const std::string& what) const {
        int n = 0;
        for (const auto& c : calls) n += c.what == what;
        return n;
    }
    std::vector<std::int32_t> argsOf(const std::string& what) const {
        std::vector<std::int32_t> args;
        for (const auto& c : calls) {
            if (c.what == what) args.push_back(c.arg);
        }
        return args;
    }

    bool badArguments = false;

private:
    FakeReply m_pending = silent();
};

}  // namespace qzn::test
