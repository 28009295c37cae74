#include "history/journal_reader.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <unordered_map>

#include "history/parallel_blocks.h"

namespace qzn::history {

namespace {

constexpr std::size_t kBlock = 2048;  // updates read together on one core
constexpr std::uint32_t kNoLine = std::numeric_limits<std::uint32_t>::max();

// A text field of a journal line as the writer puts it ("name":"..." without escapes), found without
// reading the line; empty when the line does not show it so. The key is sought by skips, as a line has
// a quote every few bytes.
class QuickText {
public:
    explicit QuickText(std::string_view key) : m_key(key), m_search(m_key.begin(), m_key.end()) {}

    std::string_view operator()(std::string_view line) const {
        const auto at = std::search(line.begin(), line.end(), m_search);
        if (at == line.end()) return {};
        const std::size_t from = static_cast<std::size_t>(at - line.begin()) + m_key.size();
        std::size_t to = from;
        while (to < line.size() && line[to] != '"' && line[to] != '\\') ++to;
        if (to == line.size() || line[to] != '"') return {};
        return line.substr(from, to - from);
    }

private:
    std::string_view m_key;
    std::boyer_moore_horspool_searcher<std::string_view::const_iterator> m_search;
};

const QuickText quickId("\"id\":\"");
const QuickText quickTime("\"time\":\"");

struct LineRef {
    std::uint32_t chunk = kNoLine;
    std::uint32_t index = kNoLine;
};

struct Line {
    std::string_view text;
    std::size_t number = 0;  // from 1, within its chunk
    LineRef before;          // the same id's line before this one
};

// A part of one journal text, ending at a line end, and its lines grouped by the id each shows. The
// parts of a text are read on several cores at once, then joined.
struct Chunk {
    std::uint32_t self = 0;
    std::size_t file = 0;
    std::string_view text;
    std::size_t linesBefore = 0;  // the file's lines before this part
    std::size_t lineCount = 0;
    std::vector<Line> lines;
    std::vector<std::string_view> ids;  // per id of the part, in the order the ids first appear
    std::vector<std::uint32_t> firstLine;
    std::vector<std::uint32_t> lastLine;
    std::unordered_map<std::string_view, std::uint32_t> slotById;
    std::list<std::string> owned;           // ids read from lines that did not show them plainly
    std::vector<std::size_t> notRecords;  // the lines that show no id and are no record
};

void splitText(std::string_view text, std::size_t file, std::size_t partBytes, std::vector<Chunk>& chunks) {
    for (;;) {
        Chunk& chunk = chunks.emplace_back();
        chunk.self = static_cast<std::uint32_t>(chunks.size() - 1);
        chunk.file = file;
        const std::size_t end = text.size() > partBytes + partBytes / 2 ? text.find('\n', partBytes) : std::string_view::npos;
        if (end == std::string_view::npos) {
            chunk.text = text;
            return;
        }
        chunk.text = text.substr(0, end + 1);
        text.remove_prefix(end + 1);
    }
}

void place(Chunk& chunk, std::string_view id, std::string_view text, std::size_t number) {
    const auto index = static_cast<std::uint32_t>(chunk.lines.size());
    const auto [slot, added] = chunk.slotById.try_emplace(id, static_cast<std::uint32_t>(chunk.ids.size()));
    if (added) {
        chunk.ids.push_back(id);
        chunk.firstLine.push_back(index);
        chunk.lastLine.push_back(index);
        chunk.lines.push_back({text, number, {}});
    } else {
        chunk.lines.push_back({text, number, {chunk.self, chunk.lastLine[slot->second]}});
        chunk.lastLine[slot->second] = index;
    }
}

void scanChunk(Chunk& chunk) {
    // Journals hold two lines of some 900 bytes per update.
    chunk.slotById.reserve(chunk.text.size() / 1800 + 16);
    chunk.lines.reserve(chunk.text.size() / 900 + 16);
    UpdateRecord scratch;
    std::string_view text = chunk.text;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (const std::string_view id = quickId(line); !id.empty()) {
            place(chunk, id, line, number);
        } else if (readRecordLine(line, scratch) && !scratch.id.empty()) {
            // Its id is known only now; kept beside the lines, as the lines themselves are.
            chunk.owned.push_back(scratch.id);
            place(chunk, chunk.owned.back(), line, number);
        } else {
            chunk.notRecords.push_back(number);
        }
    }
    chunk.lineCount = number;
}

// An update as the lines of its file show it, before its line is read.
struct Candidate {
    LineRef last;
    std::string_view id;
    std::size_t file = 0;
};

// Each file's updates, the parts of a file joined in order: an id's lines in a later part continue its
// lines in the earlier ones.
std::vector<Candidate> joinChunks(std::vector<Chunk>& chunks, std::vector<std::size_t>& fileEnds) {
    std::vector<Candidate> candidates;
    std::size_t total = 0;
    for (const Chunk& chunk : chunks) total += chunk.ids.size();
    candidates.reserve(total);
    for (std::size_t first = 0; first < chunks.size();) {
        const std::size_t file = chunks[first].file;
        const std::size_t fileStart = candidates.size();
        std::unordered_map<std::string_view, std::uint32_t>& fileSlots = chunks[first].slotById;
        std::size_t linesBefore = 0;
        std::size_t at = first;
        for (; at < chunks.size() && chunks[at].file == file; ++at) {
            Chunk& chunk = chunks[at];
            chunk.linesBefore = linesBefore;
            linesBefore += chunk.lineCount;
            for (std::size_t slot = 0; slot < chunk.ids.size(); ++slot) {
                const LineRef last{chunk.self, chunk.lastLine[slot]};
                if (at == first) {
                    candidates.push_back({last, chunk.ids[slot], file});
                    continue;
                }
                const auto [known, added] =
                    fileSlots.try_emplace(chunk.ids[slot], static_cast<std::uint32_t>(candidates.size() - fileStart));
                if (added) {
                    candidates.push_back({last, chunk.ids[slot], file});
                } else {
                    Candidate& update = candidates[fileStart + known->second];
                    chunk.lines[chunk.firstLine[slot]].before = update.last;
                    update.last = last;
                }
            }
        }
        fileEnds.push_back(candidates.size());
        first = at;
    }
    return candidates;
}

}  // namespace

