#pragma once
// What an update's record says alike whether the dialog or the command line ran it: at its start the
// package (folder, image names, digests), who ran it where and with which tool; at its end the time it
// took, the boot loader's versions and what the image transfers met with.
#include <cstdint>
#include <string>

#include "history/update_record.h"
#include "package/package_contents.h"
#include "package/update_control.h"
#include "updater/update_status.h"

namespace qzn {

// The package as a record names it.
struct PackageFacts {
    std::string folder;  // absolute, UTF-8
    std::string firmwareFile;
    std::string bootLoaderFile;
    std::string controlFileSha256;
    std::string firmwareSha256;
    std::string bootLoaderSha256;
    std::string signerKeyId;  // the trusted key that signed it, when one did
};

// The facts of the package as it was read: the digests are of the very bytes that were checked and are
// sent, not of the files as they are now.
PackageFacts packageFacts(const PackageContents& package, const UpdateControl& control);

// A record's start line: "unfinished", with its id, its start (wall clock, milliseconds since 1970),
// the station, the user, this tool's version, the program ("cli" or "dialog") and the package.
history::UpdateRecord startedRecord(std::string id, std::int64_t startWallMs, const std::string& station,
                                    const std::string& user, const std::string& program, const PackageFacts& package);

// The end time and duration of a record that started at startWallMs and took elapsedMs.
void recordEnd(history::UpdateRecord& record, std::int64_t startWallMs, std::uint64_t elapsedMs);

// The boot loader's versions once the update is over: rewritten, it was the version by which a unit asks
// for its boot loader; otherwise the unit kept the one it has.
void recordBootLoader(history::UpdateRecord& record, bool rewritten, const std::wstring& versionNow);

void recordTally(history::UpdateRecord& record, const TransferTally& tally);

}  // namespace qzn
