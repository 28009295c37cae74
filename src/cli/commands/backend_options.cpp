/*
 * Collects the backend options one argument at a time, then checks them against each other. The
 * check needs the whole command line read, since the options may come in any order.
 */
#include "cli/commands/backend_options.h"

#include "cli/usage_error.h"
#include "platform/text_convert.h"

namespace qzn::cli {

bool takeBackendOption(ArgReader& args, BackendOptions& options) {
    // The chain ends at the first match, because value() may already have moved args on to the
    // option's value.
    return args.value("--emulate", options.scenarioPath) || args.value("--clock", options.clock) ||
           args.value("--serial-ports", options.serialPorts) ||
           args.value("--emulator-report", options.emulatorReportPath);
}

void checkBackendOptions(const BackendOptions& options) {
    if (!options.scenarioPath.empty() && !options.serialPorts.empty()) {
        throw UsageError(CliText::UsageExclusive, {L"--emulate", L"--serial-ports"});
    }
    // Empty counts as not given: "--clock=" passes and leaves the system's clock in use.
    if (!options.clock.empty() && options.scenarioPath.empty()) {
        throw UsageError(CliText::UsageOnlyEmulated, {L"--clock"});
    }
    if (!options.emulatorReportPath.empty() && options.scenarioPath.empty()) {
        throw UsageError(CliText::UsageOnlyEmulated, {L"--emulator-report"});
    }
    if (!options.clock.empty() && options.clock != "virtual" && options.clock != "real") {
        throw UsageError(CliText::UsageClockValue, {ansiToWide(options.clock)});
    }
}

}  // namespace qzn::cli
