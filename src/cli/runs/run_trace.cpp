/*
 * Copies trace records to standard error and, where events are given, to the JSON lines.
 */
#include "cli/runs/run_trace.h"

#include <cstdio>

#include "platform/text_convert.h"

namespace qzn::cli {

long TraceEvents::write(const LogRecord& record) {
    m_stderr.write(record);
    m_events.log(decodeLogRecordText(record));
    return static_cast<long>(record.size());
}

TraceSwitch::TraceSwitch(bool on, JsonLines* events) {
    if (!on) return;
    if (events) m_events.emplace(*events);
    // The sink is in place before logging is enabled, so no record is let through ahead of it.
    setLogSink(m_events ? static_cast<LogSink*>(&*m_events) : &m_stderr);
    logEnabled.store(1);
}

// The sink is a member, so the channel must let go of it before it is destroyed.
TraceSwitch::~TraceSwitch() { setLogSink(nullptr); }

long UnitTrace::write(const LogRecord& record) {
    const std::wstring text = decodeLogRecordText(record);
    // One fputs per line so that lines of two sessions do not mix.
    const std::string line = wideToUtf8(m_label + L": " + text) + "\n";
    if (std::fputs(line.c_str(), stderr) < 0) return -1;
    if (m_events) m_events->log(text);
    return static_cast<long>(record.size());
}

}  // namespace qzn::cli
