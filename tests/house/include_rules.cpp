/*
 * Judges the quoted includes of a source tree against a table of allowed arrows between rooms. The
 * table is read from text and can be searched depth first for a circle, while a separate scan
 * collects the includes in order of file and line. The judging step turns the including file and
 * the target into rooms by their longest matching name, then looks the pair up in the table. It
 * works on path text alone, so the scan's base must be the folder that the table's room names
 * start from.
 */
#include "house/include_rules.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace qzn::house {

namespace fs = std::filesystem;

ArrowTable readArrowTable(std::istream& in) {
    ArrowTable table;
    // Arrows wait here with their line numbers, because a room may be pointed at before its own
    // line has been read.
    std::vector<std::pair<int, std::string>> targets;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string room;
        if (!(words >> room)) continue;
        // The colon must touch the name: "a :" is refused, and so is a lone ":", which would leave
        // an empty name.
        if (room.size() < 2 || room.back() != ':') {
            throw std::runtime_error("line " + std::to_string(number) + ": no \"room:\" at its start");
        }
        room.pop_back();
        if (table.count(room) != 0) throw std::runtime_error("line " + std::to_string(number) + ": " + room + " twice");
        // The lookup creates the entry, so a room without arrows, such as "platform:", is still
        // known to the table.
        std::set<std::string>& allowed = table[room];
        for (std::string other; words >> other;) {
            allowed.insert(other);
            targets.emplace_back(number, other);
        }
    }
    for (const auto& [number, other] : targets) {
        if (table.count(other) == 0) {
            throw std::runtime_error("line " + std::to_string(number) + ": " + other + " is no room of the table");
        }
    }
    return table;
}

std::vector<std::string> findCircle(const ArrowTable& table) {
    enum class Mark { Open, Done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::vector<std::string> circle;
    // Open marks a room on the current path, Done one whose arrows were followed without meeting a
    // circle. Meeting an Open room closes a circle; a Done room need not be searched again.
    const std::function<bool(const std::string&)> visit = [&](const std::string& room) {
        const auto mark = marks.find(room);
        if (mark != marks.end()) {
            if (mark->second == Mark::Done) return false;
            // Rooms that only led to the circle are cut off: with the path a, b, c and an arrow
            // from c to b, the result is b, c, b.
            auto start = std::find(path.begin(), path.end(), room);
            circle.assign(start, path.end());
            circle.push_back(room);
            return true;
        }
        marks[room] = Mark::Open;
        path.push_back(room);
        // at() throws for a room without an entry; readArrowTable has already refused such arrows.
        for (const std::string& other : table.at(room)) {
            if (other != room && visit(other)) return true;
        }
        path.pop_back();
        marks[room] = Mark::Done;
        return false;
    };
    for (const auto& entry : table) {
        if (visit(entry.first)) return circle;
    }
    return {};
}

std::vector<Include> scanIncludes(const fs::path& base, const fs::path& folder) {
    static const std::regex includeLine(R"re(^\s*#\s*include\s+"([^"]+)")re");
    static const std::set<std::string> sourceKinds{".h", ".hpp", ".cpp", ".def", ".rc", ".inc"};
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && sourceKinds.count(entry.path().extension().string()) != 0) {
            files.push_back(entry.path());
        }
    }
    // A directory is walked in no set order; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<Include> includes;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        // generic_string writes '/' on every platform, which is the separator roomOf looks for.
        const std::string name = file.lexically_relative(base).generic_string();
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (std::regex_search(line, match, includeLine)) includes.push_back({name, number, match[1].str()});
        }
    }
    return includes;
}

std::string roomOf(const ArrowTable& table, const std::string& path) {
    std::string best;
    for (const auto& entry : table) {
        const std::string& room = entry.first;
        // The '/' after the name keeps cli/view from matching cli/viewer/a.h, and equality lets a
        // single file be a room. The size test comes first so that the index stays inside the
        // path.
        const bool starts = path == room || (path.size() > room.size() && path.compare(0, room.size(), room) == 0 &&
                                             path[room.size()] == '/');
        if (starts && room.size() > best.size()) best = room;
    }
    return best;
}

std::vector<std::string> wrongArrows(const ArrowTable& table, const std::vector<Include>& includes) {
    std::vector<std::string> wrong;
    for (const Include& include : includes) {
        const std::string where = include.file + ":" + std::to_string(include.line) + ": ";
        const std::string from = roomOf(table, include.file);
        if (from.empty()) {
            wrong.push_back(where + "the file is in no room of the table");
            continue;
        }
        // This comes after the file's own room is checked, so a file in no room is reported even
        // when it includes only neighbours.
        if (include.target.find('/') == std::string::npos) continue;
        const std::string to = roomOf(table, include.target);
        if (to == from) continue;
        if (to.empty()) {
            wrong.push_back(where + from + " includes " + include.target + ", which is in no room of the table");
        } else if (table.at(from).count(to) == 0) {
            wrong.push_back(where + from + " includes " + include.target + " (" + to + "), which it may not");
        }
    }
    return wrong;
}

}  // namespace qzn::house
