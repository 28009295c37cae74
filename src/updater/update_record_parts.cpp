/*
 * Builds an update's history record in stages. packageFacts collects names and digests from the
 * loaded package, startedRecord copies them into a new record, and recordEnd, recordBootLoader and
 * recordTally each fill their own fields of that record later. The functions keep no state between
 * calls; everything passes through their arguments.
 */
#include "updater/update_record_parts.h"

#include <filesystem>

#include "history/record_time.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "qzn_version.h"
#include "updater/update_session.h"

namespace qzn {

namespace {

// Falls back to the folder as it was given when it cannot be made absolute; the error_code
// overload reports that failure without throwing. Normalizing is purely textual: /opt/a/../b
// becomes /opt/b, and symbolic links are not resolved.
std::string absoluteFolder(const std::wstring& dir) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(toFsPath(dir), ec);
    if (ec) return wideToUtf8(dir);
#if defined(_WIN32)
    // On Windows string() would give the narrow code page, so the wide form is converted to UTF-8
    // instead.
    return wideToUtf8(absolute.lexically_normal().wstring());
#else
    return absolute.lexically_normal().string();
#endif
}

}  // namespace

PackageFacts packageFacts(const PackageContents& package, const UpdateControl& control) {
    PackageFacts facts;
    facts.folder = absoluteFolder(package.dir());
    facts.firmwareFile = wideToUtf8(control.firmwareFile);
    facts.bootLoaderFile = wideToUtf8(control.bootLoaderFile);
    facts.controlFileSha256 = package.sha256(kControlFileName);
    // An image the control file does not name gets an empty digest, and the package is not asked
    // for a file without a name.
    facts.firmwareSha256 = control.firmwareFile.empty() ? std::string() : package.sha256(control.firmwareFile);
    facts.bootLoaderSha256 = control.bootLoaderFile.empty() ? std::string() : package.sha256(control.bootLoaderFile);
    return facts;
}

history::UpdateRecord startedRecord(std::string id, std::int64_t startWallMs, const std::string& station,
                                    const std::string& user, const std::string& program, const PackageFacts& package) {
    history::UpdateRecord record;
    record.id = std::move(id);
    record.time = history::utcTimestamp(startWallMs);
    record.station = station;
    record.user = user;
    record.toolVersion = QZN_VERSION;
    record.program = program;
    record.package = package.folder;
    record.controlFileSha256 = package.controlFileSha256;
    record.firmwareSha256 = package.firmwareSha256;
    record.bootLoaderSha256 = package.bootLoaderSha256;
    record.firmwareFile = package.firmwareFile;
    record.bootLoaderFile = package.bootLoaderFile;
    record.signerKeyId = package.signerKeyId;
    return record;
}

void recordEnd(history::UpdateRecord& record, std::int64_t startWallMs, std::uint64_t elapsedMs) {
    // The end is derived from the start, not read from the clock, so it agrees with the duration
    // even if the wall clock was set meanwhile: 90500 ms elapsed gives start + 90500 and 90.5
    // seconds.
    record.endTime = history::utcTimestamp(startWallMs + static_cast<std::int64_t>(elapsedMs));
    record.durationSeconds = static_cast<double>(elapsedMs) / 1000.0;
}

void recordBootLoader(history::UpdateRecord& record, bool rewritten, const std::wstring& versionNow) {
    record.bootLoaderRewritten = rewritten;
    // The boot-loader sequence runs only for a unit that reported this version, so it stands for
    // the old one; without a rewrite, before and after are equal.
    record.bootLoaderBefore = wideToUtf8(rewritten ? std::wstring(kBootLoaderAsksForUpdate) : versionNow);
    record.bootLoaderAfter = wideToUtf8(versionNow);
}

void recordTally(history::UpdateRecord& record, const TransferTally& tally) {
    record.blocksSent = tally.blocksSent.load();
    record.retries = tally.retries.load();
    record.lateAnswers = tally.lateAnswers.load();
    record.leftoverAnswers = tally.leftoverAnswers.load();
    record.noiseAnswers = tally.noiseAnswers.load();
    record.surplusAnswers = tally.surplusAnswers.load();
}

}  // namespace qzn
