// The serial side of the emulated units: the link library's calls, the unit's answers to the update's
// requests as the fault rules shape them, and their arrival in order on the unit's port.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emulator/emulator_sides.h"
#include "platform/maker_abi.h"

namespace qzn::emu {
namespace {

constexpr const char* kCheckPort = "Ov900UsbSerialEx_CheckPort";
constexpr const char* kOpenComm = "Ov900UsbSerialEx_OpenComm";
constexpr const char* kFlushComm = "Ov900UsbSerialEx_FlushComm";
constexpr const char* kWriteComm = "Ov900UsbSerialEx_WriteComm";
constexpr const char* kReadComm = "Ov900UsbSerialEx_ReadComm";
constexpr const char* kCloseComm = "Ov900UsbSerialEx_CloseComm";

// The serial link has no documented error codes; any negative value is a failure.
constexpr std::int32_t kLinkErr = -1;

constexpr std::uintptr_t kHandleBase = 0x51000;

class SerialSide final : public UsbSerialLink {
public:
    explicit SerialSide(EmulatorState& s) : m_s(s) {}

    std::int32_t checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        m_s.printChatter();
        m_s.settleReturns();
        std::int32_t result = run(deviceId, flags);
        m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kCheckPort)
                      .set("deviceId", std::string(deviceId.begin(), deviceId.end()))
                      .set("result", result));
        return result;
    }

    std::int32_t openComm(std::uint16_t port, std::int32_t rxBufferSize, std::int32_t txBufferSize,
                          std::int32_t baudRate, LinkHandle* handle) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        m_s.printChatter();
        m_s.settleReturns();
        std::int32_t result = open(port, handle);
        TranscriptLine line(m_s.transcript, m_s.now(), kOpenComm);
        line.set("port", port)
            .set("rx", rxBufferSize)
            .set("tx", txBufferSize)
            .set("baud", baudRate)
            .set("result", result);
        if (result >= 0) line.set("handle", static_cast<double>(reinterpret_cast<std::uintptr_t>(*handle)));
        m_s.write(line);
        return result;
    }

    std::string portPlace(std::uint16_t port) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        m_s.settleReturns();
        const int unit = m_s.unitOnPort(port);
        if (unit < 0 || !m_s.units[static_cast<std::size_t>(unit)].present(m_s.now())) return {};
        return m_s.units[static_cast<std::size_t>(unit)].config().usbPath;
    }

    std::int32_t flushComm(LinkHandle handle, std::int32_t which) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        m_s.printChatter();
        std::int32_t result = 0;
        Link* link = find(handle, kFlushComm);
        auto fired = m_s.faults.fire({kFlushComm, link ? link->unit : -1, link ? link->port : 0});
        if (auto imposed = imposedResult(fired, false)) {
            result = *imposed;
        } else if (link == nullptr) {
            result = kLinkErr;
        } else {
            if (which != 0 && which != 1) m_s.problem("FlushComm with selector " + std::to_string(which));
            // Only what has arrived is dropped; answers the unit is still working on come later, and so do
            // those that came while the port was closed: they arrive behind the flush of the next step.
            const std::uint64_t now = m_s.now();
            std::erase_if(unitOf(*link).serialAnswers, [now](const Unit::SerialAnswer& a) {
                return a.piece.dueMs <= now && !a.arrivesAfterFlush;
            });
        }
        m_s.write(
            TranscriptLine(m_s.transcript, m_s.now(), kFlushComm).set("handle", handleNumber(handle)).set("which", which).set("result", result));
        return result;
    }

    std::int32_t writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) override {
        bool restarted = false;
        std::int32_t result;
        {
            std::lock_guard<std::mutex> lock(m_s.mutex);
            m_s.printChatter();
            result = write(handle, data, size, restarted);
            m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kWriteComm)
                          .set("handle", handleNumber(handle))
                          .set("size", size)
                          .bytes("bytes", data, size)
                          .set("result", result));
        }
        if (restarted && m_s.restartObserver) m_s.restartObserver();
        return result;
    }

    std::int32_t readComm(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        m_s.printChatter();
        std::int32_t result = read(handle, buffer, capacity);
        m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kReadComm)
                      .set("handle", handleNumber(handle))
                      .set("capacity", capacity)
                      .bytes("bytes", buffer, result)
                      .set("result", result));
        return result;
    }

    // Sleeps on the emulator's clock until the next answer or chatter line is due, at most maxMs: the
    // moment a real port would become readable. At least a millisecond, so that a caller whose read finds
    // nothing all the same (an answer held back by empty reads, a failing read) still moves time on.
    void waitReadable(LinkHandle handle, std::uint32_t maxMs, Clock&) override {
        std::uint64_t wait = maxMs;
        {
            std::lock_guard<std::mutex> lock(m_s.mutex);
            m_s.printChatter();
            auto it = m_s.links.find(reinterpret_cast<std::uintptr_t>(handle));
            if (it != m_s.links.end()) {
                const Unit& unit = unitOf(it->second);
                const auto& answers = unit.serialAnswers;
                const std::uint64_t now = m_s.now();
                if (!answers.empty()) {
                    const PendingAnswer& next = answers.front().piece;
                    wait = next.emptyReads > 0 || next.dueMs <= now ? 0 : std::min<std::uint64_t>(wait, next.dueMs - now);
                }
                if (auto line = unit.nextChatterMs(); line && *line > now) wait = std::min<std::uint64_t>(wait, *line - now);
            }
        }
        if (maxMs > 0) m_s.clock.sleepMs(static_cast<std::uint32_t>(std::max<std::uint64_t>(wait, 1)));
    }

    std::int32_t closeComm(LinkHandle handle) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        m_s.printChatter();
        std::int32_t result = 0;
        Link* link = find(handle, kCloseComm);
        auto fired = m_s.faults.fire({kCloseComm, link ? link->unit : -1, link ? link->port : 0});
        if (link == nullptr) {
            result = kLinkErr;
        } else {
            Unit& unit = unitOf(*link);
            ++unit.serialCounts.closes;
            // What had arrived goes with the port's buffer; what the unit had sent before a restart is lost.
            const std::uint64_t now = m_s.now();
            std::erase_if(unit.serialAnswers, [&](const Unit::SerialAnswer& a) {
                return a.piece.dueMs <= now || a.restartsBefore != unit.restarts();
            });
            m_s.links.erase(reinterpret_cast<std::uintptr_t>(handle));
        }
        if (auto imposed = imposedResult(fired, false)) result = *imposed;
        m_s.write(TranscriptLine(m_s.transcript, m_s.now(), kCloseComm).set("handle", handleNumber(handle)).set("result", result));
        return result;
    }

