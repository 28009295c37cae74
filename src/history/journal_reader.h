#pragma once
// Reading the journals of a folder: every station's file, each update's last whole record, all ordered
// by the instant each started. The files are read a piece at a time and only the records kept are held,
// so that what history needs grows with the records it shows, never with the bytes it reads: a folder
// may hold anything another user put there. The lines of each piece are read on the machine's cores.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/update_record.h"

namespace qzn::history {

// A journal line longer than this is no record of this tool (which writes about a kilobyte): skipped
// without being held.
inline constexpr std::size_t kLongestLine = 64 * 1024;
// The lines of each kind of fault that are listed for each file; the others are counted.
inline constexpr std::size_t kListedPerFile = 5;

enum class LineFault {
    NotRecord,  // a line torn by a power cut, or something else's text
    TooLong,    // past kLongestLine
    BadTime,    // a record whose start time is no time
};

struct SkippedLine {
    std::filesystem::path file;
    std::size_t lineNumber = 0;  // from 1
    LineFault fault = LineFault::NotRecord;
};

// Lines of a file beyond those listed: skipped, or read with bytes that are not UTF-8 replaced.
struct UnlistedLines {
    std::filesystem::path file;
    std::size_t count = 0;
};

// One update's id in records that differ (two files, or two stations in one file): both are kept.
struct RepeatedId {
    std::string id;
    std::filesystem::path file;       // where it was first read
    std::filesystem::path otherFile;  // where it was read again otherwise
};

// The journals of a folder: its *.jsonl entries, in the order of their names; none when the folder does
// not exist; error says why a folder that does could not be listed.
std::vector<std::filesystem::path> journalFilesOf(const std::filesystem::path& folder, std::string& error);

// A test of a record; it is called from several threads at once.
using RecordTest = std::function<bool(const UpdateRecord&)>;

class JournalSet {
public:
    // Every *.jsonl file in folder (a folder that does not exist holds no records), keeping the updates
    // that pass keep (every update when keep is empty).
    static JournalSet ofFolder(const std::filesystem::path& folder, const RecordTest& keep = {});
    // The same of journal texts already read, one per file, named by files. partBytes, when not 0, is the
    // size of the pieces they are read in (otherwise as a file is read).
    static JournalSet ofTexts(const std::vector<std::string_view>& texts, const std::vector<std::filesystem::path>& files,
                              const RecordTest& keep = {}, std::size_t partBytes = 0);

    std::size_t size() const { return m_updates.size(); }
    // The first kListedPerFile lines skipped of each kind in each file, in the order of files and lines,
    // and how many more each file had.
    const std::vector<SkippedLine>& skipped() const { return m_skipped; }
    const std::vector<UnlistedLines>& skippedUnlisted() const { return m_skippedUnlisted; }
    // Lines read with bytes that are not UTF-8 replaced by U+FFFD, listed and counted alike.
    const std::vector<SkippedLine>& replaced() const { return m_replaced; }
    const std::vector<UnlistedLines>& replacedUnlisted() const { return m_replacedUnlisted; }
    // Ids whose records differ; the first kListedPerFile listed, the rest counted.
    const std::vector<RepeatedId>& repeatedIds() const { return m_repeated; }
    std::size_t repeatedUnlisted() const { return m_repeatedUnlisted; }
    const std::vector<std::string>& unreadable() const { return m_unreadable; }  // files, with why

    // Each update's record in the order of their start instants (equal ones in the order read), its
    // times given in UTC; the record given is valid during the call only.
    void forEach(const std::function<void(const UpdateRecord&)>& visit) const;
    std::vector<UpdateRecord> records() const;

    // The updates in blocks of that order, read on the machine's cores at once: work gets the block's
    // number (below blocks()), the update's place in the order (below size()) and its record, from
    // several threads for different blocks.
    std::size_t blocks() const;
    using BlockWork = std::function<void(std::size_t block, std::size_t place, const UpdateRecord&)>;
    void eachInBlocks(const BlockWork& work) const;

    // The text of every update, made by make (from several threads at once) and given to write a block
    // of updates at a time, in their order, while the next blocks are made.
    using MakeText = std::function<void(std::string& text, const UpdateRecord& record)>;
    void writeEach(const MakeText& make, const std::function<void(const std::string& block)>& write) const;

    struct Update {
        std::string line;  // the record's line that counts; empty when the record did not pass
        std::string id;
        std::string station;
        std::int64_t instant = 0;  // the start, in milliseconds since 1970 UTC
        std::size_t lineHash = 0;
        std::uint32_t file = 0;
        bool passes = true;
    };
    class Reading;

private:
    bool readRecord(const Update& update, UpdateRecord& record) const;
    void finish();

    std::vector<std::filesystem::path> m_files;
    std::vector<Update> m_updates;
    std::vector<SkippedLine> m_skipped;
    std::vector<UnlistedLines> m_skippedUnlisted;
    std::vector<SkippedLine> m_replaced;
    std::vector<UnlistedLines> m_replacedUnlisted;
    std::vector<RepeatedId> m_repeated;
    std::size_t m_repeatedUnlisted = 0;
    std::vector<std::string> m_unreadable;
};

}  // namespace qzn::history
