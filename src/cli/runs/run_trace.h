#pragma once
// Where the diagnostic trace of qzn900-update run --trace goes: standard error, one line a record, and
// with --json also "log" events. With several units, each session traces into a destination of its own
// that labels its lines with the unit's serial number; what concerns no one unit (the search before the
// sessions) goes through the process's log channel, unlabelled.
#include <optional>
#include <string>

#include "cli/view/json_lines.h"
#include "log/log_channel.h"
#include "log/stderr_log_sink.h"

namespace qzn::cli {

// The trace with --json: each line on standard error as without it, and as a "log" event.
class TraceEvents final : public LogSink {
public:
    explicit TraceEvents(JsonLines& events) : m_events(events) {}
    long write(const LogRecord& record) override;

private:
    JsonLines& m_events;
    StderrLogSink m_stderr;
};

// The trace switched on for one run (the process's log channel), and off again whichever way the run ends.
class TraceSwitch {
public:
    TraceSwitch(bool on, JsonLines* events);
    ~TraceSwitch();
    TraceSwitch(const TraceSwitch&) = delete;
    TraceSwitch& operator=(const TraceSwitch&) = delete;

private:
    StderrLogSink m_stderr;
    std::optional<TraceEvents> m_events;
};

// One unit's trace among several: "SERIAL: line" on standard error, and the line as a "log" event of
// that unit (events, when given, are the unit's).
class UnitTrace final : public LogSink {
public:
    UnitTrace(const std::wstring& label, JsonLines* events) : m_label(label), m_events(events) {}
    long write(const LogRecord& record) override;

private:
    std::wstring m_label;
    JsonLines* m_events;
};

}  // namespace qzn::cli