void JournalSet::read(const std::vector<std::string_view>& texts, const std::vector<std::filesystem::path>& files,
                      const RecordTest& keep, std::size_t partBytes) {
    // Parts of about an equal share of the bytes per core, so that one large journal is read on every
    // core too.
    if (partBytes == 0) {
        std::size_t bytes = 0;
        for (const std::string_view text : texts) bytes += text.size();
        partBytes = std::max<std::size_t>(bytes / coresToUse(), 1 << 20);
    }
    std::vector<Chunk> chunks;
    for (std::size_t file = 0; file < texts.size(); ++file) splitText(texts[file], file, partBytes, chunks);
    onEveryCore(chunks.size(), [&chunks](std::size_t i) { scanChunk(chunks[i]); });

    std::vector<std::size_t> fileEnds;
    const std::vector<Candidate> candidates = joinChunks(chunks, fileEnds);
    for (Chunk& chunk : chunks) {
        for (const std::size_t number : chunk.notRecords) m_skipped.push_back({files[chunk.file], chunk.linesBefore + number});
        m_owned.splice(m_owned.end(), chunk.owned);
    }

    // Each update's line that counts: its last whole one, read on every core a block of updates at a time.
    struct BlockFindings {
        std::vector<SkippedLine> skipped;
        std::list<std::string> owned;
        bool otherIds = false;  // a line whose id is not the one it showed first
    };
    const std::size_t blockCount = (candidates.size() + kBlock - 1) / kBlock;
    std::vector<BlockFindings> findings(blockCount);
    std::vector<char> found(candidates.size(), 0);
    m_updates.resize(candidates.size());
    onEveryCore(blockCount, [&](std::size_t block) {
        BlockFindings& mine = findings[block];
        const auto own = [&mine](std::string_view seen, const std::string& read) -> std::string_view {
            if (seen == read) return seen;
            mine.owned.push_back(read);
            return mine.owned.back();
        };
        UpdateRecord scratch;
        const std::size_t end = std::min(candidates.size(), (block + 1) * kBlock);
        for (std::size_t i = block * kBlock; i < end; ++i) {
            const Candidate& candidate = candidates[i];
            for (LineRef at = candidate.last; at.chunk != kNoLine;) {
                const Chunk& chunk = chunks[at.chunk];
                const Line& line = chunk.lines[at.index];
                if (readRecordLine(line.text, scratch) && !scratch.id.empty()) {
                    mine.otherIds = mine.otherIds || candidate.id != scratch.id;
                    m_updates[i] = {own(quickTime(line.text), scratch.time), own(candidate.id, scratch.id), line.text,
                                    candidate.file, !keep || keep(scratch)};
                    found[i] = 1;
                    break;
                }
                mine.skipped.push_back({files[candidate.file], chunk.linesBefore + line.number});
                at = line.before;
            }
        }
    });
    bool idsMayRepeat = texts.size() > 1;
    for (BlockFindings& block : findings) {
        idsMayRepeat = idsMayRepeat || block.otherIds;
        m_skipped.insert(m_skipped.end(), block.skipped.begin(), block.skipped.end());
        m_owned.splice(m_owned.end(), block.owned);
    }
    std::sort(m_skipped.begin(), m_skipped.end(), [](const SkippedLine& a, const SkippedLine& b) {
        return a.file != b.file ? a.file < b.file : a.lineNumber < b.lineNumber;
    });

    // Where an id has records in several files (copies of one journal), or a line names its id twice, the
    // later record counts.
    if (idsMayRepeat) {
        std::unordered_map<std::string_view, std::size_t> lastById;
        lastById.reserve(m_updates.size());
        for (std::size_t i = 0; i < m_updates.size(); ++i) {
            if (!found[i]) continue;
            const auto [slot, added] = lastById.try_emplace(m_updates[i].id, i);
            if (!added) {
                m_updates[slot->second].kept = false;
                slot->second = i;
            }
        }
    }
    // Then the filter, each file's updates staying together.
    std::size_t kept = 0;
    for (std::size_t i = 0, file = 0;; ++i) {
        // Files end where they ended, counted in what is kept; a file without updates ends where it began.
        for (; file < fileEnds.size() && fileEnds[file] == i; ++file) fileEnds[file] = kept;
        if (i == m_updates.size()) break;
        if (found[i] && m_updates[i].kept) m_updates[kept++] = m_updates[i];
    }
    m_updates.resize(kept);
    orderByTime(fileEnds);
}

