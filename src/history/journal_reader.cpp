#include "history/journal_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace qzn::history {

namespace {

const std::string& textField(const picojson::object& object, const char* name) {
    static const std::string none;
    const auto it = object.find(name);
    return it != object.end() && it->second.is<std::string>() ? it->second.get<std::string>() : none;
}

// Collects records by id: a later line of an id replaces the earlier one where it stood.
class RecordMerger {
public:
    void addText(std::string_view text, const std::filesystem::path& file, std::vector<SkippedLine>& skipped) {
        std::size_t lineNumber = 0;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
            if (!addLine(line)) skipped.push_back({file, lineNumber});
        }
    }

    std::vector<picojson::object> takeSortedByTime() {
        std::vector<std::size_t> order(m_records.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::vector<const std::string*> times;
        times.reserve(m_records.size());
        for (const picojson::object& record : m_records) times.push_back(&textField(record, "time"));
        std::stable_sort(order.begin(), order.end(), [&times](std::size_t a, std::size_t b) { return *times[a] < *times[b]; });
        std::vector<picojson::object> sorted;
        sorted.reserve(order.size());
        for (const std::size_t i : order) sorted.push_back(std::move(m_records[i]));
        return sorted;
    }

private:
    bool addLine(std::string_view line) {
        picojson::value value;
        std::string error;
        const char* end = picojson::parse(value, line.data(), line.data() + line.size(), &error);
        if (!error.empty() || !value.is<picojson::object>()) return false;
        if (std::string_view(end, static_cast<std::size_t>(line.data() + line.size() - end)).find_first_not_of(" \t") !=
            std::string_view::npos) {
            return false;
        }
        picojson::object& object = value.get<picojson::object>();
        const auto id = object.find("id");
        if (id == object.end() || !id->second.is<std::string>() || id->second.get<std::string>().empty()) return false;
        const auto [slot, added] = m_indexById.try_emplace(id->second.get<std::string>(), m_records.size());
        if (added) {
            m_records.push_back(std::move(object));
        } else {
            m_records[slot->second] = std::move(object);
        }
        return true;
    }

    std::vector<picojson::object> m_records;
    std::unordered_map<std::string, std::size_t> m_indexById;
};

}  // namespace

JournalReading mergeJournals(const std::vector<std::string>& texts, const std::vector<std::filesystem::path>& files) {
    JournalReading reading;
    RecordMerger merger;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        merger.addText(texts[i], i < files.size() ? files[i] : std::filesystem::path(), reading.skipped);
    }
    reading.records = merger.takeSortedByTime();
    return reading;
}

JournalReading readJournals(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    std::vector<std::string> unreadable;
    if (std::filesystem::is_directory(folder, ec)) {
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".jsonl" && it->is_regular_file(ec)) files.push_back(it->path());
        }
        if (ec) unreadable.push_back(folder.string() + ": " + ec.message());
    }
    // The same order every time, so that equal times keep one order.
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts;
    std::vector<std::filesystem::path> read;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        if (!in || !(text << in.rdbuf())) {
            // An empty file reads as a failed copy too; only a file that does not open is unreadable.
            if (!in.is_open()) unreadable.push_back(file.string() + ": cannot be opened");
            continue;
        }
        texts.push_back(std::move(text).str());
        read.push_back(file);
    }
    JournalReading reading = mergeJournals(texts, read);
    reading.unreadable = std::move(unreadable);
    return reading;
}

}  // namespace qzn::history
