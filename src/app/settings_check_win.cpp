/*
 * The returned check holds channel and clock by reference, so both must outlive it.
 */
#include "settings_check_win.h"

#include "comlib/settings_guidance.h"

namespace qzn {

SettingsCheck makeSettingsCheck(CommandChannel& channel, Clock& clock) {
    return [&channel, &clock](std::uint32_t serial) {
        return com::orvek::ftpSettingsNeedGuidance(channel, clock, serial);
    };
}

}  // namespace qzn
