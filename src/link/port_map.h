#pragma once
// The station's ports by name: the map file (`A1 = 1-1.2` lines, "#" comments, blank lines) that gives
// each place a unit can be plugged in a label for people, and the line that --learn prints for a place.
// A place is what the link tells of where a unit sits (the USB path of its tty on Linux, the port number
// or location on Windows); where it tells none, the device's path stands in as the key.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzn {

struct PortMapEntry {
    std::string label;  // "A1"
    std::string place;  // "1-1.2", or a device path
    int line = 0;       // 1-based line of the file
};

struct PortMapProblem {
    enum class Kind {
        Malformed,       // not "LABEL = PLACE" (no "=", several, an empty side, a place with blanks)
        Unnamed,         // the label is still the "?" that --learn writes
        DuplicateLabel,  // the label names another line's place too
        DuplicatePlace,  // the place has another line's label too
    };
    Kind kind = Kind::Malformed;
    int line = 0;
    int firstLine = 0;  // the duplicates: the line that had it first
    std::string text;   // the label or the place concerned; the line itself when malformed

    // "line 4: A3 names two places (first on line 2)", in English, for traces and tests.
    std::string describe() const;
};

class PortMap {
public:
    // The map of a file's text, with every problem found; a map with problems is not to be used.
    static PortMap parse(std::string_view text, std::vector<PortMapProblem>& problems);

    // The label of a place, or of a device path, when the map names it.
    std::optional<std::string> labelOf(const std::string& key) const;
    // What people see for a unit: the label of its place, else of its device, else the device itself.
    std::string labelFor(const std::string& place, const std::string& device) const;
    const std::vector<PortMapEntry>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<PortMapEntry> m_entries;
};

// The label --learn leaves for the operator to fill in; a map that still has it is refused.
inline constexpr std::string_view kUnnamedLabel = "?";

// The map's line for a unit seen at place (empty: the link tells none, and the device is the key), with
// the device as a comment so that the operator can tell which unit it was: "? = 1-1.4.4  # /dev/ttyACM0".
std::string learnLine(const std::string& place, const std::string& device);

}  // namespace qzn
