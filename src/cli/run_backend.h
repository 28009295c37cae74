#pragma once
// What qzn900-update talks to: the clock of the update steps and the link to the units (the maker's
// libraries on Windows, the POSIX serial devices elsewhere, or emulated units), and the command channel
// for the settings check when this system has one. Shared by run, run --all / --unit and list.
#include <fstream>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command_channel.h"
#include "platform/shared_virtual_time.h"
#include "platform/usb_serial_link.h"
#include "cli/units_bus.h"
#include "updater/update_session.h"

#if defined(QZN_HAVE_EMULATOR)
#include "emulator/emulator.h"
#endif
#if !defined(_WIN32)
#include "link/serial_posix.h"
#endif

namespace qzn {
class LogSink;
}

namespace qzn::cli {

struct BackendOptions {
    std::string scenarioPath;  // --emulate
    std::string clock;         // "virtual" or "real" (only with --emulate); empty: real
    std::string serialPorts;   // --serial-ports
    std::string emulatorReportPath;  // --emulator-report (only with --emulate)
};

class ArgReader;

// Takes the argument at args into options when it is one of the backend's options.
bool takeBackendOption(ArgReader& args, BackendOptions& options);

// Throws UsageError for options that do not go together.
void checkBackendOptions(const BackendOptions& options);

// How many update sessions will share the backend.
enum class Sessions { One, Several };

class Backend final : public UnitsBus {
public:
    // Sets up the clock and the link to the units, without a byte to any unit yet; a scenario that cannot
    // be read, or a link that this build or system does not have, is a usage error that says so.
    // caughtUp paces the virtual clock of one session (see PacedVirtualClock); several sessions each pace
    // their own clock over the shared virtual time (sessionClock).
    Backend(const BackendOptions& options, Sessions sessions, std::function<bool()> caughtUp = {});
    ~Backend();

    // The clock of one session's steps; with several, the time they share.
    Clock& clock() override { return *m_clock; }
    UsbSerialLink& link() override { return *m_link; }
    CommandChannel* channel() override { return m_channel; }  // null: this system has no command channel

    // The virtual time several sessions share, when the clock is virtual; null otherwise.
    SharedVirtualTime* sharedTime() override { return m_sharedTime; }
    // One session's clock among several: paced by caughtUp on virtual time, the system's otherwise.
    std::unique_ptr<Clock> sessionClock(std::function<bool()> caughtUp) override;
    // The link one session among several talks through: a link of its own that traces into trace, where
    // the link can trace (POSIX serial devices), the shared one otherwise.
    UsbSerialLink& sessionLink(const std::wstring& serial, LogSink* trace) override;
    // The device's path (POSIX serial devices); empty otherwise.
    std::string devicePath(std::int32_t port) const override;

    // Why the port would not open at the last look, when the link can tell; empty otherwise.
    std::string whyNotOpened(std::int32_t port) const override;
    // Why the unit search found no unit, or several, when the backend can tell; empty otherwise.
    std::string unitSearchReason() const;
    // The emulated units' report as JSON; empty without emulated units.
    std::string emulatorReportJson() const;

private:
    bool m_virtual = false;
    std::unique_ptr<Clock> m_ownTime;
    std::unique_ptr<Clock> m_paced;
    SharedVirtualTime* m_sharedTime = nullptr;
    Clock* m_clock = nullptr;
#if defined(QZN_HAVE_EMULATOR)
    std::unique_ptr<emu::Emulator> m_emulator;
#endif
    std::unique_ptr<UsbSerialLink> m_ownLink;
    UsbSerialLink* m_link = nullptr;
    std::unique_ptr<CommandChannel> m_ownChannel;
    CommandChannel* m_channel = nullptr;
#if !defined(_WIN32)
    std::string m_serialPorts;
    PosixSerialLink* m_serialDevices = nullptr;  // the link, when it is the POSIX serial devices
    std::shared_ptr<SerialPortNumbers> m_portNumbers;
    std::vector<std::unique_ptr<PosixSerialLink>> m_sessionLinks;
    std::mutex m_sessionLinksMutex;
#endif
};

// The settings check after a successful update, over the backend's command channel on the session's
// clock. Empty without a channel (POSIX serial devices): there is nothing to ask, so nothing is asked.
SettingsCheck settingsCheck(CommandChannel* channel, Clock& clock);

// Where --emulator-report goes: opened before the run, so that a path that cannot be written is told at
// once, not found out (or missed) at the end.
class EmulatorReport {
public:
    explicit EmulatorReport(const std::string& path);
    void write(const Backend& backend);

private:
    std::string m_path;
    std::ofstream m_out;
};

}  // namespace qzn::cli
