/*
 * Turns journal records into the figures of the history report. Each record becomes a view with
 * its time parsed and its gaps filled, the views are sorted by start time, and one pass counts
 * them by outcome. The helpers then derive the outcome list, the day table, the failure classes
 * and the units from the sorted views. That order matters: the day columns follow the outcome
 * list, "latest" means last in the sorted list, and units refer to records by index, so the
 * records must not be reordered afterwards.
 */
#include "cli/view/history_digest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "history/record_time.h"

namespace qzn::cli {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Beyond this many days the chart of days keeps only the days with records: a record with a wrong clock
// (a year 1970) would otherwise draw tens of thousands of empty days.
constexpr std::int64_t kMostDaysDrawn = 366;

// Rounds down for times before 1970 too, where plain division would round towards zero: -1 ms
// gives -((1 + 86399999) / 86400000) = -1, the day before 1970-01-01, not day 0.
std::int64_t dayOf(std::int64_t ms) { return ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay); }

// Checks the length before it reads, so callers may ask beyond the end of the text. On a false
// result value may hold a part of the number and must not be used.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// An outcome that is not in the known list gets the list's size as its rank, and so sorts after
// every known one.
std::size_t outcomeRank(const std::string& outcome) {
    const auto& known = knownOutcomes();
    return static_cast<std::size_t>(std::find(known.begin(), known.end(), outcome) - known.begin());
}

std::vector<std::string> presentOutcomes(const std::vector<UpdateRecordView>& records) {
    std::set<std::string> present;
    for (const UpdateRecordView& record : records) present.insert(record.outcome);
    std::vector<std::string> ordered(present.begin(), present.end());
    // The set delivers the names in alphabetical order, and the stable sort keeps that order among
    // the unknown outcomes, which all share one rank.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::string& a, const std::string& b) { return outcomeRank(a) < outcomeRank(b); });
    return ordered;
}

// outcomes must hold the outcome of every record, as the list from presentOutcomes does; otherwise
// the column found below would lie past the end of counts.
std::vector<DayCounts> countDays(const std::vector<UpdateRecordView>& records, const std::vector<std::string>& outcomes) {
    std::map<std::int64_t, std::vector<std::int64_t>> byDay;
    for (const UpdateRecordView& record : records) {
        if (!record.startMs) continue;
        auto& counts = byDay[dayOf(*record.startMs)];
        // Fills a new day with zeros and changes nothing on a day already seen.
        counts.resize(outcomes.size());
        const auto column = std::find(outcomes.begin(), outcomes.end(), record.outcome) - outcomes.begin();
        ++counts[static_cast<std::size_t>(column)];
    }
    std::vector<DayCounts> days;
    if (byDay.empty()) return days;
    const std::int64_t first = byDay.begin()->first, last = byDay.rbegin()->first;
    // The difference is one less than the number of days: day 0 to day 365 differ by 365 and are
    // drawn as 366 days, while day 0 to day 366 falls to the other branch.
    if (last - first < kMostDaysDrawn) {
        for (std::int64_t day = first; day <= last; ++day) {
            const auto it = byDay.find(day);
            days.push_back({utcDate(day), it != byDay.end() ? it->second : std::vector<std::int64_t>(outcomes.size())});
        }
    } else {
        for (const auto& [day, counts] : byDay) days.push_back({utcDate(day), counts});
    }
    return days;
}

std::vector<FailureClass> classifyFailures(const std::vector<UpdateRecordView>& records) {
    using Key = std::tuple<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>>;
    std::map<Key, FailureClass> classes;
    for (const UpdateRecordView& record : records) {
        // Unfinished updates are classed as well, although isFailureOutcome does not count them as
        // failures.
        if (!isFailureOutcome(record.outcome) && record.outcome != "unfinished") continue;
        FailureClass& failure = classes[Key{record.outcome, record.messageNumber, record.statusCode}];
        failure.outcome = record.outcome;
        failure.messageNumber = record.messageNumber;
        failure.statusCode = record.statusCode;
        ++failure.count;
        if (!record.message.empty()) failure.message = record.message;  // records are oldest first
    }
    std::vector<FailureClass> ordered;
    for (auto& [key, failure] : classes) ordered.push_back(std::move(failure));
    // Classes of equal count keep the map's order: by outcome, then message number, then status
    // code, a missing number before any present one.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const FailureClass& a, const FailureClass& b) { return a.count > b.count; });
    return ordered;
}

std::vector<UnitHistory> groupUnits(const std::vector<UpdateRecordView>& records) {
    std::map<std::string, UnitHistory> bySerial;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const UpdateRecordView& record = records[i];
        UnitHistory& unit = bySerial[record.unitSerial];
        unit.serial = record.unitSerial;
        unit.records.push_back(i);
        // What the unit ran after this update, or before it when the update did not say.
        const std::string& firmware = !record.firmwareAfter.empty() ? record.firmwareAfter : record.firmwareBefore;
        // A record that names no firmware leaves the version and time of an earlier record in
        // place.
        if (!firmware.empty()) {
            unit.lastFirmware = firmware;
            unit.lastFirmwareTime = record.time;
        }
        // Overwritten by every record, so the unit's last one decides: a later update that was not
        // stopped midway clears the flag.
        unit.partialImage = record.interruptedMidTransfer;
    }
    std::vector<UnitHistory> units;
    for (auto& [serial, unit] : bySerial) {
        if (!serial.empty()) units.push_back(std::move(unit));
    }
    // The empty serial sorts first in the map, so it is passed over above and appended here;
    // digestHistory relies on finding it at the back.
    if (const auto unknown = bySerial.find(""); unknown != bySerial.end()) units.push_back(std::move(unknown->second));
    return units;
}

}  // namespace

