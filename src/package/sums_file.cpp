/*
 * Reads and writes the text of a checksum file, without touching the disk. parseSumsFile cuts the
 * content into lines and gives each to parseLine, which checks the digest, the marker and then the
 * name through isPlainFileName; the first fault ends the parse. formatSumsFile goes the other way,
 * and describeSumsParseError turns a fault into text.
 */
#include "package/sums_file.h"

#include <algorithm>
#include <iterator>

namespace qzn {

namespace {

constexpr std::size_t kDigestLength = 64;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lowerHex(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

// One line without its line end, into entry; a fault when it is not a line of the format.
std::optional<SumsLineFault> parseLine(std::string_view line, SumsEntry& entry) {
    // The length is tested first, as the digit check may read up to 64 characters. A blank line
    // therefore fails here too.
    if (line.size() < kDigestLength || !std::all_of(line.begin(), line.begin() + kDigestLength, isHexDigit)) {
        return SumsLineFault::NotADigestLine;
    }
    const std::string_view rest = line.substr(kDigestLength);
    // A missing name is told apart before the marker test, which would otherwise report a bare
    // digest or a single blank after it as NotADigestLine.
    if (rest.empty() || rest == " " || rest == "  " || rest == " *") return SumsLineFault::NoName;
    if (rest.size() < 2 || rest[0] != ' ' || (rest[1] != ' ' && rest[1] != '*')) return SumsLineFault::NotADigestLine;
    entry.digest.clear();
    std::transform(line.begin(), line.begin() + kDigestLength, std::back_inserter(entry.digest), lowerHex);
    entry.binary = rest[1] == '*';
    entry.name = std::string(rest.substr(2));
    if (!isPlainFileName(entry.name)) return SumsLineFault::NameNotPlain;
    return std::nullopt;
}

}  // namespace

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character; as unsigned it is allowed.
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
    });
}

namespace {

// A refused name as a message shows it: its first 120 bytes (whole characters) and "...", its control
// characters as "?", so that a name of megabytes or of terminal commands is named, not echoed.
std::string shownName(std::string_view name) {
    constexpr std::size_t kShown = 120;
    // If a two-byte character spans bytes 119 and 120, the cut moves from 120 back to 119 so that
    // it is not split.
    std::size_t cut = std::min(name.size(), kShown);
    while (cut < name.size() && cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    std::string shown(name.substr(0, cut));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    if (cut < name.size()) shown += "...";
    return shown;
}

}  // namespace

SumsParse parseSumsFile(std::string_view content) {
    SumsParse parse;
    std::size_t number = 0;
    while (!content.empty()) {
        ++number;
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // A final line end leaves the content empty and so adds no line.
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        SumsEntry entry;
        entry.line = number;
        if (const auto fault = parseLine(line, entry)) {
            parse.error = SumsParseError{number, *fault, *fault == SumsLineFault::NameNotPlain ? shownName(entry.name) : ""};
            return parse;
        }
        parse.entries.push_back(std::move(entry));
    }
    return parse;
}

std::string formatSumsFile(std::vector<SumsEntry> entries) {
    // The list is a copy, so the caller's order stays. Names compare by byte value: "B" comes
    // before "a".
    std::sort(entries.begin(), entries.end(), [](const SumsEntry& a, const SumsEntry& b) { return a.name < b.name; });
    std::string text;
    // The binary flag is not written: two blanks go out whatever the entry held.
    for (const SumsEntry& entry : entries) text += entry.digest + "  " + entry.name + "\n";
    return text;
}

std::string describeSumsParseError(const SumsParseError& error) {
    const std::string where = "line " + std::to_string(error.line) + ": ";
    switch (error.fault) {
        case SumsLineFault::NotADigestLine: return where + "not 64 hex digits, two blanks (or a blank and *) and a name";
        case SumsLineFault::NoName: return where + "a digest without a file name";
        case SumsLineFault::NameNotPlain: return where + "\"" + error.name + "\" is not a file of the package folder";
    }
    return where;
}

}  // namespace qzn
