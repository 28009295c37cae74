#include "log/stderr_log_sink.h"

#include <cstdio>
#include <string>

#include "platform/text_convert.h"

namespace qzn {

long StderrLogSink::write(const LogRecord& record) {
    // One fputs per line so that lines of two threads do not mix.
    const std::string line = wideToUtf8(decodeLogRecordText(record)) + "\n";
    if (std::fputs(line.c_str(), stderr) < 0) return -1;
    return static_cast<long>(record.size());
}

}  // namespace qzn
