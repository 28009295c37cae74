#include "cli/runs/unit_run.h"

#include "cli/view/run_report.h"

namespace qzn::cli {

RunSummary runUnit(const UnitRunParts& parts) {
    RunSummary summary;
    const UpdateCommandResult result = parts.session.runUpdateCommand();
    summary.statusCode = result.statusCode;
    summary.outcome = outcomeName(result.outcome);
    summary.text = result.text;
    summary.messageNumber = result.textNumber;
    summary.bootLoaderUpdated = result.bootLoaderUpdated;
    if ((result.outcome == UpdateOutcome::NoUnit || result.outcome == UpdateOutcome::SeveralUnits) &&
        parts.searchReason) {
        summary.reason = parts.searchReason();
    }
    if (result.outcome == UpdateOutcome::Succeeded) {
        if (!parts.check) parts.showLine(settingsNotCheckedText(parts.language));
        std::wstring shown;
        summary.needGuidance = parts.session.runSettingsCheck(parts.check, &shown);
        summary.text = shown;
        summary.messageNumber = summary.needGuidance.value_or(false) ? kTextSettingsGuidance : kTextUpdateSucceeded;
    }
    summary.unitSerial = parts.status.unitSerialText;
    summary.unitSerialNumber = parts.status.unitSerial.load();
    summary.unitFirmwareVersion = parts.status.unitFirmwareVersion;
    summary.unitBootVersion = parts.status.unitBootVersion;
    if (parts.stop.load()) {
        // Whatever the session had come to: the run ended because it was asked to.
        summary.outcome = outcomeName(UpdateOutcome::Interrupted);
        const std::int32_t commandCode = result.outcome == UpdateOutcome::Succeeded ? STATUS_OK : result.statusCode;
        if (const auto state = interruptedStateText(commandCode, summary, parts.language)) {
            summary.text = *state;
            summary.messageNumber = 0;
            parts.showLine(*state);
        }
    }
    return summary;
}

}  // namespace qzn::cli
