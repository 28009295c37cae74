#include "emulator/emulator.h"

#include <picojson.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "emulator/fault_engine.h"
#include "emulator/frame_codec.h"
#include "emulator/unit.h"
#include "platform/maker_abi.h"

namespace qzn::emu {
namespace {

constexpr const char* kCheckPort = "Ov900UsbSerialEx_CheckPort";
constexpr const char* kOpenComm = "Ov900UsbSerialEx_OpenComm";
constexpr const char* kFlushComm = "Ov900UsbSerialEx_FlushComm";
constexpr const char* kWriteComm = "Ov900UsbSerialEx_WriteComm";
constexpr const char* kReadComm = "Ov900UsbSerialEx_ReadComm";
constexpr const char* kCloseComm = "Ov900UsbSerialEx_CloseComm";
constexpr const char* kGetConnectNum = "OvQZN900_GetConnectNum";
constexpr const char* kGetSerial = "OvQZN900_GetSerial";
constexpr const char* kOpenUSBComm = "OvQZN900_OpenUSBComm";
constexpr const char* kClearCommBuf = "OvQZN900_ClearCommBuf";
constexpr const char* kSendComm = "OvQZN900_SendComm";
constexpr const char* kRecvComm = "OvQZN900_RecvComm";
constexpr const char* kCloseCommCh = "OvQZN900_CloseComm";

// Error codes of the command channel that this emulator returns.
constexpr std::int32_t kArgumentErr = -16;
constexpr std::int32_t kConnectErr = -20;
constexpr std::int32_t kComOpenErr = -22;
constexpr std::int32_t kComInProgress = -24;
constexpr std::int32_t kRecvSizeErr = -27;
constexpr std::int32_t kTimeoutErr = -28;
// The serial link has no documented error codes; any negative value is a failure.
constexpr std::int32_t kLinkErr = -1;

constexpr std::uintptr_t kHandleBase = 0x51000;

struct Link {
    int unit = -1;
    int port = 0;
    int restartsAtOpen = 0;  // a restart takes the port away: the handle no longer reaches the unit's output
};

// One transcript line being built; without a transcript nothing is built (a soak makes millions of calls).
class Line {
public:
    Line(const std::ostream* transcript, std::uint64_t nowMs, const char* function) : m_on(transcript != nullptr) {
        if (!m_on) return;
        m_object["t"] = picojson::value(static_cast<double>(nowMs));
        m_object["fn"] = picojson::value(function);
    }
    Line& set(const char* key, double value) {
        if (m_on) m_object[key] = picojson::value(value);
        return *this;
    }
    Line& set(const char* key, const std::string& value) {
        if (m_on) m_object[key] = picojson::value(value);
        return *this;
    }
    Line& bytes(const char* key, const std::uint8_t* data, std::int32_t size) {
        if (m_on && data != nullptr && size > 0) set(key, toHex(data, static_cast<std::size_t>(size)));
        return *this;
    }
    std::string text() const { return picojson::value(m_object).serialize(); }

private:
    bool m_on;
    picojson::object m_object;
};

}  // namespace

struct Emulator::State {
    State(Scenario scenario, Clock& clock)
        : clock(clock), ghostPorts(scenario.ghostPorts), faults(std::move(scenario.faults)) {
        const std::uint64_t start = clock.tickMs();
        for (UnitConfig& config : scenario.units) units.emplace_back(std::move(config), start);
    }

    std::uint64_t now() const { return clock.tickMs(); }

    void problem(const std::string& text) { protocolErrors.push_back(text); }

    bool linkOpenTo(std::size_t unit) const {
        return std::any_of(links.begin(), links.end(), [&](const auto& entry) {
            return entry.second.unit == static_cast<int>(unit) && entry.second.restartsAtOpen == units[unit].restarts();
        });
    }

    // The chatter lines due since the last serial call. Links open and close only in serial calls, so
    // whether a link was open to a unit has not changed since the last one: this runs first in each.
    void printChatter() {
        const std::uint64_t t = now();
        for (std::size_t i = 0; i < units.size(); ++i) units[i].printChatter(t, linkOpenTo(i));
    }

    void write(const Line& line) {
        if (transcript) *transcript << line.text() << '\n' << std::flush;
    }

    // A unit that restarts takes its next port at once and stays off the bus for a while: the port's
    // unit is the one present there, else the first that will come back there.
    int unitOnPort(int port) const {
        int absent = -1;
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (units[i].port() != port) continue;
            if (units[i].present(now())) return static_cast<int>(i);
            if (absent < 0) absent = static_cast<int>(i);
        }
        return absent;
    }

