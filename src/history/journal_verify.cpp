#include "history/journal_verify.h"

#include <algorithm>
#include <string_view>

#include "digest/sha256.h"
#include "history/journal_chain.h"
#include "history/journal_file.h"
#include "history/journal_reader.h"
#include "history/update_record.h"

namespace qzn::history {

namespace {

constexpr std::string_view kChainKey = "\"previousLineSha256\":\"";

// Each line as it ends: its digest and, unless it is too long to be a record, its bytes.
class ChainWalk {
public:
    explicit ChainWalk(JournalChain& result) : m_result(result) {}

    void add(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view part = bytes.substr(0, end);
            m_digest.add(part);
            m_open = m_open || !part.empty();
            if (m_line.size() <= kLongestLine) m_line.append(part.substr(0, kLongestLine + 1 - m_line.size()));
            if (end == std::string_view::npos) return;
            lineEnd();
            bytes.remove_prefix(end + 1);
        }
    }

    void finish() {
        if (m_open) lineEnd();  // a last line without its line end
        if (m_result.state != JournalChain::State::Broken && m_chained) m_result.state = JournalChain::State::Verified;
    }

private:
    void lineEnd() {
        ++m_result.lines;
        const std::string digest = m_digest.hex();
        if (m_result.state != JournalChain::State::Broken) check();
        m_previous = digest;
        m_line.clear();
        m_open = false;
    }

    void check() {
        if (m_line.size() > kLongestLine) return;  // no record, only a link of the chain
        const std::size_t at = m_line.find(kChainKey);
        // An empty link is a record that names no line before it, as one of an earlier version.
        if (at != std::string::npos && m_line.compare(at + kChainKey.size(), 1, "\"") != 0) {
            m_chained = true;
            if (std::string_view(m_line).substr(at + kChainKey.size(), 65) != m_previous + '"') broken();
            return;
        }
        // A record without its link once the file has begun to chain: a line put in or changed.
        std::string_view line = m_line;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (m_chained && readRecordLine(line, m_scratch)) broken();
    }

    void broken() {
        m_result.state = JournalChain::State::Broken;
        m_result.brokenAt = m_result.lines;
    }

    JournalChain& m_result;
    Sha256Stream m_digest;
    std::string m_line;
    std::string m_previous{kFirstLineChain};
    UpdateRecord m_scratch;
    bool m_chained = false;
    bool m_open = false;  // bytes of a line whose end has not come yet
};

}  // namespace

JournalChain checkJournalChain(const std::filesystem::path& file, const JournalSource& source) {
    JournalChain result;
    result.file = file;
    ChainWalk walk(result);
    std::string buffer(1 << 20, '\0');
    for (;;) {
        std::string why;
        const std::optional<std::size_t> got = source(buffer.data(), buffer.size(), why);
        if (!got) {
            result.state = JournalChain::State::Unreadable;
            result.why = why;
            return result;
        }
        if (*got == 0) break;
        walk.add(std::string_view(buffer.data(), *got));
    }
    walk.finish();
    return result;
}

std::vector<JournalChain> checkJournalChains(const std::filesystem::path& folder) {
    std::vector<JournalChain> chains;
    std::string error;
    for (const std::filesystem::path& file : journalFilesOf(folder, error)) {
        std::string why;
        std::optional<JournalFile> journal = JournalFile::open(file, why);
        if (!journal) {
            chains.push_back({file, JournalChain::State::Unreadable, 0, 0, why});
            continue;
        }
        chains.push_back(checkJournalChain(file, [&journal](char* buffer, std::size_t size, std::string& why) {
            return journal->read(buffer, size, why);
        }));
    }
    if (!error.empty()) chains.push_back({folder, JournalChain::State::Unreadable, 0, 0, error});
    return chains;
}

}  // namespace qzn::history
