// One soak run of several units at once, wired as qzn900-update run --all wires emulated units: the
// sessions side by side on virtual time they share, each with its own record, view and link, and after
// the run, per unit, the checks every run must pass. Each unit's end must be one its own drawn faults
// allow, whatever the other units did; no unit may have received a request of another unit's session
// beyond the unit-information request of a search.
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/backends/paced_clock.h"
#include "cli/view/run_summary.h"
#include "cli/view/unit_board.h"
#include "cli/backends/units_bus.h"
#include "cli/runs/units_run.h"
#include "emulator/emulator.h"
#include "platform/shared_virtual_time.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "tools/soak/allowed_outcomes.h"
#include "tools/soak/package_change.h"
#include "tools/soak/run_checks.h"
#include "tools/soak/run_harness.h"
#include "tools/soak/soak_run.h"
#include "updater/unit_ports.h"

namespace qzn::soak {
namespace {

// A request that reached another unit than the one of the session that wrote it.
struct CrossTalk {
    // Serial of the session that made the write, as opposed to the serial of the unit that
    // received it.
    std::string session;
    std::string reached;
    std::string request;
};

// One session's link to the emulated units: every write is checked for the unit it reached.
class RecordingLink final : public UsbSerialLink {
public:
    // The mutex and the cross-talk list belong to the world and are shared by all of its links, so
    // both must outlive this object. The serial is the link's own copy.
    RecordingLink(emu::Emulator& emulator, std::string serial, std::mutex& mutex, std::vector<CrossTalk>& crossTalk)
        : m_emulator(emulator), m_link(emulator.usbSerialLink()), m_serial(std::move(serial)), m_mutex(mutex),
          m_crossTalk(crossTalk) {}

    std::int32_t checkPort(const std::u16string& id, std::uint8_t flags[256]) override { return m_link.checkPort(id, flags); }
    std::int32_t openComm(std::uint16_t port, std::int32_t rx, std::int32_t tx, std::int32_t baud, LinkHandle* h) override {
        return m_link.openComm(port, rx, tx, baud, h);
    }
    std::int32_t flushComm(LinkHandle h, std::int32_t which) override { return m_link.flushComm(h, which); }
    std::int32_t writeComm(LinkHandle h, const std::uint8_t* data, std::int32_t size) override {
        // The unit is looked up from the handle before the write goes out. An empty answer means
        // no unit is known for it, and such a write is not noted.
        const std::string reached = m_emulator.serialOnLink(h);
        // The five characters at offsets 4 to 8 name the request, so a write needs at least 9
        // bytes to be read this way. One of 8 bytes becomes "?", which is not "RUINF" and so
        // counts as cross-talk when it reaches another unit.
        const std::string request = size >= 9 ? std::string(reinterpret_cast<const char*>(data) + 4, 5) : "?";
        // Asking a unit who it is, is how a search finds its own; anything else is for its own unit only.
        if (!reached.empty() && serialKey(utf8ToWide(reached)) != serialKey(utf8ToWide(m_serial)) && request != "RUINF") {
            // The lock covers only the note and is released before the write below, so sessions do
            // not wait for each other's link traffic here.
            std::lock_guard lock(m_mutex);
            m_crossTalk.push_back({m_serial, reached, request});
        }
        // A stray write is still passed on, so that recording changes nothing in how the run goes.
        return m_link.writeComm(h, data, size);
    }
    std::int32_t readComm(LinkHandle h, std::uint8_t* buffer, std::int32_t capacity) override {
        return m_link.readComm(h, buffer, capacity);
    }
    std::int32_t closeComm(LinkHandle h) override { return m_link.closeComm(h); }
    void waitReadable(LinkHandle h, std::uint32_t maxMs, Clock& clock) override { m_link.waitReadable(h, maxMs, clock); }
    std::string portPlace(std::uint16_t port) override { return m_link.portPlace(port); }

private:
    emu::Emulator& m_emulator;
    UsbSerialLink& m_link;
    std::string m_serial;
    std::mutex& m_mutex;
    std::vector<CrossTalk>& m_crossTalk;
};

// Everything one run builds; kept alive by the run's thread when the run has to be given up.
struct UnitsWorld final : public cli::UnitsBus {
    UnitsWorld(const SoakPackage& package, const RunPlan& plan, const RunLimits& limits)
        : emulator(emu::parseScenario(plan.scenarioJson), time),
          control(package.control),
          contents(package.contents.get()),
          board(captured.stream(), false),
          poll(limits.realPolling),
          plan(plan) {
        // The control data is the world's own copy, so switching the power check off for this run
        // leaves the package as it was for later runs.
        control.powerCheck = plan.powerCheck ? package.control.powerCheck : 0;
        if (plan.packageChange) {
            // From here on the contents pointer must lead to the changing copy and no longer to
            // the package, so that the run reads the same contents that the change works on.
            changing = std::make_unique<ChangingPackage>(package, *plan.packageChange);
            contents = changing->check().contents.get();
        }
    }
    std::string output() { return captured.text(); }

