#pragma once
// qzn900-update run --json: one compact JSON object per line on standard output, flushed at once, so
// that a script sees each event as it happens. Any thread may write. With several units, each unit's
// events carry its serial number as "unit". Every event has "time", the wall-clock moment it was written
// (also on the virtual clock: a script lines the events up with its own logs).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include <picojson.h>

namespace qzn::cli {

// One object as one line: compact, without a line break inside.
std::string jsonLine(const picojson::object& object);

// A moment as "time" gives it: UTC, ISO 8601 with milliseconds, "2026-12-16T06:47:28.123Z".
std::string utcTimeText(std::chrono::system_clock::time_point when);

class JsonLines {
public:
    explicit JsonLines(std::FILE* out) : m_out(out), m_mutex(m_ownMutex) {}
    // The events of one unit among several: into the same output, each with "unit".
    JsonLines(JsonLines& all, const std::wstring& unit);
    // The events of a run of several units that belong to none of them (the trace of the search for
    // the units): "unit" is null.
    struct NoUnit {};
    JsonLines(JsonLines& all, NoUnit);

    void status(const std::wstring& text);
    void progress(const char* sequence, std::int32_t block, std::int32_t blocks, int percent);
    void message(const std::wstring& text);
    void question(const std::wstring& text, bool answer);
    void log(const std::wstring& text);
    // Something the user should know that does not change the run's course: "event": "warning".
    void warning(const std::wstring& text);
    // The last line (of a unit, when there are several): the final object with "event": "result".
    void result(picojson::object object);
    // One unit of qzn900-update list: the object with "event": "unit".
    void listedUnit(picojson::object object);
    // The last line of a run of several units (and of a list): the object with "event": "summary".
    void summary(picojson::object object);

private:
    void write(picojson::object object);

    std::FILE* m_out;
    std::mutex m_ownMutex;
    std::mutex& m_mutex;  // the output's: every writer into it takes this one
    std::optional<picojson::value> m_unit;  // "unit" of every event; nothing: no such member
};

}  // namespace qzn::cli
