// One soak run, wired as qzn900-update run wires an emulated update: the terminal view as view and
// step prompt, the Update command, then the settings check over the emulator's command channel. The
// steps and the unit share a virtual clock; the waiting loop polls on the machine's own time.
#include "tools/soak/soak_run.h"

#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "cli/view/run_summary.h"
#include "cli/view/run_view.h"
#include "comlib/settings_guidance.h"
#include "emulator/emulator.h"
#include "platform/clock.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "package/package_check.h"
#include "tools/soak/allowed_outcomes.h"
#include "tools/soak/package_change.h"
#include "tools/soak/run_checks.h"
#include "tools/soak/run_harness.h"
#include "platform/unit_claim.h"
#include "updater/unit_locator.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::soak {
namespace {

// Everything one run builds; kept alive by the run's thread when the run has to be given up.
struct World {
    // Members initialise in declaration order, whatever the order written here: the clock exists
    // before the emulator that uses it, and the captured output, status and clock before the view
    // built on them. Scenario parsing happens here too, so an exception from it leaves no World
    // behind, and runSoak turns it into a broken entry.
    World(const SoakPackage& package, const RunPlan& plan, const RunLimits& limits)
        : emulator(emu::parseScenario(plan.scenarioJson), clock),
          control(package.control),
          view(captured.stream(), false, plan.answersYes ? cli::AnswerPolicy::Yes : cli::AnswerPolicy::No, status, clock, {}, nullptr),
          poll(limits.realPolling),
          answerWait(plan.fast ? AnswerWait::Prompt : AnswerWait::Paused),
          followsBySerial(plan.busyNeighbour.has_value() || plan.lateTwin.has_value()) {
        // The plan can only switch the power check off: with powerCheck false the value becomes 0,
        // with true it stays what the package says, so a package value of 0 remains 0. The change
        // lands in this World's own copy, not in the shared package.
        control.powerCheck = plan.powerCheck ? package.control.powerCheck : 0;
        // A borrowed pointer: the SoakPackage must keep its contents alive as long as this World
        // is in use, including by a thread whose run was given up.
        contents = package.contents.get();
        if (plan.packageChange) {
            changing = std::make_unique<ChangingPackage>(package, *plan.packageChange);
            contents = changing->check().contents.get();
            // Built after the changed package because it holds on to it, and declared after it so
            // that it is destroyed first.
            stepClock = std::make_unique<ChangeAtClock>(clock, *changing);
        }
    }
    std::string output() { return captured.text(); }

    // Runs the update and, only if that succeeded, the settings check. Results are left in the
    // members, which runSoak reads once the run has ended within its limits.
    void run() {
        // The dialog's search, whose requests the allowed outcomes count; with a second unit busy during
        // the search, the search of qzn900-update run, which follows its unit by the serial it read.
        UpdateContext ctx{emulator.usbSerialLink(), stepClock ? *stepClock : static_cast<Clock&>(clock), control, status,
                          view, contents, answerWait, followsBySerial ? &locator : nullptr};
        UpdateSession session(ctx, view, poll);
        result = session.runUpdateCommand();
        // After any other outcome the check is skipped, so needGuidance stays without a value and
        // shown stays empty.
        if (result.outcome == UpdateOutcome::Succeeded) {
            needGuidance = session.runSettingsCheck(
                [this](std::uint32_t serial) {
                    return com::orvek::ftpSettingsNeedGuidance(emulator.commandChannel(), clock, serial);
                },
                &shown);
        }
    }

    // Keep this ahead of emulator, view and stepClock: they all refer to it, so it must be built
    // before them and destroyed after them.
    VirtualClock clock;
    emu::Emulator emulator;
    UpdateControl control;
    const PackageContents* contents = nullptr;
    std::unique_ptr<ChangingPackage> changing;  // a run whose package changes on the disk: its own copy
    std::unique_ptr<ChangeAtClock> stepClock;   // then the steps' clock, which makes the change
    UpdateStatus status;
    CapturedOutput captured;
    cli::RunView view;
    PollClock poll;
    AnswerWait answerWait;
    bool followsBySerial;
    ProcessUnitClaims claims;
    ClaimingUnitLocator locator{claims};

