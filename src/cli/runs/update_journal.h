#pragma once
// The records a run leaves in the update history: one per unit, its start line written before the
// session asks the unit anything and its end line when the session is over, whatever the outcome. A
// record that cannot be written is told once, and never stops an update.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/view/run_summary.h"
#include "history/update_record.h"
#include "package/update_control.h"
#include "platform/clock.h"
#include "updater/update_record_parts.h"
#include "updater/update_status.h"

namespace qzn::cli {

class UnitRecording;

class RunJournal {
public:
    // file: the journal file; nothing leaves no record. warn: told of the first record that could not
    // be written, with why (the later ones of the run fail for the same reason and are not told again).
    RunJournal(std::optional<std::filesystem::path> file, std::string program, PackageFacts package,
               std::function<void(const std::string& why)> warn);

    bool keepsRecords() const { return m_file.has_value(); }
    // Whether a record of this run could not be written.
    bool recordLost() const { return m_warned.load(); }
    // A record of this run, its start: who, where, the package, a new id.
    history::UpdateRecord startRecord();
    void write(const history::UpdateRecord& record);

    // An interrupt ends the process: every record still open gets its end line, "interrupted", and says
    // whether its unit was being written (midTransfer: a sequence was writing when the run was ended).
    void endOpenRecordings(bool midTransfer, const std::wstring& text);

private:
    friend class UnitRecording;
    void opened(UnitRecording* recording);
    void closed(UnitRecording* recording);

    std::optional<std::filesystem::path> m_file;
    std::string m_program;
    PackageFacts m_package;
    std::function<void(const std::string&)> m_warn;
    std::string m_station;
    std::string m_user;
    std::atomic<bool> m_warned{false};
    std::atomic<std::uint32_t> m_count{0};
    std::mutex m_openMutex;
    std::vector<UnitRecording*> m_open;
};

// A journal that keeps no record.
RunJournal noJournal();

// What the session knew of its unit once it was over (beyond the summary).
struct UnitFacts {
    std::wstring serial;
    std::string device;
    std::wstring firmwareBefore;
};

// One unit's record from its start to its end. The start line is written on construction; the duration
// is measured on the session's clock, so that an emulated unit's virtual time counts as it passed. The end
// line is written once: by finish, or by an interrupt that ends the process first.
class UnitRecording {
public:
    // status: the session's status record, whose transfer tally an interrupted record still gives.
    UnitRecording(RunJournal& journal, Clock& clock, const UnitFacts& known, const UpdateStatus& status);
    ~UnitRecording();
    UnitRecording(const UnitRecording&) = delete;
    UnitRecording& operator=(const UnitRecording&) = delete;

    void finish(const RunSummary& summary, const UnitFacts& known);
    // The end line of a run that an interrupt ends now, from the interrupt's thread.
    void endByInterrupt(bool midTransfer, const std::wstring& text);

private:
    RunJournal& m_journal;
    Clock& m_clock;
    const UpdateStatus& m_status;
    history::UpdateRecord m_record;
    std::int64_t m_startWallMs;
    std::uint64_t m_startTickMs;
    std::atomic<bool> m_ended{false};
};

}  // namespace qzn::cli
