/*
 * Journals one Update press in two writes of the same record: the constructor fills in the start
 * and writes it, and finish adds the outcome and writes it again. Both go through write, which
 * logs a failure and returns, so the caller is not told and the update carries on.
 */
#include "update_record_win.h"

#include <windows.h>

#include <cstdio>

#include "history/journal_append.h"
#include "history/journal_place.h"
#include "history/record_time.h"
#include "history/station.h"
#include "log/log_channel.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/update_record_parts.h"

namespace qzn {

DialogUpdateRecord::DialogUpdateRecord(const PackageContents& package, const UpdateControl& control,
                                       const std::string& signerKeyId, Clock& clock)
    : m_clock(clock) {
    m_startWallMs = history::wallClockMs();
    m_startTickMs = clock.tickMs();
    const std::string station = history::stationName();
    char id[96];
    // Process id, start time and tick count tell the presses of one station apart. At their widest
    // they take 20 + 16 + 8 characters plus three dashes, 47 in all, which fits the buffer.
    std::snprintf(id, sizeof id, "-%lld-%llx-%lx", static_cast<long long>(history::processId()),
                  static_cast<unsigned long long>(m_startWallMs), static_cast<unsigned long>(GetTickCount()));
    PackageFacts facts = packageFacts(package, control);
    facts.signerKeyId = signerKeyId;
    m_record = startedRecord((station.empty() ? std::string("station") : station) + id, m_startWallMs, station,
                             history::userName(), "dialog", facts);
    write();
}

void DialogUpdateRecord::finish(const UpdateCommandResult& result, const UpdateStatus& status, unsigned textNumber,
                                const std::wstring& text) {
    history::UpdateRecord& r = m_record;
    // The duration is the difference of two tick readings, not of two wall clock readings.
    recordEnd(r, m_startWallMs, m_clock.tickMs() - m_startTickMs);
    r.unitSerial = wideToUtf8(status.unitSerialText);
    r.firmwareAfter = wideToUtf8(status.unitFirmwareVersion);
    recordBootLoader(r, result.bootLoaderUpdated, status.unitBootVersion);
    r.outcome = outcomeName(result.outcome);
    r.statusCode = result.statusCode;
    // Number 0 means the text has none, and messageNumber is then left as it was.
    if (textNumber != 0) r.messageNumber = static_cast<std::int32_t>(textNumber);
    r.message = wideToUtf8(text);
    recordTally(r, status.tally);
    write();
}

void DialogUpdateRecord::write() {
    const auto folder = history::journalFolder(std::nullopt);
    if (!folder) {
        writeLog(L"Update record not written: no folder for the records");
        return;
    }
    const auto failed =
        history::appendJournalRecord(*folder / history::stationFileName(m_record.station), m_record);
    // A value in failed is the error text; an empty one means the record was written.
    if (failed) writeLog(L"Update record not written: " + utf8ToWide(*failed));
}

}  // namespace qzn