    UpdateCommandResult result;
    // Has three states: no value when the check did not run or did not complete, otherwise its
    // answer. runSoak derives settingsChecked from whether a value is present.
    std::optional<bool> needGuidance;
    std::wstring shown;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

// Compares the places a run reports its end: exit code, status code, status record and displayed
// text. Each mismatch adds its own entry to broken, so one run can yield several. An outcome
// without a branch below gets only the exit code test.
void checkAgreement(const RunResult& r, const World& w, std::vector<std::string>& broken) {
    const std::int32_t c = r.statusCode;
    const std::int32_t recorded = w.status.code();
    auto wrong = [&](const std::string& what) { broken.push_back(what); };
    // Both sides must be true or both false. Outcome success with statusCode 0 and exit code 1
    // gives false against true and is reported; so is exit code 0 with a failed outcome.
    if ((r.exitCode == 0) != (c == 0 && r.outcome == "success")) wrong("exit code disagrees with statusCode");
    if (r.outcome == "success") {
        if (c != 0) wrong("success with statusCode " + std::to_string(c));
        // A successful run is expected to leave the record at STATUS_BUSY, although the result's
        // own status code is 0. A failed run must hold the same code in both.
        if (recorded != STATUS_BUSY) wrong("success, but the status record holds " + std::to_string(recorded));
        // A settings check that gave no answer counts as no guidance needed, so the plain success
        // text is expected then.
        const std::wstring expected =
            loadResString(w.needGuidance.value_or(false) ? kTextSettingsGuidance : kTextUpdateSucceeded);
        if (w.shown != expected) wrong("success, but the last text is \"" + wideToUtf8(w.shown) + "\"");
    } else if (r.outcome == "failed") {
        if (!isFailureCode(c)) wrong("failed with statusCode " + std::to_string(c));
        if (recorded != c) wrong("failed with " + std::to_string(c) + ", status record " + std::to_string(recorded));
        if (w.result.text != failureText(c)) wrong("failed with " + std::to_string(c) + ", text \"" + wideToUtf8(w.result.text) + "\"");
    } else if (r.outcome == "no-unit" || r.outcome == "several-units") {
        const bool none = r.outcome == "no-unit";
        // These two outcomes are told apart by code as well as by text: -1 when no unit was found,
        // -2 when there were several.
        if (c != (none ? -1 : -2)) wrong(r.outcome + " with statusCode " + std::to_string(c));
        if (w.result.text != loadResString(none ? kTextNoUnit : kTextSeveralUnits)) wrong(r.outcome + " with another text");
    } else if (r.outcome == "power") {
        if (c != ERR_BATTERY_LOW && c != ERR_LINK_OPEN && c != ERR_SEND && c != ERR_ANSWER_STATUS) {
            wrong("power refusal with statusCode " + std::to_string(c));
        }
        // Only ERR_BATTERY_LOW means the charge was read and found too low. The other three
        // accepted codes mean it could not be determined, and they share the other text.
        if (w.result.text != loadResString(c == ERR_BATTERY_LOW ? kTextPowerLow : kTextPowerUnknown)) {
            wrong("power refusal " + std::to_string(c) + " with another text");
        }
    }
}

// Compares what the emulated units ended up with against the package. The image comparisons apply
// only to a success; the connection and protocol checks apply after every outcome.
void checkUnit(const RunResult& r, const World& w, const RunPlan& plan, const SoakPackage& package,
               const emu::Report& report, std::vector<std::string>& broken) {
    if (r.outcome == "success") {
        const emu::UnitReport& unit = report.units.at(0);
        // The bytes must match the package exactly, and an empty sha256 counts as no complete
        // image even if they do. The message names which of the two cases it is.
        if (unit.firmware.bytes != package.firmware || unit.firmware.sha256.empty()) {
            broken.push_back("success, but the unit holds " + std::to_string(unit.firmware.bytes.size()) + " of " +
                             std::to_string(package.firmware.size()) + " firmware bytes" +
                             (unit.firmware.sha256.empty() ? " (no complete image)" : " (another image)") +
                             ", blocks accepted " + std::to_string(unit.firmware.blocksAccepted) + ", received size " +
                             std::to_string(unit.firmware.size));
        }
        // The boot loader is compared only if the run says it updated one; a success without that
        // step is complete as it stands.
        if (w.result.bootLoaderUpdated && unit.bootLoader.bytes != package.bootLoader) {
            broken.push_back("success with the boot loader, but the unit holds " +
                             std::to_string(unit.bootLoader.bytes.size()) + " of " +
                             std::to_string(package.bootLoader.size()) + " boot-loader bytes");
        }
    }
    // Every unit is checked, not just the updated one, since a search can open links to others.
    // Three opens with two closes is reported, whatever the outcome.
    for (const emu::UnitReport& unit : report.units) {
        if (unit.serialLink.opens != unit.serialLink.closes) {
            broken.push_back("unit " + unit.serial + ": " + std::to_string(unit.serialLink.opens) + " links opened, " +
                             std::to_string(unit.serialLink.closes) + " closed");
        }
        if (unit.commandChannel.opens != unit.commandChannel.closes) {
            broken.push_back("unit " + unit.serial + ": " + std::to_string(unit.commandChannel.opens) +
                             " command-channel connections opened, " + std::to_string(unit.commandChannel.closes) +
                             " closed");
        }
    }
    const std::string serial = report.units.empty() ? std::string() : report.units[0].serial;
    for (const std::string& error : report.protocolErrors) {
        // A protocol error is tolerated only where the plan's own faults explain it for the first
        // unit; any other one breaks the run.
        if (!followsFromAnswersTwice(error, plan, serial)) broken.push_back("protocol error: " + error);
    }
}

}  // namespace

// The former sink is saved before this one is installed, so the destructor can put it back. Nested
// captures must therefore end in reverse order of creation.
TraceCapture::TraceCapture() : m_previous(logSink()) {
    setLogSink(this);
    logEnabled.store(1);
}

TraceCapture::~TraceCapture() { setLogSink(m_previous); }

// Locked because records can arrive from the run's thread while another thread calls take.
long TraceCapture::write(const LogRecord& record) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(decodeLogRecordText(record));
    return static_cast<long>(record.size());
}

