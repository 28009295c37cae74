#pragma once
// After an update: does the unit send by HTTP(S) and by FTP at the same time, so that the user is to be
// told how to switch HTTP(S) off?
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "link/command_channel.h"

namespace com::orvek {

// Finds the unit with this serial number on the command channel, reads RCURP, RWARP, RSUCP and RNSRV
// and answers true when guidance is to be shown. Throws when the check cannot be completed:
// - std::runtime_error "ftpSettingsNeedGuidance : -1" (no unit), "... : -2" (no serial list),
//   "... : -3" (the unit is not listed);
// - ExecResult when the open or an execution fails;
// - the command object (catchable as Tcmd or Icmd) whose answer's status is not success.
// The channel is closed on every way out after a successful open. Keeps no state between calls.
bool ftpSettingsNeedGuidance(qzn::CommandChannel& channel, qzn::Clock& clock, std::uint32_t serial);

// The check as the update session runs it after a successful update (its SettingsCheck), for the dialog
// and the command line alike: ftpSettingsNeedGuidance over channel on clock. Empty without a channel (the
// serial devices of a POSIX system have none): there is nothing to ask, so nothing is asked.
std::function<bool(std::uint32_t serial)> settingsGuidanceCheck(qzn::CommandChannel* channel, qzn::Clock& clock);

}  // namespace com::orvek
