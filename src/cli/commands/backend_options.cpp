#include "cli/commands/backend_options.h"

#include "cli/usage_error.h"

namespace qzn::cli {

bool takeBackendOption(ArgReader& args, BackendOptions& options) {
    return args.value("--emulate", options.scenarioPath) || args.value("--clock", options.clock) ||
           args.value("--serial-ports", options.serialPorts) ||
           args.value("--emulator-report", options.emulatorReportPath);
}

void checkBackendOptions(const BackendOptions& options) {
    if (!options.scenarioPath.empty() && !options.serialPorts.empty()) {
        throw UsageError("--emulate and --serial-ports exclude each other");
    }
    if (!options.clock.empty() && options.scenarioPath.empty()) {
        throw UsageError("--clock is only for an emulated unit (--emulate)");
    }
    if (!options.emulatorReportPath.empty() && options.scenarioPath.empty()) {
        throw UsageError("--emulator-report is only for an emulated unit (--emulate)");
    }
    if (!options.clock.empty() && options.clock != "virtual" && options.clock != "real") {
        throw UsageError("--clock takes virtual or real, not '" + options.clock + "'");
    }
}

}  // namespace qzn::cli
