#include "history/journal_reader.h"

#include <algorithm>
#include <deque>
#include <future>
#include <optional>
#include <unordered_map>

#include "history/journal_file.h"
#include "history/parallel_blocks.h"
#include "history/record_time.h"
#include "history/utf8_repair.h"

namespace qzn::history {

namespace {

constexpr std::size_t kBlock = 2048;                // updates read together on one core
constexpr std::size_t kPieceBytes = 4 * 1024 * 1024;  // read at once for each core
// The most of a line that is kept while its end is awaited: the longest record, and room for a
// byte-order mark and a carriage return, which the line's reading takes off before it measures it.
constexpr std::size_t kLongestCarried = kLongestLine + 4;

// What one line of a journal is.
struct LineResult {
    std::size_t number = 0;  // within its piece, from 1
    bool record = false;
    bool replaced = false;   // bytes that are not UTF-8 replaced
    LineFault fault = LineFault::NotRecord;
    JournalSet::Update update;
};

// Reads a piece of whole lines (without the last line end). firstLine: the piece starts the file.
std::vector<LineResult> readLines(std::string_view text, bool firstLine, const RecordTest& keep) {
    std::vector<LineResult> results;
    UpdateRecord scratch;
    std::size_t number = 0;
    std::string repaired;
    for (bool more = true; more;) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        more = end != std::string_view::npos;
        if (more) text.remove_prefix(end + 1);
        ++number;
        if (firstLine && number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        LineResult& result = results.emplace_back();
        result.number = number;
        if (line.size() > kLongestLine) {
            result.fault = LineFault::TooLong;
            continue;
        }
        // A record names its id: a line that shows no "id", nor an escape that could spell it, is none,
        // found without reading it (a file of junk is mostly such lines).
        if (line.find("\"id\"") == std::string_view::npos && line.find("\\u") == std::string_view::npos) continue;
        if (!isValidUtf8(line)) {
            repaired = replaceInvalidUtf8(line);
            line = repaired;
            result.replaced = true;
        }
        if (!readRecordLine(line, scratch) || scratch.id.empty()) continue;
        const std::optional<std::int64_t> instant = recordInstant(scratch.time);
        if (!instant) {
            result.fault = LineFault::BadTime;
            continue;
        }
        result.record = true;
        JournalSet::Update& update = result.update;
        update.passes = !keep || keep(scratch);
        if (update.passes) update.line.assign(line);
        update.id = std::move(scratch.id);
        update.station = std::move(scratch.station);
        update.instant = *instant;
        update.lineHash = std::hash<std::string_view>()(line);
    }
    return results;
}

// A list of at most kListedPerFile lines of a file, and the count of the rest.
void note(std::vector<SkippedLine>& listed, std::size_t& listedOfFile, std::size_t& more, const std::filesystem::path& file,
          std::size_t number, LineFault fault) {
    if (listedOfFile < kListedPerFile) {
        listed.push_back({file, number, fault});
        ++listedOfFile;
    } else {
        ++more;
    }
}

}  // namespace

// The reading of one file after another, each a piece at a time.
class JournalSet::Reading {
public:
    Reading(JournalSet& set, const RecordTest& keep, std::size_t partBytes)
        : m_set(set), m_keep(keep), m_readBytes(partBytes ? partBytes : kPieceBytes * coresToUse()),
          m_pieceBytes(partBytes ? std::max<std::size_t>(partBytes / coresToUse(), 1) : kPieceBytes) {}

    using Source = std::function<std::optional<std::size_t>(char* buffer, std::size_t size, std::string& why)>;

