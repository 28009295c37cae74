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
#include "cli/runs/unit_run.h"
#include "cli/view/run_report.h"
#include "comlib/settings_guidance.h"
#include "platform/text_convert.h"
#include "updater/unit_locator.h"
#include "updater/unit_ports.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::cli {

namespace {

struct FoundUnit {
    std::wstring serial;
    std::int32_t port = 0;
    std::wstring firmwareVersion;  // as the search read it, before the update
    std::unique_ptr<UnitClaim> claim;  // this run's from the claim to the session's end
};

// Who answered on which port. Ports that do not open count as no unit, as for the dialog's discovery,
// but are named in notes (a unit the user may not open is still connected), as are the units that
// cannot be told apart by their serial number, which are left alone.
std::vector<FoundUnit> identify(const UnitsBus& bus, const BusListing& listing, std::vector<std::wstring>& notes) {
    std::vector<FoundUnit> found;
    std::map<std::wstring, std::vector<std::int32_t>> portsByKey;
    for (const ListedPort& listed : listing.ports) {
        const PortReading& r = listed.reading;
        if (r.state == PortReading::State::NotOpened) {
            const std::string why = bus.whyNotOpened(listed.port);
            const std::wstring reason = why.empty() ? L"" : L" (" + utf8ToWide(why) + L")";
            notes.push_back(portText(bus, listed.port) + L": does not open" + reason + L"; left alone");
        } else if (r.state == PortReading::State::NoAnswer) {
            notes.push_back(portText(bus, listed.port) + L": no unit answers there; left alone");
        } else if (r.state == PortReading::State::Answered && r.serial.empty()) {
            notes.push_back(portText(bus, listed.port) + L": the unit there has no serial number; left alone");
        } else if (r.state == PortReading::State::Answered) {
            found.push_back({r.serial, listed.port, r.firmwareVersion, nullptr});
            portsByKey[serialKey(r.serial)].push_back(listed.port);
        }
    }
    // Two units with one serial number cannot be told apart once they restart.
    std::erase_if(found, [&](const FoundUnit& unit) {
        const auto& ports = portsByKey[serialKey(unit.serial)];
        if (ports.size() < 2) return false;
        notes.push_back(portText(bus, unit.port) + L": another unit answers with the serial number " + unit.serial +
                        L" too; left alone");
        return true;
    });
    return found;
}

// Claims each unit for this run. A unit that another run has claimed is that run's: it is named in a
// note and left alone, and the text of why goes into busy.
void claimUnits(UnitsBus& bus, std::vector<FoundUnit>& units, std::vector<std::wstring>& notes,
                std::vector<std::wstring>& busy) {
    std::erase_if(units, [&](FoundUnit& unit) {
        ClaimAttempt attempt = bus.claims().claim(serialKey(unit.serial));
        if (attempt.taken()) {
            unit.claim = std::move(attempt.claim);
            return false;
        }
        const UnitLeftAlone left{
            attempt.error.empty() ? UnitLeftAlone::Why::ClaimedElsewhere : UnitLeftAlone::Why::CannotClaim, unit.port,
            unit.serial, attempt.holder, attempt.error};
        notes.push_back(leftAloneNote(bus, left));
        busy.push_back(leftAloneReason(bus, left));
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
          claim(std::move(found.claim)), ports(ports), locator(found.serial, ports), output(board.addUnit(found.serial)) {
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
    std::unique_ptr<UnitClaim> claim;
    UnitPorts& ports;
    SerialUnitLocator locator;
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
                            {u.serial, bus.devicePath(u.firstPort), u.firmwareBefore});
    try {
        UsbSerialLink& link = bus.sessionLink(u.serial, trace);
        UpdateContext ctx{.link = link,
                          .clock = *u.clock,
                          .control = s.control,
                          .status = u.status,
                          .prompt = *u.view,
                          .packageDir = s.packageDir,
                          .answerWait = s.answerWait,
                          .locator = &u.locator,
                          .trace = trace};
        UpdateSession session(ctx, *u.view, pollClock, &s.stop);
        const auto showLine = [&u](const std::wstring& line) { u.output.line(line); };
        summary = runUnit({.session = session,
                           .status = u.status,
                           .check = com::orvek::settingsGuidanceCheck(bus.channel(), *u.clock),
                           .stop = s.stop,
                           .language = s.language,
                           .showLine = showLine,
                           .searchReason = {}});
    } catch (const std::exception& e) {
        // Nothing in a session is meant to throw; if something does, this unit's run has failed.
        summary.outcome = s.stop.load() ? "interrupted" : "failed";
        summary.text = utf8ToWide(e.what());
    }
    summary.unitFirmwareVersionBefore = u.firmwareBefore;
    const std::int32_t lastPort = u.status.portNumber.load();
    u.result.serial = u.serial;
    u.result.port = lastPort > 0 ? lastPort : u.firstPort;
    recording.finish(summary, u.status, {u.serial, bus.devicePath(u.result.port), u.firmwareBefore});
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

// The overall end when no session ran: text 1030, and why.
UnitsRunResult noUnit(const std::string& reason, UnitBoard& board) {
    UnitsRunResult result;
    result.overall.outcome = "no-unit";
    result.overall.statusCode = -1;
    result.overall.text = loadResString(kTextNoUnit);
    result.overall.reason = reason;
    board.line(result.overall.text);
    if (!reason.empty()) board.line(utf8ToWide(reason));
    return result;
}

int succeededCount(const std::vector<UnitResult>& units) {
    return static_cast<int>(
        std::count_if(units.begin(), units.end(), [](const UnitResult& unit) { return unit.summary.outcome == "success"; }));
}

// The units this run updates, each claimed for it, or why there is none. The notes on the units left
// alone go to the board.
struct ChosenUnits {
    std::vector<FoundUnit> units;
    std::string reason;  // why no unit was chosen; empty when some were
};

ChosenUnits chooseUnits(UnitsBus& bus, const UnitsRunSettings& s, UnitBoard& board) {
    const BusListing listing = listBus(bus.link(), bus.clock(), bus.sharedTime(), false);
    std::vector<std::wstring> notes;
    ChosenUnits chosen{identify(bus, listing, notes), {}};
    std::vector<FoundUnit>& units = chosen.units;
    std::string& reason = chosen.reason;

    if (listing.checkPortResult != 0) {
        reason = "the port check of the link library failed (" + std::to_string(listing.checkPortResult) + ")";
    } else if (units.empty() && listing.ports.empty()) {
        reason = "no unit is connected";
    } else if (units.empty()) {
        reason = "no unit answered with its serial number";
    }
    if (s.only && !units.empty()) {
        const std::wstring wanted = serialKey(*s.only);
        std::vector<FoundUnit> asked;
        for (FoundUnit& unit : units) {
            if (serialKey(unit.serial) == wanted) asked.push_back(std::move(unit));
        }
        if (asked.empty()) {
            reason = "no unit with the serial number " + wideToUtf8(*s.only) + " is connected; found: " +
                     wideToUtf8(listOf(units, bus));
        }
        units = std::move(asked);
    }
    std::vector<std::wstring> busy;
    claimUnits(bus, units, notes, busy);
    if (units.empty() && reason.empty()) {
        std::wstring joined;
        for (const std::wstring& text : busy) joined += (joined.empty() ? L"" : L"; ") + text;
        reason = wideToUtf8(joined);
    }
    for (const std::wstring& note : notes) board.line(note);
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

// The run as a whole once the sessions are over: "Updated N of M units", naming those that were not.
UnitsRunResult overallResult(std::vector<UnitResult> units, bool stopped) {
    UnitsRunResult result;
    result.units = std::move(units);
    const int succeeded = succeededCount(result.units);
    const int count = static_cast<int>(result.units.size());
    result.overall.outcome = stopped ? "interrupted" : succeeded == count ? "success" : "failed";
    std::wstring notUpdated;
    for (const UnitResult& unit : result.units) {
        if (unit.summary.outcome == "success") continue;
        const std::wstring code = unit.summary.statusCode ? L" " + std::to_wstring(*unit.summary.statusCode) : L"";
        notUpdated += (notUpdated.empty() ? L"" : L", ") + unit.serial + L" (" + utf8ToWide(unit.summary.outcome) +
                      code + L")";
    }
    result.overall.text = L"Updated " + std::to_wstring(succeeded) + L" of " + std::to_wstring(count) +
                          (count == 1 ? L" unit" : L" units") + (notUpdated.empty() ? L"" : L"; not updated: " + notUpdated);
    return result;
}

}  // namespace

UnitsRunResult runUnits(UnitsBus& bus, const UnitsRunSettings& s, UnitBoard& board, JsonLines* events) {
    ChosenUnits chosen = chooseUnits(bus, s, board);
    UnitsRunResult result;
    if (chosen.units.empty()) {
        result = noUnit(chosen.reason, board);
    } else {
        board.line(cliText(chosen.units.size() == 1 ? CliText::UnitsUpdatingOne : CliText::UnitsUpdating,
                           s.language, {std::to_wstring(chosen.units.size()), listOf(chosen.units, bus)}));
        std::vector<UnitResult> units = runSessions(bus, s, board, events, chosen.units);
        // Read once the sessions are over: a stop requested while they ran makes the whole run interrupted.
        result = overallResult(std::move(units), s.stop.load());
        board.line(result.overall.text);
    }
    if (events) events->summary(unitsSummaryJson(result));
    return result;
}

picojson::object unitsSummaryJson(const UnitsRunResult& result) {
    picojson::object object;
    object["outcome"] = picojson::value(result.overall.outcome);
    object["text"] = picojson::value(wideToUtf8(result.overall.text));
    object["reason"] = result.overall.reason.empty() ? picojson::value() : picojson::value(result.overall.reason);
    std::map<std::string, int> counts;
    for (const UnitResult& unit : result.units) ++counts[unit.summary.outcome];
    const int succeeded = succeededCount(result.units);
    picojson::object outcomes;
    for (const auto& [outcome, count] : counts) outcomes[outcome] = picojson::value(static_cast<double>(count));
    object["units"] = picojson::value(static_cast<double>(result.units.size()));
    object["succeeded"] = picojson::value(static_cast<double>(succeeded));
    object["notSucceeded"] = picojson::value(static_cast<double>(result.units.size() - static_cast<std::size_t>(succeeded)));
    object["outcomes"] = picojson::value(outcomes);
    return object;
}

}  // namespace qzn::cli
