/*
 * Keeps the units, links and fault rules both channels work on, and answers which unit a port or
 * serial number leads to. Time comes from one clock, and a unit's presence is worked out from it
 * at the moment of the question. Port numbers can change when a unit comes back, so settleReturns
 * moves units while unitOnPort only looks.
 */
#include "emulator/emulator_state.h"

#include <algorithm>

namespace qzn::emu {

EmulatorState::EmulatorState(Scenario scenario, Clock& clock)
    : clock(clock), ghostPorts(scenario.ghostPorts), faults(std::move(scenario.faults)) {
    // Read once, so that the units start from the same instant.
    const std::uint64_t start = clock.tickMs();
    for (UnitConfig& config : scenario.units) units.emplace_back(std::move(config), start);
}

bool EmulatorState::linkOpenTo(std::size_t unit) const {
    return std::any_of(links.begin(), links.end(), [&](const auto& entry) {
        // A link opened before the unit's latest restart has an older count and no longer matches.
        return entry.second.unit == static_cast<int>(unit) && entry.second.restartsAtOpen == units[unit].restarts();
    });
}

void EmulatorState::printChatter() {
    const std::uint64_t t = now();
    for (std::size_t i = 0; i < units.size(); ++i) units[i].printChatter(t, linkOpenTo(i));
}

int EmulatorState::unitOnPort(int port) const {
    int absent = -1;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].port() != port) continue;
        if (units[i].present(now())) return static_cast<int>(i);
        // Remembered only as a fallback: a present unit later in the list still wins the port.
        if (absent < 0) absent = static_cast<int>(i);
    }
    return absent;
}

void EmulatorState::settleReturns() {
    const std::uint64_t t = now();
    for (std::size_t i = 0; i < units.size(); ++i) {
        Unit& unit = units[i];
        if (!unit.comingBack(t)) continue;
        bool taken = std::find(ghostPorts.begin(), ghostPorts.end(), unit.port()) != ghostPorts.end();
        for (std::size_t j = 0; j < units.size(); ++j) {
            const Unit& other = units[j];
            // Others that are themselves coming back do not block the port.
            if (j != i && other.port() == unit.port() && other.present(t) && !other.comingBack(t)) taken = true;
        }
        unit.settleOn(taken ? freePort() : unit.port(), t);
    }
}

int EmulatorState::freePort() const {
    for (int port = 1; port <= 256; ++port) {
        // Ports of absent units count as used too. With a unit on 1 and a ghost on 2, the result
        // is 3.
        const bool used = std::any_of(units.begin(), units.end(), [port](const Unit& u) { return u.port() == port; }) ||
                          std::find(ghostPorts.begin(), ghostPorts.end(), port) != ghostPorts.end();
        if (!used) return port;
    }
    return 256;
}

int EmulatorState::unitBySerial(std::uint32_t serial) const {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].serialValue() == serial) return static_cast<int>(i);
    }
    return -1;
}

Unit* EmulatorState::openCommandUnit(std::uint32_t serial, const char* function) {
    int index = unitBySerial(serial);
    // Must run before commandOpen is read, since it may end the connection.
    if (index >= 0) units[static_cast<std::size_t>(index)].endCommandIfPulled(now());
    if (index < 0 || !units[static_cast<std::size_t>(index)].commandOpen) {
        problem(std::string(function) + " on serial " + std::to_string(serial) + " that is not open");
        return nullptr;
    }
    return &units[static_cast<std::size_t>(index)];
}

}  // namespace qzn::emu
