/*
 * Turns each unit's update into journal lines that share one id, since the end line is the start
 * record filled in further. A UnitRecording writes its start line and then registers with the
 * RunJournal, which holds plain pointers, so the journal must outlive its recordings. The end
 * comes through finish or, on an interrupt, through endOpenRecordings and endByInterrupt;
 * whichever sets m_ended first writes the line. Without a file, nothing is registered or written.
 */
#include "cli/runs/update_journal.h"

#include <cstdio>
#include <random>

#include "history/journal_append.h"
#include "history/record_time.h"
#include "history/station.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/update_session.h"

namespace qzn::cli {

namespace {

// Unique among the records of every station: the station, the process, the start and a count, with a
// random part for two stations that share a name.
std::string recordId(const std::string& station, std::int64_t startMs, std::uint32_t count) {
    // One generator per thread, so sessions running side by side draw from it without a lock.
    static thread_local std::mt19937 random(std::random_device{}());
    char text[96];
    // With an empty station name, process 12, start 255 and count 0, the id is "station-12-ff-0-"
    // and eight hex digits.
    std::snprintf(text, sizeof text, "-%lld-%llx-%u-%08x", static_cast<long long>(history::processId()),
                  static_cast<unsigned long long>(startMs), count, static_cast<unsigned>(random()));
    return (station.empty() ? std::string("station") : station) + text;
}

}  // namespace

// The station and user are looked up only when a file is kept. They test m_file because file has
// been moved from by then, which relies on m_file being declared before them.
RunJournal::RunJournal(std::optional<std::filesystem::path> file, std::string program, PackageFacts package,
                       std::function<void(const std::string& why)> warn)
    : m_file(std::move(file)),
      m_program(std::move(program)),
      m_package(std::move(package)),
      m_warn(std::move(warn)),
      m_station(m_file ? history::stationName() : std::string()),
      m_user(m_file ? history::userName() : std::string()) {}

// The journal holds a mutex and atomics and cannot be moved, so it has to be constructed directly
// in the return statement.
RunJournal noJournal() { return RunJournal(std::nullopt, "cli", {}, {}); }

history::UpdateRecord RunJournal::startRecord() {
    const std::int64_t now = history::wallClockMs();
    return startedRecord(recordId(m_station, now, m_count.fetch_add(1)), now, m_station, m_user, m_program, m_package);
}

void RunJournal::write(const history::UpdateRecord& record) {
    if (!m_file) return;
    const std::optional<std::string> failed = history::appendJournalRecord(*m_file, record);
    // The flag is set even when no warn function was given, so recordLost still reports the
    // failure.
    if (failed && !m_warned.exchange(true) && m_warn) m_warn(*failed);
}

void RunJournal::opened(UnitRecording* recording) {
    std::lock_guard lock(m_openMutex);
    m_open.push_back(recording);
}

void RunJournal::closed(UnitRecording* recording) {
    std::lock_guard lock(m_openMutex);
    std::erase(m_open, recording);
}

void RunJournal::endOpenRecordings(bool midTransfer, const std::wstring& text) {
    std::lock_guard lock(m_openMutex);
    // The lock is held throughout, so a recording's destructor waits in closed until its end line
    // is written. Nothing called from here may take m_openMutex again.
    for (UnitRecording* recording : m_open) recording->endByInterrupt(midTransfer, text);
}

UnitRecording::UnitRecording(RunJournal& journal, Clock& clock, const UnitFacts& known, const UpdateStatus& status)
    : m_journal(journal), m_clock(clock), m_status(status), m_startWallMs(0), m_startTickMs(clock.tickMs()) {
    if (!m_journal.keepsRecords()) return;
    m_record = m_journal.startRecord();
    m_startWallMs = history::wallClockMs();
    m_record.unitSerial = wideToUtf8(known.serial);
    m_record.device = known.device;
    m_record.firmwareBefore = wideToUtf8(known.firmwareBefore);
    m_journal.write(m_record);
    // Registered only after the start line is written, so an interrupt cannot put the end line
    // before it.
    m_journal.opened(this);
}

UnitRecording::~UnitRecording() {
    if (m_journal.keepsRecords()) m_journal.closed(this);
}

void UnitRecording::finish(const RunSummary& summary, const UnitFacts& known) {
    if (!m_journal.keepsRecords() || m_ended.exchange(true)) return;
    history::UpdateRecord& r = m_record;
    recordEnd(r, m_startWallMs, m_clock.tickMs() - m_startTickMs);
    // The serial the unit gave after its update, else the one it was found by.
    const std::wstring& serial = summary.unitSerial.empty() ? known.serial : summary.unitSerial;
    r.unitSerial = wideToUtf8(serial);
    // Facts still empty at the end leave the start line's values in place.
    if (!known.device.empty()) r.device = known.device;
    if (!known.firmwareBefore.empty()) r.firmwareBefore = wideToUtf8(known.firmwareBefore);
    r.firmwareAfter = wideToUtf8(summary.unitFirmwareVersion);
    recordBootLoader(r, summary.bootLoaderUpdated, summary.unitBootVersion);
    r.outcome = outcomeName(summary.outcome);
    r.statusCode = summary.statusCode;
    // Message number 0 means there is none and is recorded as absent.
    r.messageNumber = summary.messageNumber != 0 ? std::optional<std::int32_t>(static_cast<std::int32_t>(summary.messageNumber))
                                                 : std::nullopt;
    r.message = wideToUtf8(summary.text);
    r.interruptedMidTransfer = summary.interruptedMidTransfer;
    recordTally(r, m_status.tally);
    m_journal.write(r);
}

void UnitRecording::endByInterrupt(bool midTransfer, const std::wstring& text) {
    if (!m_journal.keepsRecords() || m_ended.exchange(true)) return;
    history::UpdateRecord& r = m_record;
    // The session's clock belongs to its thread; the process ends on this one, so the wall clock says when.
    const std::int64_t now = history::wallClockMs();
    r.endTime = history::utcTimestamp(now);
    r.durationSeconds = static_cast<double>(now - m_startWallMs) / 1000.0;
    r.outcome = outcomeName(Outcome::Interrupted);
    r.statusCode = m_status.code();
    r.message = wideToUtf8(text);
    recordTally(r, m_status.tally);
    // A unit is left with part of an image only when blocks went to it and its sequence had not ended.
    const std::int32_t code = m_status.code();
    // midTransfer speaks for the whole run, so the unit's own state narrows it: while one unit is
    // being written, another whose code is neither busy nor rebooting gets false.
    r.interruptedMidTransfer = midTransfer && r.blocksSent > 0 && (code == STATUS_BUSY || code == STATUS_REBOOTING);
    m_journal.write(r);
}

}  // namespace qzn::cli
