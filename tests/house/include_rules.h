#pragma once
// The direction of includes between the rooms of the house: the table of allowed arrows, the includes
// that a tree of sources makes, and the includes that go against the table.
#include <filesystem>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qzn::house {

// Each room and the rooms it may include (itself always).
using ArrowTable = std::map<std::string, std::set<std::string>>;

// Reads "room: other other ..." lines; '#' starts a comment. Throws std::runtime_error on a line that is
// not one, on a room named twice, and on an arrow to a room that the table does not name.
ArrowTable readArrowTable(std::istream& in);

// The rooms of a circle of arrows (the first one met, its first room repeated at its end), or nothing.
std::vector<std::string> findCircle(const ArrowTable& table);

struct Include {
    std::string file;    // the including file, relative to the folder its includes are relative to
    int line = 0;
    std::string target;  // as written between the quotes
};

// Every `#include "..."` of the sources under folder (C++, definition and resource files), the file named
// relative to base.
std::vector<Include> scanIncludes(const std::filesystem::path& base, const std::filesystem::path& folder);

// The room of a path: the table's longest room name that the path starts with, whole components only.
std::string roomOf(const ArrowTable& table, const std::string& path);

// One line per include that the table does not allow: "file:line: room includes target (other room)".
// A file in no room of the table is one too. A target without a folder is the including file's neighbour.
std::vector<std::string> wrongArrows(const ArrowTable& table, const std::vector<Include>& includes);

}  // namespace qzn::house
