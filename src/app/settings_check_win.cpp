#include "settings_check_win.h"

#if defined(QZN_HAVE_COMLIB)
#include "comlib/settings_guidance.h"
#endif

namespace qzn {

SettingsCheck makeSettingsCheck(CommandChannel& channel, Clock& clock) {
#if defined(QZN_HAVE_COMLIB)
    return [&channel, &clock](std::uint32_t serial) {
        return com::orvek::ftpSettingsNeedGuidance(channel, clock, serial);
    };
#else
    (void)channel;
    (void)clock;
    return {};
#endif
}

}  // namespace qzn
