#pragma once
// The executor of the units' USB command channel. The unit's serial number names the connection; 0
// means closed. Destruction closes, so a caller that leaves by an exception still releases the unit.
#include <atomic>
#include <cstdint>

#include "comlib/executor.h"
#include "platform/clock.h"
#include "link/command_channel.h"

namespace com::orvek::QZN900 {

class Executor900 : public Executor {
public:
    // Receive waits last as long as the channel makes them; the deadline and the pauses between the
    // exchanges of a multi-step command use clock.
    Executor900(qzn::CommandChannel& channel, qzn::Clock& clock);
    ~Executor900() override;
    Executor900(const Executor900&) = delete;
    Executor900& operator=(const Executor900&) = delete;

    // Opens the channel to the unit; Success, or the Failed result of the library call.
    ExecResult open(std::uint32_t serial);
    // Runs the whole exchange of cmd with a deadline of 5 s; Success or the failure, never throws.
    ExecResult execute(Icmd& cmd);

    bool isOpen() const override;
    void close() override;
    void send(const Bytes& frame) override;
    // Not used by any exchange: gives nothing.
    Bytes receiveRaw(std::int32_t capacity, std::int32_t waitSeconds) override;
    void receive(Icmd::State state, Icmd& cmd) override;
    void begin(Icmd& cmd, std::uint32_t timeoutMs) override;
    void checkTimeout() override;
    void checkCancel(Icmd& cmd) override;
    Bytes& padFrame(Bytes& frame) override;

    // A command may ask for a cancel while it is being executed (begin clears the request), and end the
    // cancel exchange after its current answer. Atomic so that another thread may ask too.
    void requestCancel() { m_cancelRequested = true; }
    void requestCancelStop() { m_cancelStop = true; }

    static constexpr std::uint32_t kExecutionTimeoutMs = 5000;
    static constexpr std::int32_t kReceiveBufferSize = 65536;

private:
    // Sleeps the command's pause before a further request.
    void pauseBeforeNext(Icmd& cmd);

    qzn::CommandChannel& m_channel;
    qzn::Clock& m_clock;
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_cancelStop{false};
    bool m_padFrames = false;
    std::uint64_t m_deadline = 0;  // tick count in ms; 0 = no deadline
    std::uint32_t m_serial = 0;
};

}  // namespace com::orvek::QZN900
