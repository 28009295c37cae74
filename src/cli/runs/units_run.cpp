#include "cli/runs/units_run.h"

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include "cli/backends/run_backend.h"
#include "cli/runs/bus_listing.h"
#include "cli/runs/left_alone.h"
#include "cli/texts/cli_texts.h"
#include "cli/runs/run_trace.h"
#include "cli/runs/transfer_plan.h"
#include "cli/runs/unit_reasons.h"
#include "cli/runs/unit_run.h"
#include "cli/view/run_report.h"
#include "comlib/settings_guidance.h"
#include "platform/text_convert.h"
#include "updater/port_hold.h"
#include "updater/unit_locator.h"
#include "updater/unit_ports.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::cli {

namespace {

struct FoundUnit {
    std::wstring serial;
    std::int32_t port = 0;
    std::string place;  // where it is plugged in, where the link can tell
    std::wstring firmwareVersion;  // as the search read it, before the update
    std::unique_ptr<UnitClaim> claim;
    std::wstring bootLoaderVersion;  // as the search read it  // this run's from the claim to the session's end
};

// Who answered on which port, and what each port that gave no unit showed (seen). Ports that do not
// open count as no unit, as for the dialog's discovery, but are named (a unit the user may not open is
// still connected), as are the units that cannot be told apart by their serial number, which are left
// alone.
std::vector<FoundUnit> identify(const UnitsBus& bus, const BusListing& listing, TextLanguage language,
                                std::vector<PortSeen>& seen) {
    std::vector<FoundUnit> found;
    std::map<std::wstring, std::vector<std::int32_t>> portsByKey;
    for (const ListedPort& listed : listing.ports) {
        const PortReading& r = listed.reading;
        PortSeen port;
        port.device = portText(bus, listed.port, language);
        if (r.state == PortReading::State::NotOpened) {
            port.what = PortSeen::What::NotOpened;
            port.failure = bus.openFailure(listed.port);
        } else if (r.state == PortReading::State::NoAnswer) {
            port.what = PortSeen::What::NoAnswer;
        } else if (r.serial.empty()) {
            port.what = PortSeen::What::NoSerial;
        } else {
            port.what = PortSeen::What::Answered;
            port.serial = r.serial;
            found.push_back({r.serial, listed.port, listed.place, r.firmwareVersion, nullptr, r.bootLoaderVersion});
            portsByKey[serialKey(r.serial)].push_back(listed.port);
        }
        seen.push_back(std::move(port));
    }
    // Two units with one serial number cannot be told apart once they restart.
    std::erase_if(found, [&](const FoundUnit& unit) {
        const auto& ports = portsByKey[serialKey(unit.serial)];
        if (ports.size() < 2) return false;
        for (PortSeen& port : seen) {
            if (port.what == PortSeen::What::Answered && port.device == portText(bus, unit.port, language)) {
                port.what = PortSeen::What::SameSerial;
            }
        }
        return true;
    });
    return found;
}

// Claims each unit for this run. A unit that another run has claimed is that run's: it is noted in seen
// as left alone.
void claimUnits(UnitsBus& bus, std::vector<FoundUnit>& units, TextLanguage language, std::vector<PortSeen>& seen) {
    std::erase_if(units, [&](FoundUnit& unit) {
        ClaimAttempt attempt = bus.claims().claim(serialKey(unit.serial));
        if (attempt.taken()) {
            unit.claim = std::move(attempt.claim);
            return false;
        }
        const UnitLeftAlone left{
            attempt.error.empty() ? UnitLeftAlone::Why::ClaimedElsewhere : UnitLeftAlone::Why::CannotClaim, unit.port,
            unit.serial, attempt.holder, attempt.holderCommand, attempt.error};
        PortSeen port;
        port.what = PortSeen::What::LeftAlone;
        port.device = portText(bus, unit.port, language);
        port.leftAlone = left;
        port.serial = unit.serial;
        seen.push_back(std::move(port));
        return true;
    });
}

// Everything one unit's session owns, put together in the order its parts need each other: its events
// before its trace, its clock before its view, which the clock waits for, and its share of the virtual
// time before any session sleeps on it.
struct UnitSession {
    UnitSession(FoundUnit& found, UnitPorts& ports, UnitBoard& board, UnitsBus& bus, const UnitsRunSettings& s,
                JsonLines* allEvents)
        : serial(found.serial), firstPort(found.port), firmwareBefore(found.firmwareVersion),
          bootLoaderBefore(found.bootLoaderVersion), claim(std::move(found.claim)), ports(ports), home{found.port, found.place},
          output(board.addUnit(found.serial)) {
        if (allEvents) events.emplace(*allEvents, serial);
        if (s.trace) trace.emplace(serial, events ? &*events : nullptr);
        clock = bus.sessionClock([this] { return !view || view->isCaughtUp(); });
        view.emplace(output, board.drawsInPlace(), s.answers, status, *clock, s.sizes, events ? &*events : nullptr,
                     ViewStyle{s.language, {}}, ViewStop{&s.stop, s.sequenceRunning});
        if (bus.sharedTime() != nullptr) party.emplace(bus.sharedTime()->party());
    }

