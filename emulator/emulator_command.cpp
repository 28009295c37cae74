// The command side of the emulated units: the command-channel library's calls, and the units' answers
// to the settings check's read commands as the fault rules shape them.
#include <algorithm>

#include "emulator/emulator_sides.h"
#include "platform/maker_abi.h"

namespace qzn::emu {
namespace {

// Each of these names serves twice: as the call name given to the fault rules and as the function
// name in the transcript.
constexpr const char* kGetConnectNum = "OvQZN900_GetConnectNum";
constexpr const char* kGetSerial = "OvQZN900_GetSerial";
constexpr const char* kOpenUSBComm = "OvQZN900_OpenUSBComm";
constexpr const char* kClearCommBuf = "OvQZN900_ClearCommBuf";
constexpr const char* kSendComm = "OvQZN900_SendComm";
constexpr const char* kRecvComm = "OvQZN900_RecvComm";
constexpr const char* kCloseCommCh = "OvQZN900_CloseComm";

// Error codes of the command channel that this emulator returns.
constexpr std::int32_t kArgumentErr = -16;
// Opening a serial that is not listed, or sending to a unit that is off the bus.
constexpr std::int32_t kConnectErr = -20;
// The serial has no open channel.
constexpr std::int32_t kComOpenErr = -22;
constexpr std::int32_t kComInProgress = -24;
constexpr std::int32_t kRecvSizeErr = -27;
constexpr std::int32_t kTimeoutErr = -28;

// The public methods take the lock, get a result and write one transcript line. The longer calls
// do their work in open, send and receive, which expect the lock to be held and may return early
// at any step without losing that line.
class CommandSide final : public CommandChannel {
public:
    explicit CommandSide(EmulatorState& s) : m_s(s) {}

    std::int32_t getConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId,
                               std::int32_t flag) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = 0;
        auto fired = m_s.faults.fire({kGetConnectNum});
        // An imposed result replaces the whole call: the product id is not checked and no unit is
        // counted.
        if (auto imposed = imposedResult(fired, false)) {
            result = *imposed;
        } else if (productId != kUnitProductId) {
            m_s.problem("GetConnectNum for product id " + std::to_string(productId));
        } else {
            for (const Unit& unit : m_s.units) result += m_s.listedOnCommandChannel(unit) ? 1 : 0;
        }
        m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kGetConnectNum)
                      .set("size", size)
                      .set("productId", productId)
                      .set("flag", flag)
                      .set("result", result));
        return result;
    }

    std::int32_t getSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t productId,
                           std::int32_t flag) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = 0;
        if (serials == nullptr || count <= 0) {
            m_s.problem("GetSerial with room for " + std::to_string(count));
        } else if (productId != kUnitProductId) {
            m_s.problem("GetSerial for product id " + std::to_string(productId));
        } else {
            for (const Unit& unit : m_s.units) {
                // Stops filling at the caller's room: with two listed units and a count of 1, one
                // serial is written and the result is 1, without a problem being recorded.
                if (m_s.listedOnCommandChannel(unit) && result < count) serials[result++] = unit.serialValue();
            }
        }
        // A failing call still leaves the list filled: callers must not trust the array then.
        auto fired = m_s.faults.fire({kGetSerial});
        if (auto imposed = imposedResult(fired, false)) result = *imposed;
        m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kGetSerial)
                      .set("count", count)
                      .set("productId", productId)
                      .set("flag", flag)
                      .set("result", result));
        return result;
    }

    std::int32_t openUSBComm(std::uint32_t serial) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = open(serial);
        m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kOpenUSBComm).set("serial", serial).set("result", result));
        return result;
    }

    std::int32_t clearCommBuf(std::uint32_t serial, std::int32_t selector) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = 0;
        int index = m_s.unitBySerial(serial);
        auto fired = m_s.faults.fire({kClearCommBuf, index});
        // Imposed before the channel is looked up, so the queued answers stay where they are.
        if (auto imposed = imposedResult(fired, false)) {
            result = *imposed;
        } else if (Unit* unit = m_s.openCommandUnit(serial, kClearCommBuf)) {
            // An unexpected selector is recorded as a problem, but the buffer is cleared all the
            // same.
            if (selector != 0 && selector != 1) m_s.problem("ClearCommBuf with selector " + std::to_string(selector));
            // Drops answers that are not yet due as well, unlike the serial side's flush, which
            // keeps those.
            unit->commandAnswers.clear();
        } else {
            result = kComOpenErr;
        }
        m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kClearCommBuf).set("serial", serial).set("selector", selector).set("result", result));
        return result;
    }

    std::int32_t sendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = send(serial, data, size);
        m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kSendComm)
                      .set("serial", serial)
                      .set("size", size)
                      .bytes("bytes", data, size)
                      .set("result", result));
        return result;
    }

    std::int32_t recvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size,
                          std::int32_t waitSeconds) override {
        std::unique_lock<std::mutex> lock(m_s.mutex);
        // Taken before receive, which may sleep: the line carries the start of the call, and endT
        // its end.
        std::uint64_t start = m_s.now();
        std::int32_t result = receive(lock, serial, buffer, size, waitSeconds);
        m_s.write(TranscriptLine(m_s.transcript, start, kRecvComm)
                      .set("serial", serial)
                      .set("size", size)
                      .set("wait", waitSeconds)
                      .bytes("bytes", buffer, result)
                      .set("result", result)
                      .set("endT", static_cast<double>(m_s.now())));
        return result;
    }

    std::int32_t closeComm(std::uint32_t serial) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = 0;
        int index = m_s.unitBySerial(serial);
        auto fired = m_s.faults.fire({kCloseCommCh, index});
        if (Unit* unit = m_s.openCommandUnit(serial, kCloseCommCh)) {
            unit->commandOpen = false;
            unit->commandAnswers.clear();
            ++unit->commandCounts.closes;
        } else {
            result = kComOpenErr;
        }
        // Applied last, so the call can report a failure although the channel is closed and its
        // answers are gone.
        if (auto imposed = imposedResult(fired, false)) result = *imposed;
        m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kCloseCommCh).set("serial", serial).set("result", result));
        return result;
    }