    // A unit that comes back on a port another unit is on comes back on the lowest free port instead, as
    // the system would give it one.
    void settleReturns() {
        const std::uint64_t t = now();
        for (std::size_t i = 0; i < units.size(); ++i) {
            Unit& unit = units[i];
            if (!unit.comingBack(t)) continue;
            bool taken = std::find(ghostPorts.begin(), ghostPorts.end(), unit.port()) != ghostPorts.end();
            for (std::size_t j = 0; j < units.size(); ++j) {
                const Unit& other = units[j];
                if (j != i && other.port() == unit.port() && other.present(t) && !other.comingBack(t)) taken = true;
            }
            unit.settleOn(taken ? freePort() : unit.port());
        }
    }

    int freePort() const {
        for (int port = 1; port <= 256; ++port) {
            const bool used = std::any_of(units.begin(), units.end(), [port](const Unit& u) { return u.port() == port; }) ||
                              std::find(ghostPorts.begin(), ghostPorts.end(), port) != ghostPorts.end();
            if (!used) return port;
        }
        return 256;
    }

    int unitBySerial(std::uint32_t serial) const {
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (units[i].serialValue() == serial) return static_cast<int>(i);
        }
        return -1;
    }

    bool listedOnCommandChannel(const Unit& unit) const {
        return unit.config().onCommandChannel && unit.present(now());
    }

    // The unit with an open command connection under this serial number, or null (noted as a problem).
    Unit* openCommandUnit(std::uint32_t serial, const char* function) {
        int index = unitBySerial(serial);
        if (index < 0 || !units[static_cast<std::size_t>(index)].commandOpen) {
            problem(std::string(function) + " on serial " + std::to_string(serial) + " that is not open");
            return nullptr;
        }
        return &units[static_cast<std::size_t>(index)];
    }

    Clock& clock;
    std::mutex mutex;
    std::vector<Unit> units;
    std::vector<int> ghostPorts;
    FaultEngine faults;
    std::map<std::uintptr_t, Link> links;
    std::uintptr_t nextHandle = 1;
    std::vector<std::string> protocolErrors;
    std::ostream* transcript = nullptr;
    std::function<void()> restartObserver;
};

class Emulator::SerialSide final : public UsbSerialLink {
public:
    explicit SerialSide(State& s) : m_s(s) {}

