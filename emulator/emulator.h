#pragma once
// The emulated unit(s): both channels of one or more units, driven by a scenario and a clock.
//
//   qzn::VirtualClock clock;
//   qzn::emu::Emulator emulator(qzn::emu::parseScenario(R"({"units":[{"port":3}]})"), clock);
//   qzn::UsbSerialLink& link = emulator.usbSerialLink();
//   qzn::CommandChannel& channel = emulator.commandChannel();
//   ... run the code under test against link / channel on the same clock ...
//   qzn::emu::Report report = emulator.report();   // or emulator.reportJson()
//
// Time: an answer "after t ms" is readable once clock.tickMs() has passed write time + t; reads before
// return 0. Serial answers leave in order, each after the unit is done with the request before it. The command channel's recvComm sleeps on the clock up to its wait and then returns -28.
// A restart takes the unit off the bus for its absent time, measured on the same clock.
// All calls may come from any thread; they are serialised inside.
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "emulator/report.h"
#include "emulator/scenario.h"
#include "platform/clock.h"
#include "link/command_channel.h"
#include "link/usb_serial_link.h"

namespace qzn::emu {

struct EmulatorState;

class Emulator {
public:
    Emulator(Scenario scenario, Clock& clock);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    UsbSerialLink& usbSerialLink();
    CommandChannel& commandChannel();

    // Every call from now on, its arguments, bytes (hex), result and time, as one JSON object per line.
    // The stream must outlive the emulator or be replaced by nullptr.
    void setTranscript(std::ostream* out);
    // Called (outside the emulator's lock) after every restart a unit takes.
    void setRestartObserver(std::function<void()> observer);

    // The serial (SER text) of the unit an open serial link reaches; empty for a handle that is not open.
    // Lets a test tell whose unit a request went to.
    std::string serialOnLink(LinkHandle handle) const;

    Report report() const;
    std::string reportJson() const;

private:
    std::unique_ptr<EmulatorState> m_state;
    std::unique_ptr<UsbSerialLink> m_serial;
    std::unique_ptr<CommandChannel> m_command;
};

}  // namespace qzn::emu
