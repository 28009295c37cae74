#pragma once
// What every soak run uses, of one unit or of several: the waiting loop's clock, and the pieces of the
// checks on how a run ended.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tools/soak/run_plan.h"

namespace qzn::soak {

// The waiting loop's clock: it only paces the polling, which must not move the unit's time. The loop
// waits for the worker's next code, which the worker publishes with a wake-up, so a run never waits in
// real time for a look that finds the worker done; realPolling restores the programs' 10 ms looks. The
// steps' clocks never wait for the loop (no pacing), so nothing the worker does waits for a look.
class PollClock final : public Clock {
public:
    explicit PollClock(bool real) : m_real(real) {}
    std::int64_t calendarSeconds() override { return m_system.calendarSeconds(); }
    std::uint64_t tickMs() override { return m_system.tickMs(); }
    void sleepMs(std::uint32_t ms) override {
        if (m_real) {
            m_system.sleepMs(ms);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void pollPause(std::uint32_t ms, const std::atomic<std::int32_t>& value, std::int32_t seen) override {
        if (m_real) {
            m_system.sleepMs(ms);
        } else {
            value.wait(seen, std::memory_order_acquire);
        }
    }

private:
    bool m_real;
    SystemClock m_system;
};

// Whether c is one of the failure codes of a sequence.
bool isFailureCode(std::int32_t c);

// The text the Update command shows last for a failed sequence.
std::wstring failureText(std::int32_t c);

// Whether a protocol error of the emulator follows from the unit's own doing under this plan: a unit
// that answers a write twice (a copy, or a late answer under another name) may have its answer taken for
// a later write's, and then refuses the block the update sends next as out of order. `serial` is the
// unit's SER.
bool followsFromAnswersTwice(const std::string& error, const RunPlan& plan, const std::string& serial);

// Bytes written to the trace as hexadecimal lines ("%02x " each), joined again.
std::string hexLogBytes(const std::vector<std::wstring>& lines);

// The trace lines as UTF-8 text, one a line.
std::string traceText(const std::vector<std::wstring>& lines);

// What every run must keep, of one unit or several: an end within its own time limit, and the units'
// FTP password (secret) out of the output and the trace (traceLog: traceText of traceLines), also as
// written in hex dumps. Each broken promise goes into broken.
void checkOwnTime(std::uint64_t virtualMs, std::uint64_t limitMs, std::vector<std::string>& broken);
void checkPasswordHidden(const std::string& output, const std::string& traceLog, const std::vector<std::wstring>& traceLines,
                         const std::string& secret, std::vector<std::string>& broken);

}  // namespace qzn::soak
