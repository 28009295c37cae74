#pragma once
// What the HTML history report shows, worked out from the update records of the journal:
// the counts per day and outcome, the failure classes, the duration of each finished update, and the
// records unit by unit with each unit's last known firmware. A time that does not read, or an outcome
// that is not there, reads as unknown, so that one odd record from a shared folder cannot stop a report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/update_record.h"

namespace qzn::cli {

struct UpdateRecordView {
    std::string time;  // as recorded: "2026-12-16T06:30:07.123Z"
    std::optional<std::int64_t> startMs;  // time in milliseconds since 1970-01-01 UTC, when it reads
    std::string unitSerial;
    std::string station;
    std::string package;
    std::string outcome;  // "unfinished" when the record has none
    std::string message;
    std::string firmwareBefore;
    std::string firmwareAfter;
    std::optional<std::int64_t> statusCode;
    std::optional<std::int64_t> messageNumber;
    std::optional<double> durationSeconds;  // only for a finished update
    bool interruptedMidTransfer = false;
};

UpdateRecordView readUpdateRecord(const history::UpdateRecord& record);

// "2026-12-16T06:30:07.123Z" (the fraction optional) in milliseconds since 1970-01-01 UTC.
std::optional<std::int64_t> utcMilliseconds(std::string_view isoTime);
// The UTC date "YYYY-MM-DD" of a day counted from 1970-01-01.
std::string utcDate(std::int64_t day);

// Every outcome a record may have, in the order the report shows them.
const std::vector<std::string>& knownOutcomes();
// An update that went wrong: neither a success, nor a unit left alone, nor one still open.
bool isFailureOutcome(std::string_view outcome);

struct DayCounts {
    std::string date;                 // "YYYY-MM-DD", UTC
    std::vector<std::int64_t> counts;  // per outcome of HistoryDigest::outcomes
};

// Failures that share their outcome, message number and status code.
struct FailureClass {
    std::string outcome;
    std::optional<std::int64_t> messageNumber;
    std::optional<std::int64_t> statusCode;
    std::int64_t count = 0;
    std::string message;  // the latest message of the class
};

struct UnitHistory {
    std::string serial;  // "" for the records whose unit is unknown
    std::string lastFirmware;  // "" when no record tells it
    std::string lastFirmwareTime;
    // The latest update of the unit was stopped while a transfer ran: the unit holds a partial image.
    bool partialImage = false;
    std::vector<std::size_t> records;  // into HistoryDigest::records, oldest first
};

struct HistoryDigest {
    std::vector<UpdateRecordView> records;  // by start time, oldest first; those without a time last
    std::string firstTime, lastTime;         // of the records with a time
    std::int64_t successes = 0, failures = 0, unfinished = 0, skipped = 0;
    std::vector<std::string> outcomes;  // those present: known ones in their order, then others by name
    // Every day from the first to the last (only the days with records when they span more than a year).
    std::vector<DayCounts> days;
    std::vector<FailureClass> failureClasses;  // the largest first
    std::vector<UnitHistory> units;            // by serial, the unknown unit last
    std::size_t knownUnits = 0;                // units with a serial
    // Whether the journals' lines are as they were written, in a sentence for the page's head; no sentence
    // when they were not checked.
    bool recordsVerified = false;
    std::wstring verification;
};

HistoryDigest digestHistory(const std::vector<history::UpdateRecord>& records);
// The same of the records' views, in any order.
HistoryDigest digestHistory(std::vector<UpdateRecordView> records);

}  // namespace qzn::cli
