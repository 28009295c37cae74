/*
 * Words the closing lines of a run from its RunSummary. The unit's line is put together from three
 * parts, serial, firmware and boot loader, each chosen separately and then set into one sentence.
 * The text after a stop request is chosen from the last sequence's code and what the summary says
 * of the boot loader and the settings check. An empty optional means there is nothing to add.
 */
#include "cli/view/run_report.h"

#include "cli/texts/cli_texts.h"
#include "updater/update_status.h"

namespace qzn::cli {

std::optional<std::wstring> unitSummaryLine(const RunSummary& s, const UpdateControl& control,
                                            TextLanguage language) {
    // The serial alone is what the search read: the unit said nothing of itself during the run.
    if (s.unitFirmwareVersion.empty() && s.unitBootVersion.empty()) return std::nullopt;
    const TextLanguage l = language;
    const std::wstring serial = s.unitSerial.empty() ? cliText(CliText::SummaryNoSerial, l) : s.unitSerial;
    std::wstring firmware;
    if (s.unitFirmwareVersion.empty()) {
        firmware = cliText(CliText::SummaryNoFirmwareVersion, l);
    } else {
        // old → new when the unit said its version before the update too and it changed
        const std::wstring& before = s.unitFirmwareVersionBefore;
        firmware = before.empty() || before == s.unitFirmwareVersion
                       ? cliText(CliText::SummaryFirmware, l, {s.unitFirmwareVersion})
                       : cliText(CliText::SummaryFirmwareChanged, l, {before, s.unitFirmwareVersion});
        // Compared as exact text with the package's version. The sentence built so far is nested
        // in the new one: a unit that went from 1.22 to 1.23 with a package of 1.24 shows the
        // change and then names 1.24.
        if (s.unitFirmwareVersion != control.firmwareVersion) {
            firmware = cliText(CliText::SummaryNotThePackages, l, {firmware, control.firmwareVersion});
        }
    }
    std::wstring bootLoader;
    // The order matters: a rewritten boot loader is reported as such whatever the status code, and
    // a failed boot-loader check is told before the version is looked at.
    if (s.bootLoaderUpdated) {
        bootLoader = cliText(CliText::SummaryBootRewritten, l, {s.unitBootVersion});
    } else if (s.statusCode == ERR_BOOT_LOADER_CHECK) {
        bootLoader = cliText(CliText::SummaryBootNotConfirmed, l, {s.unitBootVersion, control.bootLoaderVersion});
    } else if (s.unitBootVersion == kBootLoaderAsksForUpdate) {
        // This value is a request for an update and not a version to show, so the text takes no
        // argument.
        bootLoader = cliText(CliText::SummaryBootAsked, l);
    } else {
        bootLoader = cliText(CliText::SummaryBootUnchanged, l, {s.unitBootVersion});
    }
    return cliText(CliText::SummaryUnit, l, {serial, firmware, bootLoader});
}

std::wstring settingsNotCheckedText(TextLanguage language) { return cliText(CliText::SettingsNotChecked, language); }

std::optional<std::wstring> interruptedStateText(std::int32_t commandCode, const RunSummary& s,
                                                 TextLanguage language) {
    if (commandCode == STATUS_BUSY) return cliText(CliText::StoppedBeforeUpdate, language);
    // Any other code, or a settings check with a result, already has a text of its own.
    if (commandCode != STATUS_OK || s.needGuidance.has_value()) return std::nullopt;
    // The firmware sequence ended well, but the boot loader still asks for its update, so the run
    // stopped between the two.
    if (!s.bootLoaderUpdated && s.unitBootVersion == kBootLoaderAsksForUpdate) {
        return cliText(CliText::StoppedAfterFirmware, language);
    }
    return cliText(CliText::StoppedAfterUpdate, language);
}

}  // namespace qzn::cli
