/*
 * Drives one command at a time through its request and answer steps over the USB channel. execute
 * prepares the command through begin, sends the start frame, lets the command parse the answer,
 * and repeats with continue frames while the command asks for more. The steps signal failure by
 * throwing ExecResult, and execute turns whatever is thrown into a returned result. m_serial names
 * the connection for the channel calls, so open must succeed before execute can exchange anything.
 */
#include "comlib/models/executor900.h"

#include <algorithm>

namespace com::orvek::QZN900 {

Executor900::Executor900(qzn::CommandChannel& channel, qzn::Clock& clock) : m_channel(channel), m_clock(clock) {}

Executor900::~Executor900() { close(); }

ExecResult Executor900::open(std::uint32_t serial) {
    close();  // never orphan a connection that is still open
    try {
        checkCommResult(m_channel.openUSBComm(serial), kSiteOpen, L"OvQZN900_OpenUSBComm");
    } catch (const ExecResult& failure) {
        return failure;
    }
    // Set after the library call has succeeded, so a failed open leaves the executor closed.
    m_serial = serial;
    m_padFrames = true;
    return ExecResult::success();
}

ExecResult Executor900::execute(Icmd& cmd) {
    try {
        begin(cmd, kExecutionTimeoutMs);
        Bytes frame = cmd.makeFrame(Icmd::Start);
        send(padFrame(frame));
        receive(Icmd::Start, cmd);
        Icmd::State state = Icmd::Start;
        while (cmd.hasNext(state)) {
            state = Icmd::Continue;
            // Cancel and deadline are looked at between steps, not during a receive. The cancel
            // comes first, so it wins when both are due.
            checkCancel(cmd);
            checkTimeout();
            pauseBeforeNext(cmd);
            frame = cmd.makeFrame(Icmd::Continue);
            send(padFrame(frame));
            receive(Icmd::Continue, cmd);
        }
        cmd.finish();
        // ExecResult must be caught before ComLibException, its base class; otherwise timeouts and
        // cancels would be reported as Failed.
        return ExecResult::success();
    } catch (const ExecResult& result) {
        return result;
    } catch (const ArgException& e) {
        return ExecResult(ExecResult::Failed, e.what(), 0, 0);
    } catch (const ComLibException& e) {
        return ExecResult(ExecResult::Failed, "", e.m_code, 0);
    } catch (...) {
        return ExecResult(ExecResult::Failed, "", 9999, 0);
    }
}

bool Executor900::isOpen() const { return m_serial != 0; }

void Executor900::close() {
    if (m_serial == 0) return;
    m_channel.closeComm(m_serial);
    m_serial = 0;
}

void Executor900::send(const Bytes& frame) {
    m_channel.clearCommBuf(m_serial, 1);
    m_channel.clearCommBuf(m_serial, 0);
    const std::int32_t result = m_channel.sendComm(m_serial, frame.data(), static_cast<std::int32_t>(frame.size()));
    checkCommResult(result, kSiteSend, L"OvQZN900_SendComm");
}

Bytes Executor900::receiveRaw(std::int32_t, std::int32_t) { return {}; }

void Executor900::receive(Icmd::State state, Icmd& cmd) {
    Bytes buffer(kReceiveBufferSize, 0);
    // Integer division drops the rest: 1500 ms waits 1 second.
    const std::int32_t waitSeconds = cmd.timeoutMs(state) / 1000;
    const std::int32_t result = m_channel.recvComm(m_serial, buffer.data(), kReceiveBufferSize, waitSeconds);
    // Must come before the resize, where a negative result would turn into a huge size.
    checkCommResult(result, kSiteReceive, L"OvQZN900_RecvComm");
    // A count beyond the buffer would be the library's fault; the answer cannot be longer than the buffer.
    buffer.resize(static_cast<std::size_t>(std::min(result, kReceiveBufferSize)));
    cmd.parseFrame(state, buffer);
}

void Executor900::begin(Icmd& cmd, std::uint32_t timeoutMs) {
    m_cancelRequested = false;
    // Runs before the deadline is set and before the open check, so its time does not count and it
    // runs on a closed channel too.
    if (cmd.m_prepareEnabled) cmd.prepare();
    m_deadline = timeoutMs != 0 ? m_clock.tickMs() + timeoutMs : 0;
    if (!isOpen()) throw ExecResult::notOpen();
    cmd.reset();
}

void Executor900::checkTimeout() {
    // With a start at tick 1000 and 5000 ms the deadline is 6000: tick 6000 still passes, 6001
    // throws.
    if (m_deadline != 0 && m_clock.tickMs() > m_deadline) throw ExecResult::timeout();
}

void Executor900::checkCancel(Icmd& cmd) {
    if (!m_cancelRequested) return;
    if (!cmd.isCancelable()) throw ExecResult::canceled();
    Icmd::State state = Icmd::Cancel;
    Bytes frame = cmd.makeFrame(Icmd::Cancel);
    send(padFrame(frame));
    receive(Icmd::Cancel, cmd);
    if (m_cancelStop) throw ExecResult::canceled();
    // hasNext is first asked about Cancel, then about Continue. The execution's deadline still
    // applies, so this exchange can also end in Timeout.
    while (cmd.hasNext(state)) {
        state = Icmd::Continue;
        checkTimeout();
        pauseBeforeNext(cmd);
        frame = cmd.makeFrame(Icmd::Continue);
        send(padFrame(frame));
        receive(Icmd::Continue, cmd);
        if (m_cancelStop) throw ExecResult::canceled();
    }
    throw ExecResult::canceled();
}

Bytes& Executor900::padFrame(Bytes& frame) {
    // A frame of 64 bytes grows to 65; 63 bytes or an empty frame stay as they are.
    if (m_padFrames && !frame.empty() && frame.size() % 64 == 0) frame.push_back(0x00);
    return frame;
}

void Executor900::pauseBeforeNext(Icmd& cmd) {
    // A negative interval is raised to 0, since -1 cast to unsigned would sleep for about 49 days.
    m_clock.sleepMs(static_cast<std::uint32_t>(std::max(0, cmd.intervalMs(Icmd::Continue))));
}

}  // namespace com::orvek::QZN900