private:
    static double handleNumber(LinkHandle handle) {
        return static_cast<double>(reinterpret_cast<std::uintptr_t>(handle));
    }

    Unit& unitOf(const Link& link) { return m_s.units[static_cast<std::size_t>(link.unit)]; }
    // The link's device was pulled from its cable after the link opened: it reaches nothing, ever.
    bool pulled(const Link& link) { return unitOf(link).unplugsBy(m_s.now()) != link.unplugsAtOpen; }

    Link* find(LinkHandle handle, const char* function) {
        auto it = m_s.links.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_s.links.end()) {
            m_s.problem(std::string(function) + " with a handle that is not open");
            return nullptr;
        }
        return &it->second;
    }

    std::int32_t run(const std::u16string& deviceId, std::uint8_t flags[256]) {
        auto fired = m_s.faults.fire({kCheckPort});
        if (auto imposed = imposedResult(fired, false)) return *imposed;
        if (flags == nullptr) {
            m_s.problem("CheckPort without a flag array");
            return kLinkErr;
        }
        char expected[16];
        std::snprintf(expected, sizeof expected, "%04x-%04x", kUnitVendorId, kUnitProductId);
        if (deviceId != std::u16string(expected, expected + std::strlen(expected))) {
            // Another USB identity: a real bus would simply have none of those.
            m_s.problem("CheckPort for device id " + std::string(deviceId.begin(), deviceId.end()));
            return 0;
        }
        std::uint64_t now = m_s.now();
        for (const Unit& unit : m_s.units) {
            if (unit.present(now)) flags[unit.port() - 1] = 1;
        }
        for (int port : m_s.ghostPorts) flags[port - 1] = 1;
        return 0;
    }

    std::int32_t open(std::uint16_t port, LinkHandle* handle) {
        int unitIndex = m_s.unitOnPort(port);
        Unit* unit = unitIndex >= 0 ? &m_s.units[static_cast<std::size_t>(unitIndex)] : nullptr;
        auto fired = m_s.faults.fire({kOpenComm, unitIndex, port});
        if (auto imposed = imposedResult(fired, false)) {
            if (unit) ++unit->serialCounts.refusedOpens;
            return *imposed;
        }
        if (handle == nullptr || port < 1 || port > 256) {
            m_s.problem("OpenComm with port " + std::to_string(port) + (handle ? "" : " and no handle"));
            return kLinkErr;
        }
        if (unit == nullptr || !unit->present(m_s.now())) {
            if (unit) ++unit->serialCounts.refusedOpens;
            return kLinkErr;
        }
        for (const auto& [id, link] : m_s.links) {
            if (link.port == port && !pulled(link)) {
                // A serial port opens once; the caller forgot to close the earlier handle.
                m_s.problem("OpenComm of port " + std::to_string(port) + " that is already open");
                ++unit->serialCounts.refusedOpens;
                return kLinkErr;
            }
        }
        std::uintptr_t id = kHandleBase + 16 * m_s.nextHandle++;
        const std::uint64_t now = m_s.now();
        m_s.links[id] = Link{unitIndex, port, unit->restarts(), unit->unplugsBy(now)};
        // What was on its way to a device since pulled from its cable went with it.
        std::erase_if(unit->serialAnswers,
                      [&](const Unit::SerialAnswer& a) { return a.piece.dueMs < unit->pluggedInSinceMs(now); });
        // Answers that came while the port was closed arrive now, behind this step's flush.
        for (Unit::SerialAnswer& a : unit->serialAnswers) a.arrivesAfterFlush = a.piece.dueMs <= now;
        *handle = reinterpret_cast<LinkHandle>(id);
        ++unit->serialCounts.opens;
        return 0;
    }

    std::int32_t write(LinkHandle handle, const std::uint8_t* data, std::int32_t size, bool& restarted) {
        Link* link = find(handle, kWriteComm);
        auto callFired = m_s.faults.fire({kWriteComm, link ? link->unit : -1, link ? link->port : 0});
        if (auto imposed = imposedResult(callFired, false)) return *imposed;
        if (link == nullptr) return kLinkErr;
        if (data == nullptr || size <= 0) {
            m_s.problem("WriteComm of " + std::to_string(size) + " bytes");
            return kLinkErr;
        }
        Unit& unit = m_s.units[static_cast<std::size_t>(link->unit)];
        std::uint64_t now = m_s.now();
        if (!unit.present(now) || pulled(*link)) return kLinkErr;  // the port went away with the restart
        DecodeResult decoded = decodeRequest(data, static_cast<std::size_t>(size), false);
        FaultEvent event{decoded.ok ? decoded.message.command : std::string("(malformed)"), link->unit, link->port};
        BlockId block;
        if (decoded.ok && peekBlockId(decoded.message, block)) {
            event.image = block.image;
            event.block = block.block;
            event.attempt = unit.countBlockArrival(block);
        }
        auto fired = m_s.faults.fire(event);
        if (auto imposed = imposedResult(fired, true)) return *imposed;
        std::vector<std::string> problems;
        Message answer;
        if (decoded.ok) {
            ++unit.requests[decoded.message.command];
            answer = unit.answerSerialRequest(decoded.message, forcesFailingStatus(fired), now, problems, restarted);
        } else {
            problems.push_back("serial request refused: " + decoded.detail);
            answer = Message{"ERROR", {}};
            answer.set("STATUS", "1-1");
        }
        std::string shapeProblem;
        const std::uint64_t done = std::max(now, unit.serialBusyUntilMs) + unit.config().answerDelayMs;
        std::vector<PendingAnswer> pieces = shapeAnswer(std::move(answer), '2', fired, done, shapeProblem);
        // The unit takes the next request when its answer has left; a copy sent later holds nothing up.
        unit.serialBusyUntilMs = done;
        for (const PendingAnswer& piece : pieces) {
            if (piece.kind != PieceKind::Copy) unit.serialBusyUntilMs = std::max(unit.serialBusyUntilMs, piece.dueMs);
        }
        if (!shapeProblem.empty()) problems.push_back(shapeProblem);
        for (auto& p : problems) m_s.problem("unit " + unit.config().serial + ": " + p);
        // The answer to a restart request leaves before the restart took the unit away.
        const int sentAfter = unit.restarts() - (restarted ? 1 : 0);
        unit.queueSerial(std::move(pieces), sentAfter);
        if (auto late = resultAfterReceipt(fired)) return *late;
        return size;
    }

    std::int32_t read(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) {
        Link* link = find(handle, kReadComm);
        auto fired = m_s.faults.fire({kReadComm, link ? link->unit : -1, link ? link->port : 0});
        if (auto imposed = imposedResult(fired, false)) return *imposed;
        if (link == nullptr) return kLinkErr;
        if (buffer == nullptr || capacity <= 0) {
            m_s.problem("ReadComm with capacity " + std::to_string(capacity));
            return kLinkErr;
        }
        Unit& unit = unitOf(*link);
        if (pulled(*link)) return kLinkErr;
        const bool joinAnswers = unit.config().readsJoinAnswers;
        auto& answers = unit.serialAnswers;
        // From the first read on, answers held over from a closed port are plain arrived bytes.
        for (Unit::SerialAnswer& a : answers) a.arrivesAfterFlush = false;
        const auto room = static_cast<std::size_t>(capacity);
        std::size_t copied = 0;
        // Answers leave in order: one not yet due holds back those behind it. Bytes that do not fit stay
        // for the next read, as on a serial line.
        while (copied < room && !answers.empty()) {
            PendingAnswer& front = answers.front().piece;
            if (m_s.now() < front.dueMs) break;
            if (front.emptyReads > 0) {
                if (copied == 0) --front.emptyReads;
                break;
            }
            if (front.readError) {
                if (copied > 0) break;  // the failure belongs to the next read
                std::int32_t error = *front.readError;
                answers.pop_front();
                return error;
            }
            std::size_t n = std::min(front.bytes.size(), room - copied);
            std::copy(front.bytes.begin(), front.bytes.begin() + static_cast<std::ptrdiff_t>(n), buffer + copied);
            front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            copied += n;
            if (front.bytes.empty()) {
                unit.pieceRead(front);
                answers.pop_front();
            }
            if (!joinAnswers) break;
        }
        return static_cast<std::int32_t>(copied);
    }

    EmulatorState& m_s;
};

}  // namespace

std::unique_ptr<UsbSerialLink> makeSerialSide(EmulatorState& state) {
    return std::make_unique<SerialSide>(state);
}

}  // namespace qzn::emu