    std::int32_t checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        m_s.printChatter();
        m_s.settleReturns();
        std::int32_t result = run(deviceId, flags);
        m_s.write(Line(m_s.transcript, m_s.now(), kCheckPort)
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
        Line line(m_s.transcript, m_s.now(), kOpenComm);
        line.set("port", port)
            .set("rx", rxBufferSize)
            .set("tx", txBufferSize)
            .set("baud", baudRate)
            .set("result", result);
        if (result >= 0) line.set("handle", static_cast<double>(reinterpret_cast<std::uintptr_t>(*handle)));
        m_s.write(line);
        return result;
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
            Line(m_s.transcript, m_s.now(), kFlushComm).set("handle", handleNumber(handle)).set("which", which).set("result", result));
        return result;
    }

    std::int32_t writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) override {
        bool restarted = false;
        std::int32_t result;
        {
            std::lock_guard<std::mutex> lock(m_s.mutex);
            m_s.printChatter();
            result = write(handle, data, size, restarted);
            m_s.write(Line(m_s.transcript, m_s.now(), kWriteComm)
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
        m_s.write(Line(m_s.transcript, m_s.now(), kReadComm)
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
        m_s.write(Line(m_s.transcript, m_s.now(), kCloseComm).set("handle", handleNumber(handle)).set("result", result));
        return result;
    }

private:
    static double handleNumber(LinkHandle handle) {
        return static_cast<double>(reinterpret_cast<std::uintptr_t>(handle));
    }

    Unit& unitOf(const Link& link) { return m_s.units[static_cast<std::size_t>(link.unit)]; }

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
            if (link.port == port) {
                // A serial port opens once; the caller forgot to close the earlier handle.
                m_s.problem("OpenComm of port " + std::to_string(port) + " that is already open");
                ++unit->serialCounts.refusedOpens;
                return kLinkErr;
            }
        }
        std::uintptr_t id = kHandleBase + 16 * m_s.nextHandle++;
        m_s.links[id] = Link{unitIndex, port, unit->restarts()};
        // Answers that came while the port was closed arrive now, behind this step's flush.
        const std::uint64_t now = m_s.now();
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
        if (!unit.present(now)) return kLinkErr;  // the port went away with the restart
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

    State& m_s;
};

class Emulator::CommandSide final : public CommandChannel {
public:
    explicit CommandSide(State& s) : m_s(s) {}

    std::int32_t getConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId,
                               std::int32_t flag) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = 0;
        auto fired = m_s.faults.fire({kGetConnectNum});
        if (auto imposed = imposedResult(fired, false)) {
            result = *imposed;
        } else if (productId != kUnitProductId) {
            m_s.problem("GetConnectNum for product id " + std::to_string(productId));
        } else {
            for (const Unit& unit : m_s.units) result += m_s.listedOnCommandChannel(unit) ? 1 : 0;
        }
        m_s.write(Line(m_s.transcript, m_s.now(), kGetConnectNum)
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
                if (m_s.listedOnCommandChannel(unit) && result < count) serials[result++] = unit.serialValue();
            }
        }
        // A failing call still leaves the list filled: callers must not trust the array then.
        auto fired = m_s.faults.fire({kGetSerial});
        if (auto imposed = imposedResult(fired, false)) result = *imposed;
        m_s.write(Line(m_s.transcript, m_s.now(), kGetSerial)
                      .set("count", count)
                      .set("productId", productId)
                      .set("flag", flag)
                      .set("result", result));
        return result;
    }

    std::int32_t openUSBComm(std::uint32_t serial) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = open(serial);
        m_s.write(Line(m_s.transcript, m_s.now(), kOpenUSBComm).set("serial", serial).set("result", result));
        return result;
    }

    std::int32_t clearCommBuf(std::uint32_t serial, std::int32_t selector) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = 0;
        int index = m_s.unitBySerial(serial);
        auto fired = m_s.faults.fire({kClearCommBuf, index});
        if (auto imposed = imposedResult(fired, false)) {
            result = *imposed;
        } else if (Unit* unit = m_s.openCommandUnit(serial, kClearCommBuf)) {
            if (selector != 0 && selector != 1) m_s.problem("ClearCommBuf with selector " + std::to_string(selector));
            unit->commandAnswers.clear();
        } else {
            result = kComOpenErr;
        }
        m_s.write(Line(m_s.transcript, m_s.now(), kClearCommBuf).set("serial", serial).set("selector", selector).set("result", result));
        return result;
    }

    std::int32_t sendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) override {
        std::lock_guard<std::mutex> lock(m_s.mutex);
        std::int32_t result = send(serial, data, size);
        m_s.write(Line(m_s.transcript, m_s.now(), kSendComm)
                      .set("serial", serial)
                      .set("size", size)
                      .bytes("bytes", data, size)
                      .set("result", result));
        return result;
    }

    std::int32_t recvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size,
                          std::int32_t waitSeconds) override {
        std::unique_lock<std::mutex> lock(m_s.mutex);
        std::uint64_t start = m_s.now();
        std::int32_t result = receive(lock, serial, buffer, size, waitSeconds);
        m_s.write(Line(m_s.transcript, start, kRecvComm)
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
        if (auto imposed = imposedResult(fired, false)) result = *imposed;
        m_s.write(Line(m_s.transcript, m_s.now(), kCloseCommCh).set("serial", serial).set("result", result));
        return result;
    }

private:
    std::int32_t open(std::uint32_t serial) {
        int index = m_s.unitBySerial(serial);
        Unit* unit = index >= 0 ? &m_s.units[static_cast<std::size_t>(index)] : nullptr;
        auto fired = m_s.faults.fire({kOpenUSBComm, index});
        if (auto imposed = imposedResult(fired, false)) {
            if (unit) ++unit->commandCounts.refusedOpens;
            return *imposed;
        }
        if (unit == nullptr || !m_s.listedOnCommandChannel(*unit)) {
            if (unit) ++unit->commandCounts.refusedOpens;
            return kConnectErr;
        }
        if (unit->commandOpen) {
            m_s.problem("OpenUSBComm of serial " + std::to_string(serial) + " that is already open");
            ++unit->commandCounts.refusedOpens;
            return kComInProgress;
        }
        unit->commandOpen = true;
        unit->commandAnswers.clear();
        ++unit->commandCounts.opens;
        return 0;
    }

    std::int32_t send(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) {
        int index = m_s.unitBySerial(serial);
        auto callFired = m_s.faults.fire({kSendComm, index});
        if (auto imposed = imposedResult(callFired, false)) return *imposed;
        Unit* unit = m_s.openCommandUnit(serial, kSendComm);
        if (unit == nullptr) return kComOpenErr;
        if (data == nullptr || size <= 0) {
            m_s.problem("SendComm of " + std::to_string(size) + " bytes");
            return kArgumentErr;
        }
        std::uint64_t now = m_s.now();
        if (!unit->present(now)) return kConnectErr;
        DecodeResult decoded = decodeRequest(data, static_cast<std::size_t>(size), true);
        auto fired = m_s.faults.fire({decoded.ok ? decoded.message.command : std::string("(malformed)"), index});
        if (auto imposed = imposedResult(fired, true)) return *imposed;
        std::vector<std::string> problems;
        Message answer;
        char frameType = '2';
        if (decoded.ok) {
            ++unit->requests[decoded.message.command];
            answer = unit->answerCommandRequest(decoded.message, frameType, problems);
        } else {
            problems.push_back("command request refused: " + decoded.detail);
            answer = Message{"ERROR", {}};
            answer.set("STATUS", "0003-0002");
        }
        std::string shapeProblem;
        auto pending = joinPieces(shapeAnswer(std::move(answer), frameType, fired, now, shapeProblem));
        if (!shapeProblem.empty()) problems.push_back(shapeProblem);
        for (auto& p : problems) m_s.problem("unit " + unit->config().serial + ": " + p);
        if (pending) unit->commandAnswers.push_back(std::move(*pending));
        return size;
    }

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
        std::uint64_t deadline = m_s.now() + static_cast<std::uint64_t>(std::max(waitSeconds, 0)) * 1000;
        bool emptyReceive = false;  // this receive was chosen to find nothing
        for (;;) {
            // The unit may have gone (restart) while this call slept.
            Unit* unit = m_s.openCommandUnit(serial, kRecvComm);
            if (unit == nullptr) return kComOpenErr;
            std::uint64_t now = m_s.now();
            std::uint64_t wakeAt = deadline;
            if (!emptyReceive && !unit->commandAnswers.empty()) {
                PendingAnswer& front = unit->commandAnswers.front();
                if (front.emptyReads > 0) {
                    emptyReceive = true;
                    // This receive finds nothing and times out; the answer waits for a later one.
                    --front.emptyReads;
                } else if (now >= front.dueMs) {
                    PendingAnswer answer = std::move(front);
                    unit->commandAnswers.pop_front();
                    if (answer.readError) return *answer.readError;
                    if (answer.bytes.size() > static_cast<std::size_t>(size)) return kRecvSizeErr;
                    std::copy(answer.bytes.begin(), answer.bytes.end(), buffer);
                    return static_cast<std::int32_t>(answer.bytes.size());
                } else if (front.dueMs <= deadline) {
                    wakeAt = front.dueMs;
                }
            }
            if (now >= deadline) return kTimeoutErr;
            std::uint64_t sleep = std::max<std::uint64_t>(wakeAt, now + 1) - now;
            lock.unlock();
            m_s.clock.sleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(sleep, 0xFFFFFFFF)));
            lock.lock();
        }
    }

    State& m_s;
};

