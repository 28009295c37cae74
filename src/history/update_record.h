#pragma once
// One update as the history keeps it. A journal holds two lines per update with the same id: the start
// (outcome "unfinished", no end time) and the end, the whole record again. Readers keep the last line of
// an id, so an update that never ended reads "unfinished".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <picojson.h>

#include "history/outcome.h"

namespace qzn::history {

inline constexpr int kRecordFormat = 1;
inline constexpr const char* kOutcomeUnfinished = outcomeName(Outcome::Unfinished);

struct UpdateRecord {
    int format = kRecordFormat;  // "record": the form of the line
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
    std::string signerKeyId;  // the trusted key that signed the package; "" when it was not signed by one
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
    // The SHA-256 of the line before this one in its station's file (journal_chain.h); "" in lines of
    // versions that did not chain them.
    std::string previousLineSha256;
    // Fields this version does not know (a later version's), kept as read so that nothing read is lost.
    picojson::object otherFields;
};

picojson::object recordJson(const UpdateRecord& record);

// The record's journal line: its JSON on one line, the names in the order of their bytes, ending in "\n".
std::string journalLine(const UpdateRecord& record);
void appendJournalLine(std::string& text, const UpdateRecord& record);

// The record a JSON object describes; fields missing or of another type keep their defaults, and names
// no field has go to otherFields.
UpdateRecord recordFromJson(const picojson::object& object);

// The record of one journal line (without its line end); nothing when the line is no whole JSON object.
std::optional<UpdateRecord> recordFromLine(std::string_view line);
// The same into a record that is read into again and again, its texts keeping their room; false (the
// record then holds nothing of use) when the line is no whole JSON object.
bool readRecordLine(std::string_view line, UpdateRecord& record);

}  // namespace qzn::history
