#pragma once
// The dialog's record of each Update press in the update history: the start line before the session
// asks the unit anything, the end line once the result is settled (after the settings check when the
// update succeeded). A record that cannot be written goes to the trace and changes nothing on screen.
#include <cstdint>
#include <string>

#include "history/update_record.h"
#include "package/package_contents.h"
#include "package/update_control.h"
#include "platform/clock.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn {

class DialogUpdateRecord {
public:
    // Writes the start line.
    // signerKeyId: the trusted key that signed the package; empty when none did.
    DialogUpdateRecord(const PackageContents& package, const UpdateControl& control, const std::string& signerKeyId,
                       Clock& clock);

    // The end: the command's result, the status record, and the text shown last with its number.
    void finish(const UpdateCommandResult& result, const UpdateStatus& status, unsigned textNumber,
                const std::wstring& text);

private:
    void write();

    Clock& m_clock;
    history::UpdateRecord m_record;
    std::int64_t m_startWallMs = 0;
    std::uint64_t m_startTickMs = 0;
};

}  // namespace qzn
