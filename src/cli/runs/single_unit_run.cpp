/*
 * Carries one update from the search to the last line by stacking wrappers on the backend: a link
 * that holds the device, a locator that claims the unit, a notice at the first find and a gate
 * before the transfer. The locator and status are the shared state, and the callbacks read serial,
 * versions and port from them when called, since nothing is known yet when they are built. Once
 * runUnit returns, the summary is completed first, then recorded, then shown.
 */
#include "cli/runs/single_unit_run.h"

#include <cstdint>
#include <string>

#include "cli/backends/interrupt.h"
#include "cli/runs/first_find_notice.h"
#include "cli/runs/interrupt_handling.h"
#include "cli/runs/left_alone.h"
#include "cli/runs/transfer_plan.h"
#include "cli/runs/unit_reasons.h"
#include "cli/runs/unit_run.h"
#include "cli/texts/cli_texts.h"
#include "cli/view/run_report.h"
#include "cli/view/text_wrap.h"
#include "comlib/settings_guidance.h"
#include "platform/clock.h"
#include "platform/text_convert.h"
#include "updater/port_hold.h"
#include "updater/unit_locator.h"
#include "updater/update_session.h"

namespace qzn::cli {

RunSummary runSingleUnit(UnitsBus& backend, RunView& view, UpdateStatus& status, const SingleUnitRunSettings& settings,
                         EmulatorReport& report, JsonLines* events) {
    std::FILE* const out = settings.out;
    const TextLanguage language = settings.language;
    const UpdateControl& control = settings.control;
    const auto showLine = [out](const std::wstring& line) { std::fprintf(out, "%s\n", wideToUtf8(line).c_str()); };
    // The unit's device is this run's alone from each time it is found to its restart request.
    PortHoldingLink link(backend.link());
    // The locator hears of the holding link only where the backend holds devices; the session goes
    // through that link in either case.
    ClaimingUnitLocator locator(backend.claims(), backend.holdsDevices() ? &link : nullptr);
    // A unit already on the package's version is rewritten, as the dialog rewrites it, but not unsaid.
    FirstFindNotice noticingLocator(locator, [&] {
        // Without the test for an empty version, a unit whose version is unknown would match a
        // package that names none and bring up the notice.
        if (!locator.firmwareVersionBefore().empty() && locator.firmwareVersionBefore() == control.firmwareVersion) {
            showLine(currentVersionNotice(backend, locator.serialFound(), status.portNumber.load(),
                                          control.firmwareVersion, language));
        }
    }, [&locator, language] { return claimedHeadline(locator.leftAlone(), language); });
    UpdateContext ctx{.link = link,
                      .clock = backend.clock(),
                      .control = control,
                      .status = status,
                      .prompt = view,
                      .package = &settings.package,
                      .answerWait = settings.answerWait,
                      .locator = &noticingLocator};
    // The waiting loop polls in real time whatever the steps' clock is: on the virtual clock the worker
    // only moves its own time, so the loop neither spins nor waits for it.
    SystemClock pollClock;
    UpdateSession session(ctx, view, pollClock, &settings.stop);
    VersionGate gate({control.firmwareVersion, settings.allowOlder, settings.dryRun, language}, [&locator] {
        return UnitBefore{locator.serialFound(), locator.firmwareVersionBefore(), locator.bootLoaderVersionBefore()};
    });
    session.setTransferGate(&gate);
    // The scope is declared after the locator and so destroyed before it, which keeps the
    // references in this callback valid for as long as the scope exists. An interrupt may come
    // before any unit is found: serial and version are then whatever the locator holds so far, and
    // a port of 0 gives an empty device.
    const InterruptHandlingScope interrupts(unitInterruptHandling(events, &settings.journal, language, [&] {
        RunSummary ended;
        ended.statusCode = status.code();
        ended.unitSerial = locator.serialFound();
        ended.unitSerialNumber = serialNumberOf(ended.unitSerial);
        ended.unitFirmwareVersionBefore = locator.firmwareVersionBefore();
        ended.port = status.portNumber.load();
        ended.device = ended.port > 0 ? backend.devicePath(ended.port) : std::string();
        return ended;
    }));
    const auto searchReasons = [&backend, &locator, language](bool several) {
        return plainRunSearchReasons(backend, locator.leftAlone(), several, language);
    };
    UnitRecording recording(settings.journal, backend.clock(), {}, status);
    RunSummary summary = runUnit({.session = session,
                                  .status = status,
                                  .check = com::orvek::settingsGuidanceCheck(backend.channel(), backend.clock()),
                                  .stop = settings.stop,
                                  .language = language,
                                  .showLine = showLine,
                                  .searchReasons = searchReasons,
                                  .bus = &backend,
                                  .serialFound = [&locator] { return locator.serialFound(); },
                                  .sameSerial = [&locator] { return locator.sameSerial(); }});
    summary.unitFirmwareVersionBefore = locator.firmwareVersionBefore();
    // A dry run gets no reason line here because the gate has already put the refusal into the
    // text of its plan. Otherwise the joined reason has to be built again after the new line is
    // added, or it would lack the refusal.
    if (gate.refusal() && !settings.dryRun) {
        summary.reasons.push_back(*gate.refusal());
        summary.reason = joinedReason(summary.reasons);
    }
    const std::int32_t port = status.portNumber.load();
    // Comes after the refusal is added, so that the record gets the same reasons as the terminal.
    recording.finish(summary, {locator.serialFound(), port > 0 ? backend.devicePath(port) : std::string(), locator.firmwareVersionBefore()});
    if (!summary.reasons.empty()) {
        for (const ReasonLine& reason : summary.reasons) showLine(reason.text);
    } else {
        // The unit was found all the same: the ones left alone are only named.
        for (const UnitLeftAlone& unit : locator.leftAlone()) showLine(leftAloneNote(backend, unit, language));
    }
    // Under text 1031: the ways to update one of several units, or all of them.
    if (summary.outcome == Outcome::SeveralUnits) {
        std::fputs(wideToUtf8(wrappedText(cliText(CliText::RunSeveralUnitsNotice, language), settings.columns)).c_str(),
                   out);
    }
    if (settings.stop.load()) showStoppedOnRequest(language);
    if (const auto line = unitSummaryLine(summary, control, language)) showLine(*line);
    // Tied to the outcome as well as the option: a dry run that failed or was refused before it
    // had a plan ends without this line.
    if (settings.dryRun && summary.outcome == Outcome::Planned) showLine(cliText(CliText::DryRunNothingWritten, language));
    // Pushes the buffered texts out before the backend's report is written.
    std::fflush(out);
    report.write(backend);
    return summary;
}

}  // namespace qzn::cli