    // size: the bytes the file has, so that a small one takes no more room than it needs.
    void file(const std::filesystem::path& name, std::uint64_t size, const Source& source) {
        m_file = static_cast<std::uint32_t>(m_set.m_files.size());
        m_set.m_files.push_back(name);
        m_slots.clear();
        m_lines = 0;
        m_skippedListed = m_replacedListed = m_skippedMore = m_replacedMore = 0;
        // What is read goes into block, then after the line begun in the block before (kept in buffer).
        std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(m_readBytes, size + 1)));
        std::string buffer;
        bool overLong = false;  // within a line past kLongestLine, whose bytes are not kept
        std::string why;
        for (;;) {
            const std::optional<std::size_t> got = source(block.data(), block.size(), why);
            if (!got) {
                m_set.m_unreadable.push_back(name.string() + ": " + why);
                break;
            }
            if (*got == 0) break;
            std::string_view fresh(block.data(), *got);
            if (overLong) {
                const std::size_t end = fresh.find('\n');
                if (end == std::string_view::npos) continue;
                overLong = false;
                skip(++m_lines, LineFault::TooLong);
                fresh.remove_prefix(end + 1);
            }
            const std::size_t last = fresh.rfind('\n');
            if (last == std::string_view::npos) {
                // No line ends here: the line goes on, unless it is longer than any record.
                if (buffer.size() + fresh.size() > kLongestCarried) {
                    overLong = true;
                    buffer.clear();
                } else {
                    buffer.append(fresh);
                }
                continue;
            }
            // The line begun before ends at the first line end; the whole lines after it are read where
            // they lie.
            std::size_t start = 0;
            if (!buffer.empty()) {
                const std::size_t first = fresh.find('\n');
                if (buffer.size() + first > kLongestCarried) {
                    skip(++m_lines, LineFault::TooLong);
                } else {
                    buffer.append(fresh.substr(0, first));
                    lines(buffer);
                }
                buffer.clear();
                start = first + 1;
            }
            if (start <= last) lines(fresh.substr(start, last - start));
            const std::string_view rest = fresh.substr(last + 1);
            if (rest.size() > kLongestCarried) {
                overLong = true;
            } else {
                buffer.assign(rest);
            }
        }
        if (overLong) {
            skip(++m_lines, LineFault::TooLong);
        } else if (!buffer.empty()) {
            lines(buffer);
        }
        if (m_skippedMore) m_set.m_skippedUnlisted.push_back({name, m_skippedMore});
        if (m_replacedMore) m_set.m_replacedUnlisted.push_back({name, m_replacedMore});
    }

private:
    void skip(std::size_t number, LineFault fault) {
        note(m_set.m_skipped, m_skippedListed, m_skippedMore, m_set.m_files[m_file], number, fault);
    }

    // Whole lines, parted out to the cores at line ends.
    void lines(std::string_view text) {
        std::vector<std::string_view> pieces;
        while (text.size() > m_pieceBytes) {
            const std::size_t end = text.find('\n', m_pieceBytes);
            if (end == std::string_view::npos) break;
            pieces.push_back(text.substr(0, end));
            text.remove_prefix(end + 1);
        }
        pieces.push_back(text);
        std::vector<std::vector<LineResult>> results(pieces.size());
        const bool fileStart = m_lines == 0;
        onEveryCore(pieces.size(), [&](std::size_t i) { results[i] = readLines(pieces[i], fileStart && i == 0, m_keep); });
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            for (LineResult& result : results[i]) take(result, m_lines + result.number);
            m_lines += static_cast<std::size_t>(std::count(pieces[i].begin(), pieces[i].end(), '\n')) + 1;
        }
    }

    // A line's record replaces the one before it of its update in this file: the end line its start line.
    void take(LineResult& result, std::size_t number) {
        if (result.replaced) {
            note(m_set.m_replaced, m_replacedListed, m_replacedMore, m_set.m_files[m_file], number, LineFault::NotRecord);
        }
        if (!result.record) {
            skip(number, result.fault);
            return;
        }
        Update& update = result.update;
        update.file = m_file;
        const auto [slot, added] = m_slots.try_emplace(update.id + '\n' + update.station, m_set.m_updates.size());
        if (added) {
            m_set.m_updates.push_back(std::move(update));
        } else {
            m_set.m_updates[slot->second] = std::move(update);
        }
    }

    JournalSet& m_set;
    const RecordTest& m_keep;
    std::size_t m_readBytes;
    std::size_t m_pieceBytes;
    std::uint32_t m_file = 0;
    std::unordered_map<std::string, std::size_t> m_slots;  // the file's updates by id and station
    std::size_t m_lines = 0;
    std::size_t m_skippedListed = 0, m_replacedListed = 0, m_skippedMore = 0, m_replacedMore = 0;
};

void JournalSet::finish() {
    // One id in several places: a copy of the same record counts once; records that differ are both
    // kept and told, as neither can be taken for the other.
    std::unordered_multimap<std::string_view, std::size_t> earlier;
    earlier.reserve(m_updates.size());
    std::vector<char> copy(m_updates.size(), 0);
    for (std::size_t i = 0; i < m_updates.size(); ++i) {
        const Update& update = m_updates[i];
        const auto [from, to] = earlier.equal_range(update.id);
        if (from == to) {
            earlier.emplace(update.id, i);
            continue;
        }
        const bool same = std::any_of(from, to, [this, &update](const auto& other) {
            const Update& before = m_updates[other.second];
            return before.lineHash == update.lineHash && before.line == update.line;
        });
        if (same) {
            copy[i] = 1;
            continue;
        }
        if (m_repeated.size() < kListedPerFile) {
            m_repeated.push_back({update.id, m_files[m_updates[from->second].file], m_files[update.file]});
        } else {
            ++m_repeatedUnlisted;
        }
        earlier.emplace(update.id, i);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_updates.size(); ++i) {
        if (copy[i] || !m_updates[i].passes) continue;
        if (kept != i) m_updates[kept] = std::move(m_updates[i]);
        ++kept;
    }
    m_updates.resize(kept);
    m_updates.shrink_to_fit();
    std::stable_sort(m_updates.begin(), m_updates.end(), [](const Update& a, const Update& b) { return a.instant < b.instant; });
}

