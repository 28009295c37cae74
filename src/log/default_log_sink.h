#pragma once
// Where records go when no sink was set: the viewer's mailslot on Windows, nowhere natively.
#include "log/log_channel.h"

namespace qzn {

LogSink& defaultLogSink();

}  // namespace qzn
