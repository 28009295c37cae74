#include "comlib/settings_guidance.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "comlib/models/executor900.h"
#include "comlib/models/qzn900xc_commands.h"
#include "platform/maker_abi.h"

namespace com::orvek {

namespace {

[[noreturn]] void fail(int step) { throw std::runtime_error("ftpSettingsNeedGuidance : " + std::to_string(step)); }

// Throws -1, -2 or -3 unless the unit is listed on the channel.
void requireListedUnit(qzn::CommandChannel& channel, std::uint32_t serial) {
    std::array<std::uint8_t, 256> buffer{};
    if (channel.getConnectNum(buffer.data(), 256, qzn::kUnitProductId, 1) <= 0) fail(-1);
    // The whole list is searched; the count above does not bound it.
    std::array<std::uint32_t, 256> serials{};
    if (channel.getSerial(serials.data(), 256, qzn::kUnitProductId, 1) == 0) fail(-2);
    if (std::find(serials.begin(), serials.end(), serial) == serials.end()) fail(-3);
}

// A template, so that a command with a failing status is thrown as its own class, not as a Tcmd.
template <typename Command>
void executeChecked(QZN900::Executor900& executor, Command& command) {
    ExecResult result = executor.execute(command);
    if (result.m_result != ExecResult::Success) throw result;
    if (!command.isSuccess()) throw std::move(command);
}

}  // namespace

bool ftpSettingsNeedGuidance(qzn::CommandChannel& channel, qzn::Clock& clock, std::uint32_t serial) {
    requireListedUnit(channel, serial);

    QZN900XC::CmdRCURP rcurp;
    QZN900XC::CmdRWARP rwarp;
    QZN900XC::CmdRSUCP rsucp;
    QZN900XC::CmdRNSRV rnsrv;
    {
        // Its destruction closes the channel, on a throw as well, before the values are judged.
        QZN900::Executor900 executor(channel, clock);
        ExecResult opened = executor.open(serial);
        if (opened.m_result != ExecResult::Success) throw opened;
        executeChecked(executor, rcurp);
        executeChecked(executor, rwarp);
        executeChecked(executor, rsucp);
        executeChecked(executor, rnsrv);
    }

    const bool httpOn = rnsrv.getHTTPINT() >= 1;
    const bool currentByFtp = rcurp.getENABLE() == 1 && rcurp.getROUTE() == 1;
    const bool recordedByFtp = rsucp.getENABLE() == 1 && rsucp.getROUTE() == 1;
    const bool warningsRoute3or4 = rwarp.getENABLE() == 1 && (rwarp.getROUTE() == 3 || rwarp.getROUTE() == 4);
    return httpOn && (currentByFtp || recordedByFtp) && !warningsRoute3or4;
}

std::function<bool(std::uint32_t serial)> settingsGuidanceCheck(qzn::CommandChannel* channel, qzn::Clock& clock) {
    if (channel == nullptr) return {};
    return [channel, &clock](std::uint32_t serial) { return ftpSettingsNeedGuidance(*channel, clock, serial); };
}

}  // namespace com::orvek