void JournalSet::orderByTime(const std::vector<std::size_t>& fileEnds) {
    // The order of a stable sort by time of the whole: each file's updates sorted stably (a station
    // writes its updates nearly in time order, so that is mostly a check), then merged file after file,
    // the earlier file's first among equal times.
    const auto earlier = [](const Update& a, const Update& b) { return a.time < b.time; };
    std::size_t start = 0;
    for (const std::size_t end : fileEnds) {
        const auto from = m_updates.begin() + static_cast<std::ptrdiff_t>(start);
        const auto to = m_updates.begin() + static_cast<std::ptrdiff_t>(end);
        if (!std::is_sorted(from, to, earlier)) std::stable_sort(from, to, earlier);
        if (start > 0) std::inplace_merge(m_updates.begin(), from, to, earlier);
        start = end;
    }
}

JournalSet JournalSet::ofTexts(const std::vector<std::string_view>& texts, const std::vector<std::filesystem::path>& files,
                               const RecordTest& keep, std::size_t partBytes) {
    JournalSet set;
    std::vector<std::filesystem::path> named = files;
    named.resize(texts.size());
    set.read(texts, named, keep, partBytes);
    return set;
}

JournalSet JournalSet::ofFolder(const std::filesystem::path& folder, const RecordTest& keep) {
    JournalSet set;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".jsonl" && it->is_regular_file(ec)) files.push_back(it->path());
        }
        if (ec) set.m_unreadable.push_back(folder.string() + ": " + ec.message());
    }
    // The same order every time, so that equal times keep one order.
    std::sort(files.begin(), files.end());
    std::vector<std::filesystem::path> read;
    std::vector<std::string_view> texts;
    for (const std::filesystem::path& file : files) {
        std::string why;
        std::optional<JournalFile> journal = JournalFile::open(file, why);
        if (!journal) {
            set.m_unreadable.push_back(file.string() + ": " + why);
            continue;
        }
        texts.push_back(journal->text());
        set.m_files.push_back(std::move(*journal));
        read.push_back(file);
    }
    set.read(texts, read, keep, 0);
    return set;
}

void JournalSet::forEach(const std::function<void(const UpdateRecord&)>& visit) const {
    UpdateRecord record;
    for (const Update& update : m_updates) {
        if (readRecordLine(update.line, record)) visit(record);  // read whole before, so it reads again
    }
}

std::size_t JournalSet::blocks() const { return (m_updates.size() + kBlock - 1) / kBlock; }

void JournalSet::eachInBlocks(const BlockWork& work) const {
    onEveryCore(blocks(), [this, &work](std::size_t block) {
        UpdateRecord record;
        const std::size_t end = std::min(m_updates.size(), (block + 1) * kBlock);
        for (std::size_t i = block * kBlock; i < end; ++i) {
            if (readRecordLine(m_updates[i].line, record)) work(block, i, record);
        }
    });
}

void JournalSet::writeEach(const MakeText& make, const std::function<void(const std::string& block)>& write) const {
    const auto makeBlock = [this, &make](std::size_t block, std::string text) {
        text.clear();
        UpdateRecord record;
        const std::size_t end = std::min(m_updates.size(), (block + 1) * kBlock);
        for (std::size_t i = block * kBlock; i < end; ++i) {
            if (readRecordLine(m_updates[i].line, record)) make(text, record);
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
