#pragma once
// The check that follows a successful update: does the unit's FTP/HTTP(S) setup call for guidance?
#include "platform/clock.h"
#include "platform/command_channel.h"
#include "updater/update_session.h"

namespace qzn {

SettingsCheck makeSettingsCheck(CommandChannel& channel, Clock& clock);

}  // namespace qzn