    std::wstring serial;
    std::int32_t firstPort;
    std::wstring firmwareBefore;
    std::wstring bootLoaderBefore;
    std::unique_ptr<UnitClaim> claim;
    UnitPorts& ports;
    UnitHome home;  // where the search found the unit
    ViewOutput& output;
    UpdateStatus status;
    std::optional<JsonLines> events;
    std::optional<UnitTrace> trace;
    std::unique_ptr<Clock> clock;
    std::optional<RunView> view;
    std::optional<SharedVirtualTime::Party> party;
    UnitResult result;
};

void runSession(UnitSession& u, UnitsBus& bus, const UnitsRunSettings& s, Clock& pollClock) {
    LogSink* trace = u.trace ? &*u.trace : nullptr;
    RunSummary& summary = u.result.summary;
    RunJournal none = noJournal();
    UnitRecording recording(s.journal != nullptr ? *s.journal : none, *u.clock,
                            {u.serial, bus.devicePath(u.firstPort), u.firmwareBefore}, u.status);
    try {
        // The unit's device is this session's alone from each time it is found to its restart request.
        PortHoldingLink link(bus.sessionLink(u.serial, trace));
        SerialUnitLocator locator(u.serial, u.ports, u.home, false, bus.holdsDevices() ? &link : nullptr);
        UpdateContext ctx{.link = link,
                          .clock = *u.clock,
                          .control = s.control,
                          .status = u.status,
                          .prompt = *u.view,
                          .package = &s.package,
                          .answerWait = s.answerWait,
                          .locator = &locator,
                          .trace = trace};
        UpdateSession session(ctx, *u.view, pollClock, &s.stop);
        VersionGate gate({s.control.firmwareVersion, s.allowOlder, s.dryRun, s.language},
                         [&u] { return UnitBefore{u.serial, u.firmwareBefore, u.bootLoaderBefore}; });
        session.setTransferGate(&gate);
        const auto showLine = [&u](const std::wstring& line) { u.output.line(line); };
        summary = runUnit({.session = session,
                           .status = u.status,
                           .check = com::orvek::settingsGuidanceCheck(bus.channel(), *u.clock),
                           .stop = s.stop,
                           .language = s.language,
                           .showLine = showLine,
                           .searchReasons = {},
                           .bus = &bus,
                           .serialFound = [&u] { return u.serial; },
                           .sameSerial = [&locator] { return locator.sameSerial(); }});
        if (gate.refusal() && !s.dryRun) {
            summary.reasons.push_back(*gate.refusal());
            summary.reason = joinedReason(summary.reasons);
        }
        for (const ReasonLine& reason : summary.reasons) u.output.line(reason.text);
    } catch (const std::exception& e) {
        // Nothing in a session is meant to throw; if something does, this unit's run has failed.
        summary.outcome = s.stop.load() ? Outcome::Interrupted : Outcome::Failed;
        summary.text = utf8ToWide(e.what());
    }
    summary.unitFirmwareVersionBefore = u.firmwareBefore;
    if (summary.unitSerial.empty()) {
        summary.unitSerial = u.serial;
        summary.unitSerialNumber = serialNumberOf(u.serial);
    }
    const std::int32_t lastPort = u.status.portNumber.load();
    u.result.serial = u.serial;
    u.result.port = lastPort > 0 ? lastPort : u.firstPort;
    recording.finish(summary, {u.serial, bus.devicePath(u.result.port), u.firmwareBefore});
    u.ports.release(serialKey(u.serial));
    u.claim.reset();  // the unit's session is over: another run may have it
    u.party.reset();  // the others' time no longer waits for this session
}

picojson::object unitResultJson(const UnitResult& unit, const UnitsBus& bus) {
    picojson::object object = summaryJson(unit.summary);
    object["port"] = picojson::value(static_cast<double>(unit.port));
    const std::string path = bus.devicePath(unit.port);
    object["device"] = path.empty() ? picojson::value() : picojson::value(path);
    return object;
}

std::wstring listOf(const std::vector<FoundUnit>& units, const UnitsBus& bus) {
    std::wstring text;
    for (const FoundUnit& unit : units) {
        text += (text.empty() ? L"" : L", ") + unit.serial + L" (" + portText(bus, unit.port) + L")";
    }
    return text;
}

// The overall end when no session ran: text 1030, and a line for each cause.
UnitsRunResult noUnit(std::vector<ReasonLine> reasons, std::optional<std::wstring> headline, UnitBoard& board) {
    UnitsRunResult result;
    result.overall.outcome = Outcome::NoUnit;
    result.overall.statusCode = -1;
    result.overall.text = headline ? std::move(*headline) : loadResString(kTextNoUnit);
    result.overall.reason = joinedReason(reasons);
    result.overall.reasons = std::move(reasons);
    board.line(result.overall.text);
    for (const ReasonLine& reason : result.overall.reasons) board.line(reason.text);
    return result;
}

int succeededCount(const std::vector<UnitResult>& units) {
    return static_cast<int>(
        std::count_if(units.begin(), units.end(), [](const UnitResult& unit) { return unit.summary.outcome == Outcome::Succeeded; }));
}

// The units this run updates, each claimed for it, or why there is none. The ports that gave no unit
// are named on the board when some unit is updated all the same.
struct ChosenUnits {
    std::vector<FoundUnit> units;
    std::vector<ReasonLine> reasons;  // why no unit was chosen; empty when some were
    std::optional<std::wstring> headline;  // when no unit was chosen because the units are claimed
    std::vector<UnitResult> skipped;  // --skip-current: the units already on the package's version
    // Two or more units that answered with one serial number: not updated, and a failure of the run.
    std::vector<UnitResult> sameSerial;
};

// Each serial number that several units gave, as one failed result naming every device that gave it.
std::vector<UnitResult> sameSerialResults(const std::vector<PortSeen>& ports, TextLanguage language) {
    std::vector<UnitResult> results;
    std::map<std::wstring, std::size_t> byKey;
    for (const PortSeen& port : ports) {
        if (port.what != PortSeen::What::SameSerial) continue;
        const std::wstring key = serialKey(port.serial);
        if (byKey.count(key) == 0) {
            byKey[key] = results.size();
            UnitResult result;
            result.serial = port.serial;
            result.summary.outcome = Outcome::Failed;
            result.summary.statusCode = ERR_SAME_SERIAL;
            result.summary.unitSerial = port.serial;
            result.summary.unitSerialNumber = serialNumberOf(port.serial);
            results.push_back(std::move(result));
        }
        RunSummary& summary = results[byKey[key]].summary;
        if (const auto reason = portReason(port, language)) summary.reasons.push_back(*reason);
    }
    for (UnitResult& result : results) {
        result.summary.reason = joinedReason(result.summary.reasons);
        result.summary.text = utf8ToWide(result.summary.reason);
    }
    return results;
}

// The units already on the package's version: named before they are rewritten, as the dialog rewrites
// them, or with --skip-current left as they are (and their claims given back).
void setAsideCurrent(UnitsBus& bus, const UnitsRunSettings& s, UnitBoard& board, ChosenUnits& chosen) {
    const std::wstring& version = s.control.firmwareVersion;
    std::erase_if(chosen.units, [&](FoundUnit& unit) {
        if (unit.firmwareVersion.empty() || unit.firmwareVersion != version) return false;
        if (!s.skipCurrent) {
            board.line(currentVersionNotice(bus, unit.serial, unit.port, version, s.language));
            return false;
        }
        UnitResult result;
        result.serial = unit.serial;
        result.port = unit.port;
        RunSummary& summary = result.summary;
        summary.outcome = Outcome::Skipped;
        summary.text = cliText(CliText::SkippedCurrent, s.language, {version});
        summary.unitSerial = unit.serial;
        summary.unitSerialNumber = serialNumberOf(unit.serial);
        summary.unitFirmwareVersion = unit.firmwareVersion;
        summary.unitFirmwareVersionBefore = unit.firmwareVersion;
        summary.port = unit.port;
        summary.device = bus.devicePath(unit.port);
        // The record says that the unit was seen and left as it was, so that its history has no gap.
        if (s.journal != nullptr) {
            const UpdateStatus untouched;
            const UnitFacts facts{unit.serial, summary.device, unit.firmwareVersion};
            UnitRecording recording(*s.journal, bus.clock(), facts, untouched);
            recording.finish(summary, facts);
        }
        chosen.skipped.push_back(std::move(result));
        return true;
    });
}

ChosenUnits chooseUnits(UnitsBus& bus, const UnitsRunSettings& s, UnitBoard& board) {
    const BusListing listing = listBus(bus.link(), bus.clock(), bus.sharedTime(), false);
    SearchSeen seen;
    seen.findings = bus.searchFindings();
    if (listing.checkPortResult != 0) seen.portCheckFailed = listing.checkPortResult;
    ChosenUnits chosen{identify(bus, listing, s.language, seen.ports), {}, {}};
    std::vector<FoundUnit>& units = chosen.units;
    if (s.only && !units.empty()) {
        const std::wstring wanted = serialKey(*s.only);
        std::vector<FoundUnit> asked;
        for (FoundUnit& unit : units) {
            if (serialKey(unit.serial) == wanted) asked.push_back(std::move(unit));
        }
        if (asked.empty()) seen.wanted = *s.only;
        units = std::move(asked);
    } else if (s.only) {
        seen.wanted = *s.only;
    }
    claimUnits(bus, units, s.language, seen.ports);
    setAsideCurrent(bus, s, board, chosen);
    // Two units with one serial number: alone, a search that found no unit to update (below); beside
    // others that run --all updates, a failure of the run. (run --unit asks for one serial only.)
    if (!s.only && (!units.empty() || !chosen.skipped.empty())) chosen.sameSerial = sameSerialResults(seen.ports, s.language);
    if (units.empty() && !chosen.skipped.empty()) return chosen;
    if (units.empty()) {
        chosen.reasons = whyNoUnit(seen, s.language);
        std::vector<UnitLeftAlone> leftAlone;
        for (const PortSeen& port : seen.ports) {
            if (port.what == PortSeen::What::LeftAlone && port.leftAlone) leftAlone.push_back(*port.leftAlone);
        }
        chosen.headline = claimedHeadline(leftAlone, s.language);
        return chosen;
    }
    for (const PortSeen& port : seen.ports) {
        if (const auto reason = portReason(port, s.language)) {
            board.line(cliText(CliText::LeftAlone, s.language, {reason->text}));
        }
    }
    for (const ReasonLine& remedy : permissionRemedies(seen.ports, s.language)) board.line(remedy.text);
    return chosen;
}

// Every unit's session side by side, each on a thread of its own; their results in the units' order.
std::vector<UnitResult> runSessions(UnitsBus& bus, const UnitsRunSettings& s, UnitBoard& board, JsonLines* events,
                                    std::vector<FoundUnit>& units) {
    UnitPorts ports;
    std::vector<std::unique_ptr<UnitSession>> sessions;
    for (FoundUnit& unit : units) {
        ports.hold(unit.port, serialKey(unit.serial));
        sessions.push_back(std::make_unique<UnitSession>(unit, ports, board, bus, s, events));
    }
    SystemClock systemClock;
    Clock& pollClock = s.pollClock != nullptr ? *s.pollClock : systemClock;
    std::vector<std::thread> threads;
    for (auto& owned : sessions) {
        threads.emplace_back([&u = *owned, &bus, &s, &pollClock, &board] {
            runSession(u, bus, s, pollClock);
            if (const auto line = unitSummaryLine(u.result.summary, s.control, s.language)) board.line(*line);
            if (u.events) u.events->result(unitResultJson(u.result, bus));
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<UnitResult> results;
    for (const auto& u : sessions) results.push_back(u->result);
    return results;
}

bool updated(const UnitResult& unit) {
    const RunSummary& s = unit.summary;
    // A unit whose sequence ended well before a stop request ended its run holds the new firmware too.
    return s.outcome == Outcome::Succeeded || (s.outcome == Outcome::Interrupted && s.statusCode == STATUS_OK);
}

// The run as a whole once the sessions are over: "Updated N of M units", naming those that were not and
// those left as they were; after a stop request, what each unit that was not updated holds.
UnitsRunResult overallResult(std::vector<UnitResult> units, bool stopped, TextLanguage language,
                             const std::wstring& packageVersion) {
    UnitsRunResult result;
    result.units = std::move(units);
    int succeeded = 0;
    int skipped = 0;
    int planned = 0;  // a dry run's units that would be updated
    int count = 0;
    std::wstring notUpdated;
    std::wstring skippedList;
    std::wstring states;
    for (const UnitResult& unit : result.units) {
        if (unit.summary.outcome == Outcome::Skipped) {
            ++skipped;
            skippedList += (skippedList.empty() ? L"" : L", ") + unit.serial;
            continue;
        }
        ++count;
        if (updated(unit)) ++succeeded;
        if (unit.summary.outcome == Outcome::Planned) ++planned;
        if (unit.summary.outcome == Outcome::Succeeded || unit.summary.outcome == Outcome::Planned) continue;
        if (stopped) {
            if (updated(unit) && unit.summary.text.empty()) continue;
            states += L"\n" + unit.serial + L": " + unit.summary.text;
            continue;
        }
        const std::wstring code = unit.summary.statusCode ? L" " + std::to_wstring(*unit.summary.statusCode) : L"";
        notUpdated += (notUpdated.empty() ? L"" : L", ") + unit.serial + L" (" + utf8ToWide(outcomeName(unit.summary.outcome)) +
                      code + L")";
    }
    const bool allSucceeded = succeeded + planned == count;
    result.overall.outcome = stopped ? Outcome::Interrupted : !allSucceeded ? Outcome::Failed : planned > 0 ? Outcome::Planned : Outcome::Succeeded;
    if (!stopped && planned > 0 && allSucceeded) {
        result.overall.text = cliText(CliText::DryRunNothingWritten, language);
        return result;
    }
    if (count == 0) {
        result.overall.text = cliText(CliText::UnitsAllCurrent, language, {packageVersion, skippedList});
        return result;
    }
    const std::wstring counts[] = {std::to_wstring(succeeded), std::to_wstring(count)};
    if (stopped) {
        result.overall.text =
            cliText(count == 1 ? CliText::UnitsStoppedOne : CliText::UnitsStopped, language, {counts[0], counts[1]}) +
            states;
        if (!allSucceeded) result.overall.text += L"\n" + cliText(CliText::UnitsStoppedAdvice, language);
        return result;
    }
    result.overall.text = cliText(count == 1 ? CliText::UnitsUpdatedOne : CliText::UnitsUpdated, language,
                                  {counts[0], counts[1]});
    if (!notUpdated.empty()) result.overall.text += cliText(CliText::UnitsNotUpdated, language, {notUpdated});
    if (skipped > 0) result.overall.text += cliText(CliText::UnitsSkipped, language, {packageVersion, skippedList});
    return result;
}

}  // namespace

UnitsRunResult runUnits(UnitsBus& bus, const UnitsRunSettings& s, UnitBoard& board, JsonLines* events) {
    ChosenUnits chosen = chooseUnits(bus, s, board);
    UnitsRunResult result;
    if (chosen.units.empty() && chosen.skipped.empty()) {
        result = noUnit(std::move(chosen.reasons), std::move(chosen.headline), board);
    } else {
        for (const UnitResult& unit : chosen.skipped) {
            board.line(unit.serial + L": " + unit.summary.text);
            if (events) JsonLines(*events, unit.serial).result(unitResultJson(unit, bus));
        }
        std::vector<UnitResult> units;
        if (!chosen.units.empty()) {
            board.line(cliText(chosen.units.size() == 1 ? CliText::UnitsUpdatingOne : CliText::UnitsUpdating,
                               s.language, {std::to_wstring(chosen.units.size()), listOf(chosen.units, bus)}));
            units = runSessions(bus, s, board, events, chosen.units);
        }
        // Read once the sessions are over: a stop requested while they ran makes the whole run interrupted.
        for (UnitResult& unit : chosen.skipped) units.push_back(std::move(unit));
        for (UnitResult& unit : chosen.sameSerial) {
            if (events) JsonLines(*events, unit.serial).result(unitResultJson(unit, bus));
            units.push_back(std::move(unit));
        }
        result = overallResult(std::move(units), s.stop.load(), s.language, s.control.firmwareVersion);
        board.line(result.overall.text);
    }
    if (events) events->summary(unitsSummaryJson(result));
    return result;
}

picojson::object unitsSummaryJson(const UnitsRunResult& result) {
    picojson::object object;
    object["outcome"] = picojson::value(outcomeName(result.overall.outcome));
    object["text"] = picojson::value(wideToUtf8(result.overall.text));
    object["reason"] = result.overall.reason.empty() ? picojson::value() : picojson::value(result.overall.reason);
    // The reason's code and lines as a unit's result has them.
    const picojson::object reasons = summaryJson(result.overall);
    object["reasonCode"] = reasons.at("reasonCode");
    if (reasons.count("reasons") != 0) object["reasons"] = reasons.at("reasons");
    std::map<std::string, int> counts;
    for (const UnitResult& unit : result.units) ++counts[outcomeName(unit.summary.outcome)];
    const int succeeded = succeededCount(result.units);
    picojson::object outcomes;
    for (const auto& [outcome, count] : counts) outcomes[outcome] = picojson::value(static_cast<double>(count));
    object["units"] = picojson::value(static_cast<double>(result.units.size()));
    object["succeeded"] = picojson::value(static_cast<double>(succeeded));
    const auto skippedOnes = counts.find(outcomeName(Outcome::Skipped));
    const int skipped = skippedOnes != counts.end() ? skippedOnes->second : 0;
    object["skipped"] = picojson::value(static_cast<double>(skipped));
    object["notSucceeded"] =
        picojson::value(static_cast<double>(result.units.size() - static_cast<std::size_t>(succeeded + skipped)));
    object["outcomes"] = picojson::value(outcomes);
    return object;
}

}  // namespace qzn::cli