JournalSet JournalSet::ofTexts(const std::vector<std::string_view>& texts, const std::vector<std::filesystem::path>& files,
                               const RecordTest& keep, std::size_t partBytes) {
    JournalSet set;
    Reading reading(set, keep, partBytes);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string_view rest = texts[i];
        reading.file(i < files.size() ? files[i] : std::filesystem::path(), rest.size(),
                     [&rest](char* buffer, std::size_t size, std::string&) -> std::optional<std::size_t> {
                         const std::size_t take = std::min(size, rest.size());
                         std::copy_n(rest.data(), take, buffer);
                         rest.remove_prefix(take);
                         return take;
                     });
    }
    set.finish();
    return set;
}

std::vector<std::filesystem::path> journalFilesOf(const std::filesystem::path& folder, std::string& error) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (std::filesystem::exists(folder, ec)) {
        std::filesystem::directory_iterator it(folder, ec);
        for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".jsonl") files.push_back(it->path());
        }
    }
    if (ec) error = ec.message();
    // The same order every time, so that equal times keep one order.
    std::sort(files.begin(), files.end());
    return files;
}

JournalSet JournalSet::ofFolder(const std::filesystem::path& folder, const RecordTest& keep) {
    JournalSet set;
    std::string error;
    const std::vector<std::filesystem::path> files = journalFilesOf(folder, error);
    if (!error.empty()) set.m_unreadable.push_back(folder.string() + ": " + error);
    Reading reading(set, keep, 0);
    for (const std::filesystem::path& file : files) {
        std::string why;
        std::optional<JournalFile> journal = JournalFile::open(file, why);
        if (!journal) {
            set.m_unreadable.push_back(file.string() + ": " + why);
            continue;
        }
        reading.file(file, journal->size(),
                     [&journal](char* buffer, std::size_t size, std::string& why) { return journal->read(buffer, size, why); });
    }
    set.finish();
    return set;
}

bool JournalSet::readRecord(const Update& update, UpdateRecord& record) const {
    if (!readRecordLine(update.line, record)) return false;
    // Every time in UTC, as the table's heading and the filters take them.
    record.time = utcTimestamp(update.instant);
    if (record.endTime) {
        if (const std::optional<std::int64_t> end = recordInstant(*record.endTime)) record.endTime = utcTimestamp(*end);
    }
    return true;
}

void JournalSet::forEach(const std::function<void(const UpdateRecord&)>& visit) const {
    UpdateRecord record;
    for (const Update& update : m_updates) {
        if (readRecord(update, record)) visit(record);  // read whole before, so it reads again
    }
}

std::size_t JournalSet::blocks() const { return (m_updates.size() + kBlock - 1) / kBlock; }

void JournalSet::eachInBlocks(const BlockWork& work) const {
    onEveryCore(blocks(), [this, &work](std::size_t block) {
        UpdateRecord record;
        const std::size_t end = std::min(m_updates.size(), (block + 1) * kBlock);
        for (std::size_t i = block * kBlock; i < end; ++i) {
            if (readRecord(m_updates[i], record)) work(block, i, record);
        }
    });
}

void JournalSet::writeEach(const MakeText& make, const std::function<void(const std::string& block)>& write) const {
    const auto makeBlock = [this, &make](std::size_t block, std::string text) {
        text.clear();
        UpdateRecord record;
        const std::size_t end = std::min(m_updates.size(), (block + 1) * kBlock);
        for (std::size_t i = block * kBlock; i < end; ++i) {
            if (readRecord(m_updates[i], record)) make(text, record);
        }
        return text;
    };
    // As many blocks in the making as there are cores, while this thread writes the oldest. The texts
    // written go round again, so that their memory is not asked of the system block after block.
    std::deque<std::future<std::string>> making;
    std::vector<std::string> spare;
    const auto writeOldest = [&making, &spare, &write] {
        std::string text = making.front().get();
        making.pop_front();
        write(text);
        spare.push_back(std::move(text));
    };
    for (std::size_t block = 0; block < blocks(); ++block) {
        std::string text;
        if (!spare.empty()) {
            text = std::move(spare.back());
            spare.pop_back();
        }
        making.push_back(std::async(std::launch::async, makeBlock, block, std::move(text)));
        if (making.size() > coresToUse()) writeOldest();
    }
    while (!making.empty()) writeOldest();
}

std::vector<UpdateRecord> JournalSet::records() const {
    std::vector<UpdateRecord> all;
    all.reserve(m_updates.size());
    forEach([&all](const UpdateRecord& record) { all.push_back(record); });
    return all;
}

}  // namespace qzn::history
