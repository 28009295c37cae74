#include "history/journal_reader.h"

#include "history/flat_json.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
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

// The records of one journal text. Only the last line of each id is read whole, which halves the work
// for journals of start and end lines; when that line is no whole record (torn), the one before it
// counts. An update's lines are all in its station's file, so each file is merged on its own and its
// text can go before the next is read.
class FileMerger {
public:
    FileMerger(std::string_view text, const std::filesystem::path& file, std::vector<SkippedLine>& skipped)
        : m_file(file), m_skipped(skipped) {
        std::size_t lineNumber = 0;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
            const Line seen{line, lineNumber};
            if (const std::string_view id = quickId(line); !id.empty()) {
                place(id, seen);
            } else if (std::optional<picojson::object> object = objectOf(line); object && hasId(*object)) {
                // Its id is known only now; kept beside the lines, as the lines themselves are.
                m_slowIds.push_back(object->at("id").get<std::string>());
                place(m_slowIds.back(), seen);
            } else {
                m_skipped.push_back({m_file, lineNumber});
            }
        }
    }

    // Every id's record, in the order the ids first appeared.
    void takeRecords(std::vector<picojson::object>& records) {
        for (const std::vector<Line>& lines : m_lines) {
            for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
                std::optional<picojson::object> object = objectOf(line->text);
                if (object && hasId(*object)) {
                    records.push_back(std::move(*object));
                    break;
                }
                m_skipped.push_back({m_file, line->number});
            }
        }
    }

    static bool hasId(const picojson::object& object) {
        const auto id = object.find("id");
        return id != object.end() && id->second.is<std::string>() && !id->second.get<std::string>().empty();
    }

private:
    struct Line {
        std::string_view text;
        std::size_t number = 0;
    };

    // The id of a journal line as the writer puts it ("id":"..." without escapes), found without
    // reading the line; empty when the line does not show it so.
    static std::string_view quickId(std::string_view line) {
        constexpr std::string_view kKey = "\"id\":\"";
        const std::size_t at = line.find(kKey);
        if (at == std::string_view::npos) return {};
        const std::size_t from = at + kKey.size();
        const std::size_t to = line.find_first_of("\"\\", from);
        if (to == std::string_view::npos || line[to] != '"') return {};
        return line.substr(from, to - from);
    }

    // The line's object: the quick reader for the flat lines the journal holds, the general one for
    // anything else that may still be a whole object.
    static std::optional<picojson::object> objectOf(std::string_view line) {
        if (std::optional<picojson::object> flat = readFlatObject(line)) return flat;
        picojson::value value;
        std::string error;
        const char* end = picojson::parse(value, line.data(), line.data() + line.size(), &error);
        if (!error.empty() || !value.is<picojson::object>()) return std::nullopt;
        if (std::string_view(end, static_cast<std::size_t>(line.data() + line.size() - end)).find_first_not_of(" \t") !=
            std::string_view::npos) {
            return std::nullopt;
        }
        return std::move(value.get<picojson::object>());
    }

    void place(std::string_view id, const Line& line) {
        const auto [slot, added] = m_indexById.try_emplace(id, m_lines.size());
        if (added) m_lines.emplace_back();
        m_lines[slot->second].push_back(line);
    }

    const std::filesystem::path& m_file;
    std::vector<SkippedLine>& m_skipped;
    std::deque<std::string> m_slowIds;  // ids read from lines that did not show them plainly; never moved
    std::vector<std::vector<Line>> m_lines;  // per id, in the order written
    std::unordered_map<std::string_view, std::size_t> m_indexById;
};

// The records of every file: where an id has records in several files (copies of one journal), the
// later file's counts. Then ordered by time.
std::vector<picojson::object> mergedByTime(std::vector<picojson::object> records) {
    std::unordered_map<std::string_view, std::size_t> lastById;
    lastById.reserve(records.size());
    std::vector<bool> kept(records.size(), true);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto [slot, added] = lastById.try_emplace(textField(records[i], "id"), i);
        if (!added) {
            kept[slot->second] = false;
            slot->second = i;
        }
    }
    std::vector<std::size_t> order;
    order.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (kept[i]) order.push_back(i);
    }
    std::vector<const std::string*> times;
    times.reserve(records.size());
    for (const picojson::object& record : records) times.push_back(&textField(record, "time"));
    std::stable_sort(order.begin(), order.end(), [&times](std::size_t a, std::size_t b) { return *times[a] < *times[b]; });
    std::vector<picojson::object> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) sorted.push_back(std::move(records[i]));
    return sorted;
}

void sortSkipped(std::vector<SkippedLine>& skipped) {
    std::sort(skipped.begin(), skipped.end(), [](const SkippedLine& a, const SkippedLine& b) {
        return a.file != b.file ? a.file < b.file : a.lineNumber < b.lineNumber;
    });
}

// A file's whole content, read at its size: one allocation, no copying as a stream grows.
std::optional<std::string> fileContent(const std::filesystem::path& file, std::string& why) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in.is_open()) {
        why = "cannot be opened";
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    in.seekg(0);
    if (size > 0 && !in.read(text.data(), size)) {
        why = "cannot be read";
        return std::nullopt;
    }
    return text;
}

}  // namespace

JournalReading mergeJournals(const std::vector<std::string>& texts, const std::vector<std::filesystem::path>& files) {
    JournalReading reading;
    std::vector<picojson::object> records;
    const std::filesystem::path none;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        FileMerger(texts[i], i < files.size() ? files[i] : none, reading.skipped).takeRecords(records);
    }
    sortSkipped(reading.skipped);
    reading.records = mergedByTime(std::move(records));
    return reading;
}

JournalReading readJournals(const std::filesystem::path& folder) {
    JournalReading reading;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".jsonl" && it->is_regular_file(ec)) files.push_back(it->path());
        }
        if (ec) reading.unreadable.push_back(folder.string() + ": " + ec.message());
    }
    // The same order every time, so that equal times keep one order.
    std::sort(files.begin(), files.end());
    std::vector<picojson::object> records;
    for (const std::filesystem::path& file : files) {
        std::string why;
        const std::optional<std::string> text = fileContent(file, why);
        if (!text) {
            reading.unreadable.push_back(file.string() + ": " + why);
            continue;
        }
        FileMerger(*text, file, reading.skipped).takeRecords(records);
    }
    sortSkipped(reading.skipped);
    reading.records = mergedByTime(std::move(records));
    return reading;
}

}  // namespace qzn::history
