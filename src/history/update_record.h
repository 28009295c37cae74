#pragma once
// One update as the history keeps it. A journal holds two lines per update with the same id: the start
// (outcome "unfinished", no end time) and the end, the whole record again. Readers keep the last line of
// an id, so an update that never ended reads "unfinished".
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <picojson.h>

namespace qzn::history {

inline constexpr int kRecordFormat = 1;
inline constexpr const char* kOutcomeUnfinished = "unfinished";

struct UpdateRecord {
    std::string id;
    std::string time;                    // start, UTC: "2026-12-16T06:30:07.123Z"
    std::optional<std::string> endTime;  // nothing while unfinished
    double durationSeconds = 0;
    std::string station;
    std::string user;
    std::string toolVersion;
    std::string program = "cli";  // "cli" or "dialog"
    std::string unitSerial;
    std::string device;
    std::string firmwareBefore;
    std::string bootLoaderBefore;
    std::string firmwareAfter;
    std::string bootLoaderAfter;
    std::string package;
    std::string controlFileSha256;
    std::string firmwareSha256;
    std::string bootLoaderSha256;
    std::string firmwareFile;
    std::string bootLoaderFile;
    std::string outcome = kOutcomeUnfinished;
    std::optional<std::int32_t> statusCode;
    std::optional<std::int32_t> messageNumber;
    std::string message;
    std::int64_t blocksSent = 0;
    std::int64_t retries = 0;
    std::int64_t lateAnswers = 0;
    std::int64_t leftoverAnswers = 0;
    std::int64_t noiseAnswers = 0;
    std::int64_t surplusAnswers = 0;
    bool bootLoaderRewritten = false;
    bool interruptedMidTransfer = false;
};

picojson::object recordJson(const UpdateRecord& record);

// The record's journal line: its JSON on one line, ending in "\n".
std::string journalLine(const UpdateRecord& record);

// The record a JSON object describes; fields missing or of another type keep their defaults.
UpdateRecord recordFromJson(const picojson::object& object);

// The fields of a record in their order, as the CSV header names them.
std::span<const char* const> recordFieldNames();

}  // namespace qzn::history
