/*
 * Parses the text of a port map into label and place pairs, looks labels up again, and writes the
 * line that a newly seen unit gets. Parsing does not stop at a bad line: it records a problem with
 * its line number and goes on, so one run reports them together. Only lines without a problem
 * become entries, and the lookups search those entries in file order.
 */
#include "link/port_map.h"

#include <algorithm>

namespace qzn {

namespace {

// The carriage return is included so that files with Windows line ends parse like the others.
constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The result is a view into the caller's text and lives no longer than it. For "  A1 " the first
// kept index is 2 and the last 3, so 3 - 2 + 1 = 2 characters remain.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string PortMapProblem::describe() const {
    const std::string at = "line " + std::to_string(line) + ": ";
    switch (kind) {
        case Kind::Malformed:
            return at + "not LABEL = PLACE: " + text;
        case Kind::Unnamed:
            return at + "the place " + text + " has no label yet";
        case Kind::DuplicateLabel:
            return at + text + " names two places (first on line " + std::to_string(firstLine) + ")";
        case Kind::DuplicatePlace:
            return at + text + " has two labels (first on line " + std::to_string(firstLine) + ")";
    }
    // Reached only if kind holds a value outside the enumeration.
    return at;
}

PortMap PortMap::parse(std::string_view text, std::vector<PortMapProblem>& problems) {
    PortMap map;
    // Left in place, the mark would become part of the first label.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    int number = 0;
    // With "A=1\nB=2" (7 characters) the line ends are 3 and 7, so at becomes 4 and then 8, which
    // ends the loop. Empty text, or a final newline, yields one empty line that is skipped below.
    for (std::size_t at = 0; at <= text.size();) {
        ++number;
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Taken before the comment is cut off, so a malformed line is quoted as the user wrote it.
        const std::string_view whole = trimmed(line);
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const auto equals = line.find('=');
        const std::string_view label = trimmed(line.substr(0, equals));
        const std::string_view place = equals == std::string_view::npos ? std::string_view() : trimmed(line.substr(equals + 1));
        // Blanks are refused inside a place but allowed inside a label: "Bench 1 = 1-1.2" is
        // accepted.
        if (equals == std::string_view::npos || line.find('=', equals + 1) != std::string_view::npos || label.empty() ||
            place.empty() || place.find_first_of(kBlanks) != std::string_view::npos) {
            problems.push_back({PortMapProblem::Kind::Malformed, number, 0, std::string(whole)});
            continue;
        }
        // Checked before the duplicates, so several lines still labelled "?" are each reported as
        // unnamed and not as clashing with one another.
        if (label == kUnnamedLabel) {
            problems.push_back({PortMapProblem::Kind::Unnamed, number, 0, std::string(place)});
            continue;
        }
        const auto sameLabel = std::find_if(map.m_entries.begin(), map.m_entries.end(),
                                            [&](const PortMapEntry& e) { return e.label == label; });
        const auto samePlace = std::find_if(map.m_entries.begin(), map.m_entries.end(),
                                            [&](const PortMapEntry& e) { return e.place == place; });
        // One line can cause both problems, as an exact repeat does. A rejected line is not
        // stored, so firstLine refers to an accepted entry.
        if (sameLabel != map.m_entries.end()) {
            problems.push_back({PortMapProblem::Kind::DuplicateLabel, number, sameLabel->line, std::string(label)});
        }
        if (samePlace != map.m_entries.end()) {
            problems.push_back({PortMapProblem::Kind::DuplicatePlace, number, samePlace->line, std::string(place)});
        }
        if (sameLabel == map.m_entries.end() && samePlace == map.m_entries.end()) {
            map.m_entries.push_back({std::string(label), std::string(place), number});
        }
    }
    return map;
}

std::optional<std::string> PortMap::labelOf(const std::string& key) const {
    if (key.empty()) return std::nullopt;
    for (const PortMapEntry& entry : m_entries) {
        if (entry.place == key) return entry.label;
    }
    return std::nullopt;
}

// The place comes first because it stays the same when the system gives the device another name.
std::string PortMap::labelFor(const std::string& place, const std::string& device) const {
    if (auto label = labelOf(place)) return *label;
    if (auto label = labelOf(device)) return *label;
    return device;
}

std::string learnLine(const std::string& place, const std::string& device) {
    // Without a place the device is already the key, so no comment is added: "? = /dev/ttyACM0".
    std::string line = std::string(kUnnamedLabel) + " = " + (place.empty() ? device : place);
    if (!place.empty() && !device.empty()) line += "  # " + device;
    return line;
}

}  // namespace qzn
