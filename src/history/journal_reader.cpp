#include "history/journal_reader.h"

#include "history/flat_json.h"

#include <algorithm>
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

// Collects records by id. Only the last line of each id is read whole, which halves the work for
// journals of start and end lines; when that line is no whole record (torn), the one before it counts.
class RecordMerger {
public:
    void addText(std::string_view text, const std::filesystem::path& file, std::vector<SkippedLine>& skipped) {
        m_files.push_back(file);
        const std::size_t fileIndex = m_files.size() - 1;
        std::size_t lineNumber = 0;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
            const Line seen{line, fileIndex, lineNumber};
            if (const std::string_view id = quickId(line); !id.empty()) {
                place(std::string(id), seen);
            } else if (std::optional<picojson::object> object = objectOf(line); object && hasId(*object)) {
                // Its id is known only now; the line is read again at the end, as every other is.
                place(object->at("id").get<std::string>(), seen);
            } else {
                skipped.push_back({file, lineNumber});
            }
        }
    }

    std::vector<picojson::object> takeSortedByTime(std::vector<SkippedLine>& skipped) {
        std::vector<picojson::object> records;
        records.reserve(m_lines.size());
        for (const std::vector<Line>& lines : m_lines) {
            for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
                std::optional<picojson::object> object = objectOf(line->text);
                if (object && hasId(*object)) {
                    records.push_back(std::move(*object));
                    break;
                }
                skipped.push_back({m_files[line->file], line->number});
            }
        }
        std::sort(skipped.begin(), skipped.end(), [](const SkippedLine& a, const SkippedLine& b) {
            return a.file != b.file ? a.file < b.file : a.lineNumber < b.lineNumber;
        });
        std::vector<std::size_t> order(records.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::vector<const std::string*> times;
        times.reserve(records.size());
        for (const picojson::object& record : records) times.push_back(&textField(record, "time"));
        std::stable_sort(order.begin(), order.end(), [&times](std::size_t a, std::size_t b) { return *times[a] < *times[b]; });
        std::vector<picojson::object> sorted;
        sorted.reserve(order.size());
        for (const std::size_t i : order) sorted.push_back(std::move(records[i]));
        return sorted;
    }

private:
    struct Line {
        std::string_view text;
        std::size_t file = 0;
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

    static bool hasId(const picojson::object& object) {
        const auto id = object.find("id");
        return id != object.end() && id->second.is<std::string>() && !id->second.get<std::string>().empty();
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

    void place(std::string id, const Line& line) {
        const auto [slot, added] = m_indexById.try_emplace(std::move(id), m_lines.size());
        if (added) m_lines.emplace_back();
        m_lines[slot->second].push_back(line);
    }

    std::vector<std::filesystem::path> m_files;
    std::vector<std::vector<Line>> m_lines;  // per id, in the order written
    std::unordered_map<std::string, std::size_t> m_indexById;
};

}  // namespace

JournalReading mergeJournals(const std::vector<std::string>& texts, const std::vector<std::filesystem::path>& files) {
    JournalReading reading;
    RecordMerger merger;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        merger.addText(texts[i], i < files.size() ? files[i] : std::filesystem::path(), reading.skipped);
    }
    reading.records = merger.takeSortedByTime(reading.skipped);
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
        // Read whole at its size: one allocation, no copying as a stream grows.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in.is_open()) {
            unreadable.push_back(file.string() + ": cannot be opened");
            continue;
        }
        const std::streamoff size = in.tellg();
        std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        in.seekg(0);
        if (size > 0 && !in.read(text.data(), size)) {
            unreadable.push_back(file.string() + ": cannot be read");
            continue;
        }
        texts.push_back(std::move(text));
        read.push_back(file);
    }
    JournalReading reading = mergeJournals(texts, read);
    reading.unreadable = std::move(unreadable);
    return reading;
}

}  // namespace qzn::history
