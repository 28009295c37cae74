// The history's reading of journal folders on any bytes: nothing it reads stops it; what it gives is
// each record in time order, every record whole, valid UTF-8 and the same however the texts are
// read in pieces and parted out to the cores; the lines it skips are lines of their files; and the
// journal's quick line reader agrees with the general JSON reader on every line it takes. Each input is
// also read with its first line stretched to about the longest a record may be, so that lines of every
// length meet the reader's limit.
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <picojson.h>

#include "fuzz/fuzz_check.h"
#include "history/flat_json.h"
#include "history/journal_reader.h"
#include "history/update_record.h"
#include "history/utf8_repair.h"

namespace {

using qzn::history::JournalSet;
using qzn::history::UpdateRecord;

std::size_t lineCount(std::string_view text) {
    std::size_t lines = 0;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        ++lines;
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    return lines;
}

struct Seen {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::size_t>> skipped;
};

Seen readAll(const std::vector<std::string_view>& texts, const std::vector<std::filesystem::path>& files, std::size_t partBytes) {
    const JournalSet set = JournalSet::ofTexts(texts, files, {}, partBytes);
    Seen seen;
    std::string lastTime;
    set.forEach([&](const UpdateRecord& record) {
        FUZZ_REQUIRE(!record.id.empty(), "every update has an id");
        FUZZ_REQUIRE(seen.lines.empty() || lastTime <= record.time, "updates in time order");
        lastTime = record.time;
        const std::string line = qzn::history::journalLine(record);
        FUZZ_REQUIRE(qzn::history::isValidUtf8(line), "every record valid UTF-8");
        const std::optional<UpdateRecord> again = qzn::history::recordFromLine(std::string_view(line).substr(0, line.size() - 1));
        FUZZ_REQUIRE(again && qzn::history::journalLine(*again) == line, "a record written reads back the same");
        seen.lines.push_back(line);
    });
    FUZZ_REQUIRE(seen.lines.size() == set.size(), "every update read again");
    for (const auto& skipped : set.skipped()) {
        std::size_t file = 0;
        while (file < files.size() && files[file] != skipped.file) ++file;
        FUZZ_REQUIRE(file < files.size(), "a skipped line is in a file read");
        FUZZ_REQUIRE(skipped.lineNumber >= 1 && skipped.lineNumber <= lineCount(texts[file]), "a skipped line is a line of its file");
        seen.skipped.push_back({skipped.file.string(), skipped.lineNumber});
    }
    return seen;
}

// Where the quick reader takes a line, the general reader takes it too, and both make the same record.
void quickAgreesWithGeneral(std::string_view text) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!qzn::history::readFlatObject(line, [](std::string_view, const qzn::history::FlatValue&) {})) continue;
        picojson::value value;
        std::string error;
        try {
            picojson::parse(value, line.data(), line.data() + line.size(), &error);
        } catch (const std::exception&) {
            FUZZ_REQUIRE(false, "the general reader takes a line the quick one takes");
        }
        FUZZ_REQUIRE(error.empty() && value.is<picojson::object>(), "the general reader takes a line the quick one takes");
        const std::optional<UpdateRecord> quick = qzn::history::recordFromLine(line);
        FUZZ_REQUIRE(quick.has_value(), "a flat object is a record");
        FUZZ_REQUIRE(qzn::history::journalLine(*quick) ==
                         qzn::history::journalLine(qzn::history::recordFromJson(value.get<picojson::object>())),
                     "both readers make the same record");
    }
}

}  // namespace

// The input: up to three journal texts parted by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> texts;
    std::vector<std::filesystem::path> files;
    std::string_view rest = input;
    for (int file = 0; file < 3; ++file) {
        const std::size_t end = file < 2 ? rest.find('\0') : std::string_view::npos;
        texts.push_back(rest.substr(0, end));
        files.push_back("station-" + std::to_string(file) + ".jsonl");
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    for (const std::string_view text : texts) quickAgreesWithGeneral(text);
    const Seen whole = readAll(texts, files, 0);
    const Seen parted = readAll(texts, files, 1 + size % 97);
    FUZZ_REQUIRE(whole.lines == parted.lines, "the same records however the texts are parted out");
    FUZZ_REQUIRE(whole.skipped == parted.skipped, "the same lines skipped however the texts are parted out");

    // The first line padded with blanks before its end to one byte short of the limit, to it, or past it.
    const std::string_view first = texts[0].substr(0, texts[0].find('\n'));
    if (first.size() < qzn::history::kLongestLine) {
        const std::size_t length = qzn::history::kLongestLine - 1 + size % 3;
        std::string stretched(first);
        const std::size_t brace = stretched.rfind('}');
        stretched.insert(brace == std::string::npos ? stretched.size() : brace, length - first.size(), ' ');
        stretched += texts[0].substr(first.size());
        std::vector<std::string_view> long_texts = texts;
        long_texts[0] = stretched;
        const Seen longWhole = readAll(long_texts, files, 0);
        const Seen longParted = readAll(long_texts, files, 4093);
        FUZZ_REQUIRE(longWhole.lines == longParted.lines, "the same records of a long line however it is read");
        FUZZ_REQUIRE(longWhole.skipped == longParted.skipped, "the same long lines skipped however they are read");
    }
    return 0;
}
