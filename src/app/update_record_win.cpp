#include "update_record_win.h"

#include <windows.h>

#include <cstdio>

#include "package/package_file.h"
#include "history/journal_append.h"
#include "history/journal_place.h"
#include "history/record_time.h"
#include "history/station.h"
#include "log/log_channel.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "qzn_version.h"

namespace qzn {

namespace {

std::string digestOf(const std::wstring& dir, const std::wstring& name) {
    return packageFileSha256(dir, name);
}

}  // namespace

DialogUpdateRecord::DialogUpdateRecord(const std::wstring& packageDir, const UpdateControl& control, Clock& clock)
    : m_clock(clock) {
    history::UpdateRecord& r = m_record;
    m_startWallMs = history::wallClockMs();
    m_startTickMs = clock.tickMs();
    r.station = history::stationName();
    r.user = history::userName();
    char id[96];
    std::snprintf(id, sizeof id, "-%lld-%llx-%lx", static_cast<long long>(history::processId()),
                  static_cast<unsigned long long>(m_startWallMs), static_cast<unsigned long>(GetTickCount()));
    r.id = (r.station.empty() ? std::string("station") : r.station) + id;
    r.time = history::utcTimestamp(m_startWallMs);
    r.toolVersion = QZN_VERSION;
    r.program = "dialog";
    r.package = wideToUtf8(packageDir);
    r.firmwareFile = wideToUtf8(control.firmwareFile);
    r.bootLoaderFile = wideToUtf8(control.bootLoaderFile);
    r.controlFileSha256 = digestOf(packageDir, kControlFileName);
    r.firmwareSha256 = digestOf(packageDir, control.firmwareFile);
    r.bootLoaderSha256 = digestOf(packageDir, control.bootLoaderFile);
    write();
}

void DialogUpdateRecord::finish(const UpdateCommandResult& result, const UpdateStatus& status, unsigned textNumber,
                                const std::wstring& text) {
    history::UpdateRecord& r = m_record;
    const std::uint64_t elapsedMs = m_clock.tickMs() - m_startTickMs;
    r.endTime = history::utcTimestamp(m_startWallMs + static_cast<std::int64_t>(elapsedMs));
    r.durationSeconds = static_cast<double>(elapsedMs) / 1000.0;
    r.unitSerial = wideToUtf8(status.unitSerialText);
    r.firmwareAfter = wideToUtf8(status.unitFirmwareVersion);
    r.bootLoaderRewritten = result.bootLoaderUpdated;
    r.bootLoaderBefore = result.bootLoaderUpdated ? wideToUtf8(kBootLoaderAsksForUpdate) : wideToUtf8(status.unitBootVersion);
    r.bootLoaderAfter = wideToUtf8(status.unitBootVersion);
    r.outcome = outcomeName(result.outcome);
    r.statusCode = result.statusCode;
    if (textNumber != 0) r.messageNumber = static_cast<std::int32_t>(textNumber);
    r.message = wideToUtf8(text);
    const TransferTally& t = status.tally;
    r.blocksSent = t.blocksSent.load();
    r.retries = t.retries.load();
    r.lateAnswers = t.lateAnswers.load();
    r.leftoverAnswers = t.leftoverAnswers.load();
    r.noiseAnswers = t.noiseAnswers.load();
    r.surplusAnswers = t.surplusAnswers.load();
    write();
}

void DialogUpdateRecord::write() {
    const auto folder = history::journalFolder(std::nullopt);
    if (!folder) {
        writeLog(L"Update record not written: no folder for the records");
        return;
    }
    const auto failed =
        history::appendJournalLine(*folder / history::stationFileName(m_record.station), history::journalLine(m_record));
    if (failed) writeLog(L"Update record not written: " + utf8ToWide(*failed));
}

}  // namespace qzn
