#pragma once
// Reading the journals of a folder: every station's file, each update's last line, all merged by time.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <picojson.h>

namespace qzn::history {

// A line that is no whole record (a line torn by a power cut, or something else's text): skipped.
struct SkippedLine {
    std::filesystem::path file;
    std::size_t lineNumber = 0;  // from 1
};

struct JournalReading {
    std::vector<picojson::object> records;  // the last line of each id, ordered by "time"
    std::vector<SkippedLine> skipped;
    std::vector<std::string> unreadable;    // files that could not be read, with why
};

// Every *.jsonl file in folder. A folder that does not exist holds no records.
JournalReading readJournals(const std::filesystem::path& folder);

// The records of journal texts already read, as readJournals merges them (one text per file, named by
// files for the skipped lines).
JournalReading mergeJournals(const std::vector<std::string>& texts, const std::vector<std::filesystem::path>& files);

}  // namespace qzn::history