std::optional<std::int64_t> utcMilliseconds(std::string_view isoTime) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test stands before the first direct index. Twenty characters is the shortest
    // form, as in 2026-12-16T06:30:07Z.
    if (!digitsAt(isoTime, 0, 4, year) || isoTime.size() < 20 || isoTime[4] != '-' || !digitsAt(isoTime, 5, 2, month) ||
        isoTime[7] != '-' || !digitsAt(isoTime, 8, 2, day) || isoTime[10] != 'T' || !digitsAt(isoTime, 11, 2, hour) ||
        isoTime[13] != ':' || !digitsAt(isoTime, 14, 2, minute) || isoTime[16] != ':' || !digitsAt(isoTime, 17, 2, second)) {
        return std::nullopt;
    }
    // Second 60 is let through for leap seconds and comes out as second 0 of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::size_t at = 19;
    std::int64_t ms = 0;
    if (isoTime[at] == '.') {
        ++at;
        std::int64_t scale = 100;
        const std::size_t digitsFrom = at;
        while (at < isoTime.size() && isoTime[at] >= '0' && isoTime[at] <= '9') {
            // The scale runs 100, 10, 1 and then 0, so .5 gives 500, .123 gives 123, and digits
            // after the third add nothing.
            ms += (isoTime[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == digitsFrom) return std::nullopt;
    }
    // The length is compared first, so a text that ends after its fraction is turned down without
    // reading past its end. Nothing may follow the Z.
    if (at + 1 != isoTime.size() || isoTime[at] != 'Z') return std::nullopt;
    const std::int64_t days = history::daysFromCivil(year, month, day);
    // For example, 1970-01-02T00:00:01.5Z is day 1: 1440 minutes give 86400000, plus 1000 and 500
    // makes 86401500.
    return ((days * 24 + hour) * 60 + minute) * 60'000 + static_cast<std::int64_t>(second) * 1000 + ms;
}

std::string utcDate(std::int64_t day) {
    const history::CivilDate date = history::civilFromDays(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month, date.day);
    return text;
}

// The position in this list is the rank that outcomeRank returns, so reordering it reorders the
// report.
const std::vector<std::string>& knownOutcomes() {
    static const std::vector<std::string> outcomes{"success",     "failed",      "no-unit",     "several-units", "power",
                                                   "interrupted", "unfinished",  "bad-package", "skipped",
                                                   "older-package"};
    return outcomes;
}

// An outcome that is not known counts as a failure. The last branch of the count in digestHistory
// draws the same line, so both have to change together.
bool isFailureOutcome(std::string_view outcome) {
    return outcome != "success" && outcome != "skipped" && outcome != "unfinished";
}

UpdateRecordView readUpdateRecord(const history::UpdateRecord& record) {
    UpdateRecordView view;
    view.time = record.time;
    view.startMs = utcMilliseconds(view.time);
    view.unitSerial = record.unitSerial;
    view.station = record.station;
    view.package = record.package;
    view.outcome = record.outcome.empty() ? history::kOutcomeUnfinished : record.outcome;
    view.message = record.message;
    view.firmwareBefore = record.firmwareBefore;
    view.firmwareAfter = record.firmwareAfter;
    view.statusCode = record.statusCode;
    view.messageNumber = record.messageNumber;
    // An infinite or NaN duration is dropped here, so it cannot reach the chart's scale.
    if (view.outcome != history::kOutcomeUnfinished && std::isfinite(record.durationSeconds)) {
        view.durationSeconds = record.durationSeconds;
    }
    view.interruptedMidTransfer = record.interruptedMidTransfer;
    return view;
}

HistoryDigest digestHistory(const std::vector<history::UpdateRecord>& records) {
    std::vector<UpdateRecordView> views;
    views.reserve(records.size());
    for (const history::UpdateRecord& record : records) views.push_back(readUpdateRecord(record));
    return digestHistory(std::move(views));
}

HistoryDigest digestHistory(std::vector<UpdateRecordView> records) {
    HistoryDigest digest;
    digest.records = std::move(records);
    // Records with a time come before those without; two without a time compare as equal, so the
    // stable sort leaves them in their given order.
    const auto earlier = [](const UpdateRecordView& a, const UpdateRecordView& b) {
        if (a.startMs && b.startMs) return *a.startMs < *b.startMs;
        return a.startMs.has_value() && !b.startMs.has_value();
    };
    // Records read from the journals come in time order already.
    if (!std::is_sorted(digest.records.begin(), digest.records.end(), earlier)) {
        std::stable_sort(digest.records.begin(), digest.records.end(), earlier);
    }
    for (const UpdateRecordView& record : digest.records) {
        if (record.startMs) {
            if (digest.firstTime.empty()) digest.firstTime = record.time;
            digest.lastTime = record.time;
        }
        if (record.outcome == "success") {
            ++digest.successes;
        } else if (record.outcome == "skipped") {
            ++digest.skipped;
        } else if (record.outcome == "unfinished") {
            ++digest.unfinished;
        } else {
            ++digest.failures;
        }
    }
    digest.outcomes = presentOutcomes(digest.records);
    digest.days = countDays(digest.records, digest.outcomes);
    digest.failureClasses = classifyFailures(digest.records);
    digest.units = groupUnits(digest.records);
    // The unknown unit, if there is one, is the last entry: serials A, B and "" make two known
    // units.
    digest.knownUnits = digest.units.size() - (!digest.units.empty() && digest.units.back().serial.empty() ? 1 : 0);
    return digest;
}

}  // namespace qzn::cli