private:
    std::int32_t open(std::uint32_t serial) {
        int index = m_s.unitBySerial(serial);
        Unit* unit = index >= 0 ? &m_s.units[static_cast<std::size_t>(index)] : nullptr;
        auto fired = m_s.faults.fire({kOpenUSBComm, index});
        if (auto imposed = imposedResult(fired, false)) {
            // Refusals are counted per unit, so an open for a serial that belongs to no unit is
            // counted nowhere.
            if (unit) ++unit->commandCounts.refusedOpens;
            return *imposed;
        }
        if (unit == nullptr || !m_s.listedOnCommandChannel(*unit)) {
            if (unit) ++unit->commandCounts.refusedOpens;
            return kConnectErr;
        }
        // Has to come before the test of commandOpen, or a channel cut off by a pulled cable would
        // still be refused as already open.
        unit->endCommandIfPulled(m_s.now());
        if (unit->commandOpen) {
            m_s.problem("OpenUSBComm of serial " + std::to_string(serial) + " that is already open");
            ++unit->commandCounts.refusedOpens;
            return kComInProgress;
        }
        unit->commandOpen = true;
        // Remembers how often the cable had been pulled at opening, as the serial side does for
        // its links, where any later difference means the device was pulled.
        unit->commandOpenUnplugs = unit->unplugsBy(m_s.now());
        // A new session starts without answers left from an earlier one.
        unit->commandAnswers.clear();
        ++unit->commandCounts.opens;
        return 0;
    }

    std::int32_t send(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) {
        int index = m_s.unitBySerial(serial);
        // Fault rules get two chances at a send: here by the name of the call, before the bytes
        // are looked at, and below by the command that the bytes decode to.
        auto callFired = m_s.faults.fire({kSendComm, index});
        if (auto imposed = imposedResult(callFired, false)) return *imposed;
        Unit* unit = m_s.openCommandUnit(serial, kSendComm);
        if (unit == nullptr) return kComOpenErr;
        if (data == nullptr || size <= 0) {
            m_s.problem("SendComm of " + std::to_string(size) + " bytes");
            return kArgumentErr;
        }
        std::uint64_t now = m_s.now();
        // Comes after the check for an open channel, so a channel that is not open gives -22, and
        // an open one whose unit is absent gives -20.
        if (!unit->present(now)) return kConnectErr;
        DecodeResult decoded = decodeRequest(data, static_cast<std::size_t>(size), true);
        // A request that cannot be decoded still has a name here, so a rule can be matched against
        // it.
        auto fired = m_s.faults.fire({decoded.ok ? decoded.message.command : std::string("(malformed)"), index});
        // Returning here leaves the request uncounted and queues no answer, so a receive that
        // follows on an empty queue runs into its timeout.
        if (auto imposed = imposedResult(fired, true)) return *imposed;
        std::vector<std::string> problems;
        Message answer;
        // A refused request keeps this type; otherwise answerCommandRequest is handed the variable
        // before shapeAnswer uses it.
        char frameType = '2';
        if (decoded.ok) {
            ++unit->requests[decoded.message.command];
            answer = unit->answerCommandRequest(decoded.message, frameType, problems);
        } else {
            problems.push_back("command request refused: " + decoded.detail);
            // A malformed request is answered too: the caller learns of it from the ERROR message
            // it receives, not from the result of the send.
            answer = Message{"ERROR", {}};
            answer.set("STATUS", "0003-0002");
        }
        std::string shapeProblem;
        // The pieces are joined because a receive hands over one queue entry whole, while the
        // serial side queues them separately. The answer's time counts from now, with no waiting
        // for earlier requests as on the serial side.
        auto pending = joinPieces(shapeAnswer(std::move(answer), frameType, fired, now, shapeProblem));
        if (!shapeProblem.empty()) problems.push_back(shapeProblem);
        for (auto& p : problems) m_s.problem("unit " + unit->config().serial + ": " + p);
        if (pending) unit->commandAnswers.push_back(std::move(*pending));
        // Success means that the bytes were taken, even when the request was refused or no answer
        // was queued.
        return size;
    }

    // Looks at the front of the queue, sleeps until something can change, and looks again until
    // the deadline. It takes the caller's lock by reference because it must release it while
    // sleeping, and it returns with the lock held.
    std::int32_t receive(std::unique_lock<std::mutex>& lock, std::uint32_t serial, std::uint8_t* buffer,
                         std::int32_t size, std::int32_t waitSeconds) {
        int index = m_s.unitBySerial(serial);
        auto fired = m_s.faults.fire({kRecvComm, index});
        if (auto imposed = imposedResult(fired, false)) return *imposed;
        if (m_s.openCommandUnit(serial, kRecvComm) == nullptr) return kComOpenErr;
        if (buffer == nullptr || size <= 0) {
            m_s.problem("RecvComm with room for " + std::to_string(size));
            return kArgumentErr;
        }
        // A wait of zero or less gives a deadline of now: the queue is looked at once and, if
        // nothing is ready, the call returns -28 without sleeping. A wait of 2 gives now + 2000.
        std::uint64_t deadline = m_s.now() + static_cast<std::uint64_t>(std::max(waitSeconds, 0)) * 1000;
        bool emptyReceive = false;  // this receive was chosen to find nothing
        for (;;) {
            // The unit may have gone (restart) while this call slept.
            Unit* unit = m_s.openCommandUnit(serial, kRecvComm);
            if (unit == nullptr) return kComOpenErr;
            std::uint64_t now = m_s.now();
            std::uint64_t wakeAt = deadline;
            // Once emptyReceive is set, the queue is ignored up to the deadline. With emptyReads
            // at 1 and a wait of 2, this call lowers it to 0 and times out after 2000 ms; the next
            // call can get the answer.
            if (!emptyReceive && !unit->commandAnswers.empty()) {
                PendingAnswer& front = unit->commandAnswers.front();
                if (front.emptyReads > 0) {
                    emptyReceive = true;
                    // This receive finds nothing and times out; the answer waits for a later one.
                    --front.emptyReads;
                } else if (now >= front.dueMs) {
                    // Taken off the queue before its checks, so an answer that ends in an error is
                    // used up: after -27, calling again with a larger buffer does not bring it
                    // back.
                    PendingAnswer answer = std::move(front);
                    unit->commandAnswers.pop_front();
                    if (answer.readError) return *answer.readError;
                    // An answer is not split: 100 bytes for a buffer of 64 fail, and nothing is
                    // copied.
                    if (answer.bytes.size() > static_cast<std::size_t>(size)) return kRecvSizeErr;
                    std::copy(answer.bytes.begin(), answer.bytes.end(), buffer);
                    return static_cast<std::int32_t>(answer.bytes.size());
                } else if (front.dueMs <= deadline) {
                    // An answer due after the deadline does not change wakeAt and stays queued for
                    // a later receive.
                    wakeAt = front.dueMs;
                }
            }
            // Tested after the queue, so an answer due exactly at the deadline is still delivered.
            if (now >= deadline) return kTimeoutErr;
            // With now at 1000, an answer due at 1500 and the deadline at 3000, this sleeps 500
            // ms.
            std::uint64_t sleep = std::max<std::uint64_t>(wakeAt, now + 1) - now;
            // Other threads can send, clear or close during the sleep, so pointers to the unit and
            // its front answer must not be carried over it; the loop looks both up afresh.
            lock.unlock();
            // sleepMs takes 32 bits. A longer wait is cut to that limit, and the loop sleeps again
            // for the rest.
            m_s.clock.sleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(sleep, 0xFFFFFFFF)));
            lock.lock();
        }
    }

    EmulatorState& m_s;
};

}  // namespace

// The returned object keeps a reference to the state, which must therefore outlive it.
std::unique_ptr<CommandChannel> makeCommandSide(EmulatorState& state) {
    return std::make_unique<CommandSide>(state);
}

}  // namespace qzn::emu
