#pragma once
// What both channels of the emulated units share, under one lock: the units, the fault rules, the open
// serial links, the problems noted and the transcript.
#include <picojson.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/fault_engine.h"
#include "emulator/frame_codec.h"
#include "emulator/scenario.h"
#include "emulator/unit.h"
#include "platform/clock.h"

namespace qzn::emu {

// An open serial link.
struct Link {
    int unit = -1;
    int port = 0;
    int restartsAtOpen = 0;  // a restart takes the port away: the handle no longer reaches the unit's output
    int unplugsAtOpen = 0;   // an unplug takes the device away: the handle reaches nothing from then on
};

// One transcript line being built; without a transcript nothing is built (a soak makes millions of calls).
class TranscriptLine {
public:
    TranscriptLine(const std::ostream* transcript, std::uint64_t nowMs, const char* function)
        : m_on(transcript != nullptr) {
        if (!m_on) return;
        m_object["t"] = picojson::value(static_cast<double>(nowMs));
        m_object["fn"] = picojson::value(function);
    }
    TranscriptLine& set(const char* key, double value) {
        if (m_on) m_object[key] = picojson::value(value);
        return *this;
    }
    TranscriptLine& set(const char* key, const std::string& value) {
        if (m_on) m_object[key] = picojson::value(value);
        return *this;
    }
    TranscriptLine& bytes(const char* key, const std::uint8_t* data, std::int32_t size) {
        if (m_on && data != nullptr && size > 0) set(key, toHex(data, static_cast<std::size_t>(size)));
        return *this;
    }
    std::string text() const { return picojson::value(m_object).serialize(); }

private:
    bool m_on;
    picojson::object m_object;
};

struct EmulatorState {
    EmulatorState(Scenario scenario, Clock& clock);

    std::uint64_t now() const { return clock.tickMs(); }

    void problem(const std::string& text) { protocolErrors.push_back(text); }

    bool linkOpenTo(std::size_t unit) const;

    // The chatter lines due since the last serial call. Links open and close only in serial calls, so
    // whether a link was open to a unit has not changed since the last one: this runs first in each.
    void printChatter();

    void write(const TranscriptLine& line) {
        if (transcript) *transcript << line.text() << '\n' << std::flush;
    }

    // A unit that restarts takes its next port at once and stays off the bus for a while: the port's
    // unit is the one present there, else the first that will come back there.
    int unitOnPort(int port) const;

    // A unit that comes back on a port another unit is on comes back on the lowest free port instead, as
    // the system would give it one.
    void settleReturns();

    int freePort() const;

    int unitBySerial(std::uint32_t serial) const;

    bool listedOnCommandChannel(const Unit& unit) const { return unit.config().onCommandChannel && unit.present(now()); }

    // The unit with an open command connection under this serial number, or null (noted as a problem).
    Unit* openCommandUnit(std::uint32_t serial, const char* function);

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

}  // namespace qzn::emu