    // This is the emulator's bare link: writes made through it are not checked for cross-talk,
    // only those through sessionLink are.
    UsbSerialLink& link() override { return emulator.usbSerialLink(); }
    Clock& clock() override { return time; }
    SharedVirtualTime* sharedTime() override { return &time; }
    // Each session gets a clock object of its own, but all of them run on the one shared time.
    // When the package changes during the run, the clock is wrapped so that the change can be tied
    // to the time a session sees. The callback argument is not used.
    std::unique_ptr<Clock> sessionClock(std::function<bool()>) override {
        auto paced = std::make_unique<cli::PacedVirtualClock>(nullptr, time);
        if (!changing) return paced;
        return std::make_unique<ChangeAtClock>(std::move(paced), *changing);
    }
    UsbSerialLink& sessionLink(const std::wstring& serial, LogSink*) override {
        std::lock_guard lock(mutex);
        // The links are held by pointer, so the reference handed out stays valid when a later
        // session makes the vector grow. They stay in the world until it is destroyed.
        links.push_back(std::make_unique<RecordingLink>(emulator, wideToUtf8(serial), mutex, crossTalk));
        return *links.back();
    }
    CommandChannel* channel() override { return &emulator.commandChannel(); }
    std::string devicePath(std::int32_t) const override { return {}; }

    void run() {
        // The settings are filled by position, so a field added or moved in UnitsRunSettings has
        // to be followed here. The contents pointer is dereferenced, which is why the constructor
        // must have settled it before run is called.
        const cli::UnitsRunSettings settings{control,
                                             *contents,
                                             {},
                                             plan.fast ? AnswerWait::Prompt : AnswerWait::Paused,
                                             plan.answersYes ? cli::AnswerPolicy::Yes : cli::AnswerPolicy::No,
                                             false,
                                             TextLanguage::English,
                                             stop,
                                             &poll,
                                             std::nullopt};
        // The result is left in the world instead of being returned, because the caller reads it
        // only after runWithinLimits has reported a finished run.
        result = cli::runUnits(*this, settings, board, nullptr);
    }

    // Members are built in this order and destroyed in reverse. The time must come before the
    // emulator that is constructed with it, and the captured output before the board that writes
    // to its stream.
    SharedVirtualTime time;
    emu::Emulator emulator;
    UpdateControl control;
    // Without a package change this points into the caller's SoakPackage, which therefore has to
    // outlive the world.
    const PackageContents* contents;
    std::unique_ptr<ChangingPackage> changing;  // a run whose package changes on the disk: its own copy
    CapturedOutput captured;
    cli::UnitBoard board;
    PollClock poll;
    // A copy, unlike the package contents, so the world does not depend on the caller's plan
    // staying alive.
    RunPlan plan;
    std::atomic<bool> stop{false};
    cli::UnitsRunResult result;

    std::mutex mutex;  // the links and the cross-talk they note
    std::vector<std::unique_ptr<RecordingLink>> links;
    std::vector<CrossTalk> crossTalk;

