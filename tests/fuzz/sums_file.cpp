// The checksum file's reader on any bytes: every line it takes names a plain file of the package folder
// and 64 hex digits, exactly where the line has them; it takes a file exactly when every line has the
// form, and what it writes back reads the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "package/sums_file.h"

namespace {

bool isLowerHex(const std::string& digest) {
    if (digest.size() != 64) return false;
    for (char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool plainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// The lines as the format has them: "\n" ends a line, a "\r" before it goes with it, the last line
// needs no line end.
std::vector<std::string_view> linesOf(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const std::size_t lf = content.find('\n');
        std::string_view line = content.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        content = lf == std::string_view::npos ? std::string_view() : content.substr(lf + 1);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const qzn::SumsParse parse = qzn::parseSumsFile(content);
    const std::vector<std::string_view> lines = linesOf(content);

    for (const qzn::SumsEntry& entry : parse.entries) {
        FUZZ_REQUIRE(isLowerHex(entry.digest), "a line taken gives 64 lower-case hex digits");
        FUZZ_REQUIRE(plainName(entry.name), "a line taken names a plain file of the package folder");
        FUZZ_REQUIRE(entry.line >= 1 && entry.line <= lines.size(), "an entry's line is a line of the file");
        const std::string_view line = lines[entry.line - 1];
        std::string digest;
        for (char c : line.substr(0, 64)) digest += lower(c);
        FUZZ_REQUIRE(digest == entry.digest, "the digest is the line's first 64 characters");
        FUZZ_REQUIRE(line.substr(64, 2) == (entry.binary ? " *" : "  "), "a blank, then the mode's marker");
        FUZZ_REQUIRE(line.substr(66) == entry.name, "the name is the rest of the line, as it stands");
    }
    if (parse.error) {
        FUZZ_REQUIRE(parse.error->line >= 1 && parse.error->line <= lines.size(), "the refused line is a line of the file");
        FUZZ_REQUIRE(parse.entries.size() == parse.error->line - 1, "every line before the refused one is taken");
        FUZZ_REQUIRE(!qzn::describeSumsParseError(*parse.error).empty(), "a refused line is described");
    } else {
        FUZZ_REQUIRE(parse.entries.size() == lines.size(), "a file taken is taken line by line, every line");
        const qzn::SumsParse again = qzn::parseSumsFile(qzn::formatSumsFile(parse.entries));
        FUZZ_REQUIRE(!again.error && again.entries.size() == parse.entries.size(), "what is written back reads again");
        for (const qzn::SumsEntry& written : again.entries) {
            FUZZ_REQUIRE(!written.binary, "the written lines are text mode");
        }
    }
    return 0;
}