Emulator::Emulator(Scenario scenario, Clock& clock)
    : m_state(std::make_unique<State>(std::move(scenario), clock)),
      m_serial(std::make_unique<SerialSide>(*m_state)),
      m_command(std::make_unique<CommandSide>(*m_state)) {}

Emulator::~Emulator() = default;

UsbSerialLink& Emulator::usbSerialLink() {
    return *m_serial;
}
CommandChannel& Emulator::commandChannel() {
    return *m_command;
}

void Emulator::setTranscript(std::ostream* out) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->transcript = out;
}

void Emulator::setRestartObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->restartObserver = std::move(observer);
}

std::string Emulator::serialOnLink(LinkHandle handle) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto link = m_state->links.find(reinterpret_cast<std::uintptr_t>(handle));
    if (link == m_state->links.end()) return {};
    return m_state->units[static_cast<std::size_t>(link->second.unit)].config().serial;
}

Report Emulator::report() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->printChatter();
    m_state->settleReturns();
    Report report;
    std::uint64_t now = m_state->now();
    for (const Unit& unit : m_state->units) {
        UnitReport r = unit.report();
        r.present = unit.present(now);
        report.units.push_back(std::move(r));
    }
    report.protocolErrors = m_state->protocolErrors;
    return report;
}

std::string Emulator::reportJson() const {
    return report().toJson();
}

}  // namespace qzn::emu