    std::condition_variable finished;
    bool done = false;
};

// The checks of one unit's end against its own plan.
void checkUnitEnd(const cli::UnitResult& unit, const RunPlan& p, const AllowedOutcomes& allowed,
                  const emu::UnitReport& report, const SoakPackage& package, std::vector<std::string>& broken) {
    const std::string who = "unit " + wideToUtf8(unit.serial) + ": ";
    const cli::RunSummary& s = unit.summary;
    // A missing status code is treated as 0, both in the outcome key and in the failure checks
    // below.
    const std::int32_t c = s.statusCode.value_or(0);
    const std::string key = outcomeKey(outcomeName(s.outcome), c);
    if (!allowed.allows(key)) broken.push_back(who + "ended " + key + "; its drawn faults allow " + allowed.list());
    // The outcome key is built from the outcome and the status code alone, so an unexpected boot
    // loader update would not show in it and needs this check of its own.
    if (s.bootLoaderUpdated && !allowed.bootLoaderMayFollow) {
        broken.push_back(who + "the boot loader was updated, but the unit never asked for it");
    }
    if (s.outcome == Outcome::Succeeded) {
        // A run that never decided about guidance is expected to show the plain success text, the
        // same as one that decided against it.
        const std::wstring expected = loadResString(s.needGuidance.value_or(false) ? kTextSettingsGuidance : kTextUpdateSucceeded);
        if (s.text != expected) broken.push_back(who + "success, but the last text is \"" + wideToUtf8(s.text) + "\"");
        // The bytes must match and a hash must be present. The message gives sizes only, so "5000
        // of 5000" means that the contents differ or that the hash is missing.
        if (report.firmware.bytes != package.firmware || report.firmware.sha256.empty()) {
            broken.push_back(who + "success, but the unit holds " + std::to_string(report.firmware.bytes.size()) + " of " +
                             std::to_string(package.firmware.size()) + " firmware bytes");
        }
        if (s.bootLoaderUpdated && report.bootLoader.bytes != package.bootLoader) {
            broken.push_back(who + "success with the boot loader, but the unit holds another boot loader");
        }
        // The decision is judged only when the command channel had no drawn trouble and the
        // session read the serial number the plan gave the unit. Under those conditions a missing
        // decision is as wrong as a false one.
        if (p.commandChannelClean && s.unitSerialNumber == p.serialValue &&
            (!s.needGuidance || *s.needGuidance != p.settings.needsGuidance())) {
            broken.push_back(who + "the settings check did not decide as the unit's settings say");
        }
    } else if (s.outcome == Outcome::Failed) {
        // An outcome that is neither success nor failure skips both branches; it is held to the
        // key check above and to the link and password checks below.
        if (!isFailureCode(c)) broken.push_back(who + "failed with statusCode " + std::to_string(c));
        if (s.text != failureText(c)) broken.push_back(who + "failed with " + std::to_string(c) + ", text \"" + wideToUtf8(s.text) + "\"");
    }
    // This holds for every outcome: a unit that failed with 3 opens and 2 closes is reported even
    // if the failure itself was allowed.
    if (report.serialLink.opens != report.serialLink.closes) {
        broken.push_back(who + std::to_string(report.serialLink.opens) + " links opened, " +
                         std::to_string(report.serialLink.closes) + " closed");
    }
    if (report.commandChannel.opens != report.commandChannel.closes) {
        broken.push_back(who + "a command-channel connection was left open");
    }
    const std::string& secret = p.ftpPassword;
    if (wideToUtf8(s.text).find(secret) != std::string::npos) broken.push_back(who + "FTPPW in the result text");
}

}  // namespace

// Works in three stages: what each unit may end with is settled first, then the world is built and
// run, then the results are judged. A refused scenario, a package error or a run given up returns
// early, with the outcome fields below not filled in from the world.
RunResult runUnitsSoak(const SoakPackage& package, const RunPlan& plan, const RunLimits& limits, TraceCapture& trace) {
    RunResult r;
    std::vector<AllowedOutcomes> allowed;
    for (const RunPlan& unit : plan.units) {
        // Entry i of this list, of plan.units and of plan.serials belong to the same unit; the
        // checks after the run rely on that.
        allowed.push_back(allowedOutcomes(unit, package.firmwareBlocks(), package.bootLoaderBlocks()));
        // The size has already grown by the push above, so for the second unit it is 2 and
        // serials[1] is named.
        r.allowed += (r.allowed.empty() ? "" : " ") + plan.serials[allowed.size() - 1] + " " + allowed.back().list();
    }
    std::shared_ptr<UnitsWorld> world;
    try {
        // Shared ownership lets the run's thread keep the world when this function returns without
        // it.
        world = std::make_shared<UnitsWorld>(package, plan, limits);
    } catch (const std::exception& e) {
        r.broken.push_back(std::string("the emulator refused the drawn scenario: ") + e.what());
        return r;
    }
    // A changing package reports its trouble as text and not as an exception, so it needs a look
    // of its own before the run starts.
    if (world->changing && !world->changing->error().empty()) {
        r.broken.push_back(world->changing->error());
        return r;
    }
    // Throws away trace lines left from before, so that the take after the run holds this run's
    // lines only.
    trace.take();

    // After a run that was given up, its thread may still be using the world, so nothing of it is
    // read on that path.
    if (!runWithinLimits(world, limits, [&world] { return world->time.tickMs(); }, r)) return r;

    const std::vector<std::wstring> lines = trace.take();
    const emu::Report report = world->emulator.report();
    const cli::UnitsRunResult& result = world->result;
    r.outcome = outcomeName(result.overall.outcome);
    r.exitCode = exitCodeOf(result.overall.outcome);
    r.virtualMs = world->time.tickMs();
    r.output = world->output();
    r.traceLog = traceText(lines);
    r.reportJson = report.toJson();
    checkOwnTime(r.virtualMs, limits.virtualMs, r.broken);

    // Starts false when no unit was updated at all, so that an empty result cannot pass as a
    // success.
    bool allSucceeded = !result.units.empty();
    for (std::size_t i = 0; i < plan.units.size(); ++i) {
        const std::string& serial = plan.serials[i];
        // Results are matched by serial key and not by position, so their order need not be that
        // of the plan.
        const auto found = std::find_if(result.units.begin(), result.units.end(), [&](const cli::UnitResult& u) {
            return serialKey(u.serial) == serialKey(utf8ToWide(serial));
        });
        if (found == result.units.end()) {
            r.broken.push_back("unit " + serial + " was never updated");
            allSucceeded = false;
            continue;
        }
        const cli::RunSummary& s = found->summary;
        r.units.push_back({serial, outcomeName(s.outcome), s.statusCode.value_or(0), allowed[i].list()});
        allSucceeded = allSucceeded && s.outcome == Outcome::Succeeded;
        // For the whole run these two flags mean that at least one unit got there, not that all
        // did.
        r.bootLoaderUpdated = r.bootLoaderUpdated || s.bootLoaderUpdated;
        r.settingsChecked = r.settingsChecked || s.needGuidance.has_value();
        // The emulator's report is taken by plan position, unlike the result above, so it has to
        // list the units in the scenario's order. A shorter report makes at() throw.
        checkUnitEnd(*found, plan.units[i], allowed[i], report.units.at(i), package, r.broken);
    }
    // The loop above looks only for planned units. With 2 planned and 3 updated it finds both and
    // is content; only this count shows the extra one.
    if (result.units.size() != plan.units.size()) {
        r.broken.push_back(std::to_string(result.units.size()) + " units updated of " + std::to_string(plan.units.size()));
    }
    // Checked in both directions: a reported success with one failed unit is wrong, and so is any
    // other outcome when every unit succeeded.
    if ((r.outcome == "success") != allSucceeded) r.broken.push_back("the run ended " + r.outcome + " against its units' ends");
    for (const CrossTalk& c : world->crossTalk) {
        r.broken.push_back("cross-talk: the session of " + c.session + " sent " + c.request + " to unit " + c.reached);
    }
    // The emulator keeps one list of protocol errors for all units, so an error is excused as soon
    // as the drawn faults of any one of them explain it.
    for (const std::string& error : report.protocolErrors) {
        bool excused = false;
        for (std::size_t i = 0; i < plan.units.size(); ++i) {
            excused = excused || followsFromAnswersTwice(error, plan.units[i], plan.serials[i]);
        }
        if (!excused) r.broken.push_back("protocol error: " + error);
    }
    // The unit checks searched only each result text; this covers the run's whole output and its
    // trace.
    checkPasswordHidden(r.output, r.traceLog, lines, plan.ftpPassword, r.broken);
    return r;
}

}  // namespace qzn::soak
