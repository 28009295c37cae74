#pragma once
// A log destination for the headless updater's trace: each record's text as one UTF-8 line on stderr.
#include "log/log_channel.h"

namespace qzn {

class StderrLogSink final : public LogSink {
public:
    long write(const LogRecord& record) override;
};

}  // namespace qzn
