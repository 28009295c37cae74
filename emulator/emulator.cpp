// The emulated units as one object: their two channels over the state they share, and the report.
#include "emulator/emulator.h"

#include <mutex>

#include "emulator/emulator_sides.h"
#include "emulator/emulator_state.h"

namespace qzn::emu {

// Each side gets a reference to the same state, so both work on one set of units under one mutex.
// The class declares m_state before the sides: it is built first and destroyed last, and moving it
// would break that.
Emulator::Emulator(Scenario scenario, Clock& clock)
    : m_state(std::make_unique<EmulatorState>(std::move(scenario), clock)),
      m_serial(makeSerialSide(*m_state)),
      m_command(makeCommandSide(*m_state)) {}

// Defined here because the header only forward-declares EmulatorState, and deleting it needs the
// complete type.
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
    // One reading of the clock for the whole loop, so that presence is judged at the same moment
    // for all units.
    std::uint64_t now = m_state->now();
    for (const Unit& unit : m_state->units) {
        UnitReport r = unit.report();
        r.present = unit.present(now);
        report.units.push_back(std::move(r));
    }
    report.protocolErrors = m_state->protocolErrors;
    return report;
}

// Takes no lock itself: report() locks the mutex, which is not recursive, so locking here too
// would deadlock.
std::string Emulator::reportJson() const {
    return report().toJson();
}

}  // namespace qzn::emu
