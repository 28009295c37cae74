/*
 * Runs one unit's update command and folds its result, the session's status and the callbacks in
 * the parts into one summary. The command comes first because the later steps read what it leaves
 * behind: outcome, port, serial and versions. The settings check follows only a success, and the
 * stop flag is read after it, so a late stop request replaces the outcome but keeps the reasons
 * already gathered.
 */
#include "cli/runs/unit_run.h"

#include "cli/runs/left_alone.h"
#include "cli/runs/unit_reasons.h"
#include "cli/texts/cli_texts.h"
#include "cli/view/run_report.h"

namespace qzn::cli {

RunSummary runUnit(const UnitRunParts& parts) {
    RunSummary summary;
    const UpdateCommandResult result = parts.session.runUpdateCommand();
    summary.statusCode = result.statusCode;
    // Stopped before the transfer: no step gave a code.
    if (result.outcome == Outcome::OlderPackage || result.outcome == Outcome::Planned) summary.statusCode.reset();
    summary.outcome = result.outcome;
    summary.text = result.text;
    summary.messageNumber = result.textNumber;
    summary.bootLoaderUpdated = result.bootLoaderUpdated;
    // The callback may be empty: run --all passes none, since its own search has already found the
    // unit.
    if ((result.outcome == UpdateOutcome::NoUnit || result.outcome == UpdateOutcome::SeveralUnits) &&
        parts.searchReasons) {
        summary.reasons = parts.searchReasons(result.outcome == UpdateOutcome::SeveralUnits);
    }
    const std::int32_t port = parts.status.portNumber.load();
    // Read before the serial is filled in below: a unit that said who it is after its restart was on
    // its boot loader's sequence when it failed.
    const bool bootLoaderSequence = !parts.status.unitSerialText.empty() || !parts.status.unitFirmwareVersion.empty();
    // A port is reported only when it is positive and the search settled on one unit; otherwise
    // port and device stay unset.
    if (port > 0 && result.outcome != UpdateOutcome::NoUnit && result.outcome != UpdateOutcome::SeveralUnits) {
        summary.port = port;
        if (parts.bus != nullptr) summary.device = parts.bus->devicePath(port);
        if (result.outcome == UpdateOutcome::Failed && parts.bus != nullptr && parts.bus->deviceGone(port)) {
            const std::wstring device = portText(*parts.bus, port, parts.language);
            if (auto gone = unitGoneReason(device, result.statusCode, bootLoaderSequence, parts.language)) {
                summary.reasons.push_back(std::move(*gone));
            }
        }
    }
    if (const SameSerialSighting* twice = parts.sameSerial ? parts.sameSerial() : nullptr) {
        // The cause of the failure comes first, whatever else the run saw.
        summary.reasons.insert(summary.reasons.begin(), sameSerialReason(parts.bus, *twice, parts.language));
    }
    if (result.outcome == UpdateOutcome::Succeeded) {
        if (!parts.check) parts.showLine(settingsNotCheckedText(parts.language));
        std::wstring shown;
        // Called even when the check is empty; the text it hands back replaces the command's. A
        // result without a value counts as no guidance needed.
        summary.needGuidance = parts.session.runSettingsCheck(parts.check, &shown);
        summary.text = shown;
        summary.messageNumber = summary.needGuidance.value_or(false) ? kTextSettingsGuidance : kTextUpdateSucceeded;
    }
    summary.unitSerial = parts.status.unitSerialText;
    summary.unitSerialNumber = parts.status.unitSerial.load();
    // The status's serial wins. The number is derived again from the search's text so that the two
    // agree.
    if (summary.unitSerial.empty() && parts.serialFound) {
        summary.unitSerial = parts.serialFound();
        summary.unitSerialNumber = serialNumberOf(summary.unitSerial);
    }
    summary.unitFirmwareVersion = parts.status.unitFirmwareVersion;
    summary.unitBootVersion = parts.status.unitBootVersion;
    if (parts.stop.load()) {
        // Whatever the session had come to: the run ended because it was asked to.
        summary.outcome = Outcome::Interrupted;
        // A success counts as STATUS_OK here whatever code the command gave; any other outcome
        // passes its own code on.
        const std::int32_t commandCode = result.outcome == UpdateOutcome::Succeeded ? STATUS_OK : result.statusCode;
        if (const auto state = interruptedStateText(commandCode, summary, parts.language)) {
            summary.text = *state;
            // The state text is not a numbered one, so the number set earlier must not stay beside
            // it.
            summary.messageNumber = 0;
            parts.showLine(*state);
        }
    }
    // Joined last to take in every reason: a unit that went away and also met a second serial
    // reads same serial first, then unit gone.
    summary.reason = summary.reasons.empty() ? summary.reason : joinedReason(summary.reasons);
    return summary;
}

}  // namespace qzn::cli

namespace qzn::cli {

std::wstring currentVersionNotice(const UnitsBus& bus, const std::wstring& serial, std::int32_t port,
                                  const std::wstring& version, TextLanguage language) {
    return cliText(CliText::AlreadyCurrent, language, {serial + L" (" + portText(bus, port, language) + L")", version});
}

}  // namespace qzn::cli
