#pragma once
// Reading the journals of a folder: every station's file, each update's last whole line, all merged by
// time. A history of a hundred thousand updates is read without holding a hundred thousand records:
// the set keeps where each update's line is, and reads it again when it is asked for. The reading is
// spread over the machine's cores.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "history/journal_file.h"
#include "history/update_record.h"

namespace qzn::history {

// A line that is no whole record (a line torn by a power cut, or something else's text): skipped.
struct SkippedLine {
    std::filesystem::path file;
    std::size_t lineNumber = 0;  // from 1
};

// A test of a record; it is called from several threads at once.
using RecordTest = std::function<bool(const UpdateRecord&)>;

class JournalSet {
public:
    // Every *.jsonl file in folder (a folder that does not exist holds no records), keeping the updates
    // that pass keep (every update when keep is empty).
    static JournalSet ofFolder(const std::filesystem::path& folder, const RecordTest& keep = {});
    // The same of journal texts already read, one per file, named by files; the texts must outlive the set.
    // partBytes, when not 0, is the size of the parts that are read at once (otherwise an equal share of
    // the bytes per core, and no less than a megabyte).
    static JournalSet ofTexts(const std::vector<std::string_view>& texts, const std::vector<std::filesystem::path>& files,
                              const RecordTest& keep = {}, std::size_t partBytes = 0);

    std::size_t size() const { return m_updates.size(); }
    const std::vector<SkippedLine>& skipped() const { return m_skipped; }
    const std::vector<std::string>& unreadable() const { return m_unreadable; }  // files, with why

    // Each update's record in the order of their start times (equal times in the order read); the record
    // given is valid during the call only.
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

private:
    struct Update {
        std::string_view time;  // as read: the order
        std::string_view id;
        std::string_view line;  // the whole line that counts
        std::size_t file = 0;
        bool kept = true;
    };

    void read(const std::vector<std::string_view>& texts, const std::vector<std::filesystem::path>& files,
              const RecordTest& keep, std::size_t partBytes);
    void orderByTime(const std::vector<std::size_t>& fileEnds);

    std::vector<JournalFile> m_files;
    std::list<std::string> m_owned;  // ids and times that a line does not show as they read
    std::vector<Update> m_updates;
    std::vector<SkippedLine> m_skipped;
    std::vector<std::string> m_unreadable;
};

}  // namespace qzn::history
