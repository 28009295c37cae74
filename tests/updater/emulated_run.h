#pragma once
// A whole Update command against the emulated unit on the virtual clock: the scenario, the package, the
// session and what it left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "tests/updater/scripted_view.h"
#include "tests/updater/step_fixture.h"
#include "updater/update_session.h"

namespace qzn::test {

inline const std::vector<std::uint8_t> kFirmware = patternImage(5 * 4096 + 300, 11);
inline const std::vector<std::uint8_t> kBootLoader = patternImage(2 * 4096 - 7, 5);

// One emulated run: the scenario, the package, the session and what it left behind.
struct EmulatedRun {
    explicit EmulatedRun(const std::string& scenarioJson, const std::vector<std::uint8_t>& firmware = kFirmware,
                         const std::vector<std::uint8_t>& bootLoader = kBootLoader)
        : emulator(emu::parseScenario(scenarioJson), clock) {
        package.write(control.firmwareFile, firmware);
        package.write(control.bootLoaderFile, bootLoader);
    }

    UpdateCommandResult run() { return session.runUpdateCommand(); }
    emu::UnitReport unit(std::size_t i = 0) const { return emulator.report().units.at(i); }

    VirtualClock clock;
    SystemClock pollClock;
    emu::Emulator emulator;
    UpdateControl control = sampleControl();
    UpdateStatus status;
    RecordingPrompt prompt;
    PackageDir package;
    LogLines log;
    UpdateContext ctx{emulator.usbSerialLink(), clock, control, status, prompt, package.contents()};
    ScriptedView view;
    std::atomic<bool> stop{false};  // the session's stop request
    UpdateSession session{ctx, view, pollClock, &stop};
};

// The links every step opened were closed again, and the emulator saw nothing a real unit would refuse.
inline void expectCleanLinks(const EmulatedRun& r) {
    const emu::Report report = r.emulator.report();
    EXPECT_TRUE(report.protocolErrors.empty()) << (report.protocolErrors.empty() ? "" : report.protocolErrors[0]);
    for (const auto& unit : report.units) {
        EXPECT_GT(unit.serialLink.opens, 0);
        EXPECT_EQ(unit.serialLink.opens, unit.serialLink.closes);
    }
}

}  // namespace qzn::test