// Hands over the collected lines and leaves the list empty in one locked step, so no line is
// returned twice or lost between the two.
std::vector<std::wstring> TraceCapture::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_lines, {});
}

// Returns an empty string on success, otherwise the reason. On failure the package may be partly
// filled and must not be used.
std::string loadSoakPackage(const std::wstring& dir, SoakPackage& package) {
    package.dir = dir;
    const PackageCheck check = checkUpdatePackage(dir);
    if (check.controlResult != 0) return "no usable " + wideToUtf8(joinPath(dir, kControlFileName));
    package.control = check.control;
    package.contents = check.contents;
    // The pairs hold pointers, so the names are read from the control data stored just above and
    // the bytes are copied straight into the package's own image fields.
    for (auto [name, image] : {std::pair{&package.control.firmwareFile, &package.firmware},
                               std::pair{&package.control.bootLoaderFile, &package.bootLoader}}) {
        const std::vector<std::uint8_t>* bytes = check.contents->bytes(*name);
        if (bytes == nullptr) return "cannot read " + wideToUtf8(joinPath(dir, *name));
        *image = *bytes;
    }
    return {};
}

RunResult runSoak(const SoakPackage& package, const RunPlan& plan, const RunLimits& limits, TraceCapture& trace) {
    if (plan.bus == Bus::Units) return runUnitsSoak(package, plan, limits, trace);
    RunResult r;
    // Worked out from the plan and block counts before anything runs, so the run's behaviour
    // cannot influence what is accepted.
    const AllowedOutcomes allowed = allowedOutcomes(plan, package.firmwareBlocks(), package.bootLoaderBlocks());
    r.allowed = allowed.list();
    // Shared ownership lets the run's thread keep the World alive after this function has returned
    // without waiting for it.
    std::shared_ptr<World> world;
    try {
        world = std::make_shared<World>(package, plan, limits);
    } catch (const std::exception& e) {
        r.broken.push_back(std::string("the emulator refused the drawn scenario: ") + e.what());
        return r;
    }
    if (world->changing && !world->changing->error().empty()) {
        r.broken.push_back(world->changing->error());
        return r;
    }
    // Discards lines left from earlier activity or from building the World, so the trace below
    // belongs to this run alone.
    trace.take();

    // On false the run did not end in time and its thread may still be using the World, so none of
    // its results are read.
    if (!runWithinLimits(world, limits, [&world] { return world->clock.elapsedMs(); }, r)) return r;

    const std::vector<std::wstring> lines = trace.take();
    const emu::Report report = world->emulator.report();
    r.outcome = qzn::outcomeName(world->result.outcome);
    r.statusCode = world->result.statusCode;
    r.exitCode = exitCodeOf(world->result.outcome);
    r.virtualMs = world->clock.elapsedMs();
    r.bootLoaderUpdated = world->result.bootLoaderUpdated;
    r.settingsChecked = world->needGuidance.has_value();
    r.output = world->output();
    r.traceLog = traceText(lines);
    r.reportJson = report.toJson();

    checkOwnTime(r.virtualMs, limits.virtualMs, r.broken);
    checkAgreement(r, *world, r.broken);
    // Needs the outcome and status code copied above; the same key is used in the messages that
    // follow.
    const std::string key = outcomeKey(r.outcome, r.statusCode);
    if (!allowed.allows(key)) r.broken.push_back("ended " + key + "; the drawn faults allow " + r.allowed);
    if (world->result.bootLoaderUpdated && !allowed.bootLoaderMayFollow) {
        r.broken.push_back("the boot loader was updated, but the unit never asked for it");
    }
    checkUnit(r, *world, plan, package, report, r.broken);
    // The unit information that decides a plain run must come from the unit that was updated.
    if (plan.busyNeighbour && world->status.unitSerial.load() == plan.busyNeighbour->serialValue) {
        r.broken.push_back("ended " + key + " on the unit information of the other unit " + plan.busyNeighbour->serial);
    }

    // The password must not be empty: a search for an empty string matches at position 0, which
    // would report every run.
    const std::string& secret = plan.ftpPassword;
    checkPasswordHidden(r.output, r.traceLog, lines, secret, r.broken);
    if (wideToUtf8(world->result.text + world->shown).find(secret) != std::string::npos) {
        r.broken.push_back("FTPPW in the result text");
    }

    // A clean command channel and the right serial number: the check must complete, and decide as
    // the unit's settings say.
    if (r.outcome == "success" && plan.commandChannelClean && world->status.unitSerial.load() == plan.serialValue) {
        // An absent answer and a wrong answer are reported separately; the value may be read only
        // once it is known to be present.
        if (!world->needGuidance) {
            r.broken.push_back("the settings check did not complete on a clean command channel");
        } else if (*world->needGuidance != plan.settings.needsGuidance()) {
            r.broken.push_back(std::string("the settings check answered ") + (*world->needGuidance ? "true" : "false") +
                               " against the unit's settings");
        }
    }
    return r;
}

}  // namespace qzn::soak
